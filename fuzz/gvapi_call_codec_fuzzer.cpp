// The transaction middleware's broker messages on any bytes: as a call, an
// answer and a control message. Decoding never reads past the input, and
// whatever it accepts encodes back to exactly the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "call_codec.h"

using namespace gvapi;

namespace {

void Same(const std::string &again, const uint8_t *data, size_t size) {
    if (again.size() != size || memcmp(again.data(), data, size) != 0) {
        abort();
    }
}

void CheckCall(const uint8_t *data, size_t size) {
    CallMessage m;
    if (DecodeCall(reinterpret_cast<const char *>(data), size, &m) == GVAPI_OK) {
        Same(EncodeCall(m.in, m.client_subject), data, size);
    }
}

void CheckAnswer(const uint8_t *data, size_t size) {
    AnswerMessage m;
    if (DecodeAnswer(reinterpret_cast<const char *>(data), size, &m) != GVAPI_OK) {
        return;
    }
    Same(m.notice ? EncodeNotice(m.host) : EncodeAnswer(m.host, m.result, m.reply), data, size);
}

void CheckControl(const uint8_t *data, size_t size) {
    Control kind;
    std::string name;
    if (DecodeControl(reinterpret_cast<const char *>(data), size, &kind, &name) == GVAPI_OK) {
        Same(EncodeControl(kind, name), data, size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CheckCall(data, size);
    CheckAnswer(data, size);
    CheckControl(data, size);
    return 0;
}
