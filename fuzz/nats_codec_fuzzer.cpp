// The broker backend's codec on any bytes, each input read three ways:
// - as a stored frame: decoding never reads past the input, and a frame it
//   accepts encodes back to exactly the same bytes;
// - as the frame's fields: ids, reply queue and expiry from the first 80
//   bytes, the rest as data; encoded and decoded, every field comes back;
// - as a stream sequence (up to the first NUL): accepted only for decimal
//   digits within 1..UINT64_MAX, and then printed back it parses again to
//   the same number; as a queue name: its subject holds only hexadecimal
//   digits between the stream's dots.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nats_codec.h"

using namespace dqmx;

namespace {

void CheckFrame(const uint8_t *data, size_t size) {
    MessageIds m;
    int64_t expires = 0;
    uint32_t length = 0;
    if (DecodeFrameHeader(data, size, &m, &expires, &length) != FrameStatus::Ok)
        return;
    if (size < kFrameHeader || length != size - kFrameHeader)
        abort();
    std::string again = EncodeFrame(m, data + kFrameHeader, length, expires);
    if (again.size() != size || memcmp(again.data(), data, size) != 0)
        abort();
}

void CheckFields(const uint8_t *data, size_t size) {
    MessageIds in;
    std::vector<uint8_t> in_data;
    uint8_t fixed[80] = {};
    memcpy(fixed, data, size < sizeof fixed ? size : sizeof fixed);
    memcpy(in.msg_id.data(), fixed, DQMX_ID_LEN);
    memcpy(in.correl_id.data(), fixed + 24, DQMX_ID_LEN);
    memcpy(in.reply_queue.data(), fixed + 48, DQMX_QNAME_LEN);
    int64_t expires_in;
    memcpy(&expires_in, fixed + 72, sizeof expires_in);
    if (size > sizeof fixed)
        in_data.assign(data + sizeof fixed, data + size);

    std::string frame = EncodeFrame(in, in_data.data(), in_data.size(), expires_in);
    MessageIds out;
    int64_t expires = 0;
    uint32_t length = 0;
    if (DecodeFrameHeader(reinterpret_cast<const uint8_t *>(frame.data()), frame.size(), &out,
                          &expires, &length) != FrameStatus::Ok)
        abort();
    if (out.msg_id != in.msg_id || out.correl_id != in.correl_id ||
        out.reply_queue != in.reply_queue || expires != expires_in || length != in_data.size() ||
        std::string(frame, kFrameHeader) != std::string(in_data.begin(), in_data.end()))
        abort();
}

void CheckSequence(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // what a header value holds: up to the first NUL
    uint64_t seq = ParseSequence(text.c_str());
    if (seq == 0)
        return;
    for (char c : text) {
        if (c < '0' || c > '9')
            abort();
    }
    std::string printed = std::to_string(seq);
    size_t first = text.find_first_not_of('0');
    if (first == std::string::npos || text.substr(first) != printed)
        abort();
    if (ParseSequence(printed.c_str()) != seq)
        abort();
}

void CheckSubject(const uint8_t *data, size_t size) {
    std::string queue(reinterpret_cast<const char *>(data), size);
    MessageId id{};
    memcpy(id.data(), data, size < id.size() ? size : id.size());
    std::string subject = MessageSubject("S", queue, id);
    std::string want_prefix = "S." + HexToken(queue) + ".";
    if (subject.compare(0, want_prefix.size(), want_prefix) != 0 ||
        subject.size() != want_prefix.size() + 2 * id.size())
        abort();
    // Every byte becomes two hexadecimal digits: a name's own dots, spaces
    // and wildcard characters never reach the subject.
    for (size_t i = 2; i < subject.size(); i++) {
        char c = subject[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!hex && !(c == '.' && (i == 2 + 2 * size)))
            abort();
    }
    // And they read back as the name: two names never share a subject.
    for (size_t i = 0; i < size; i++) {
        unsigned byte = 0;
        if (sscanf(subject.c_str() + 2 + 2 * i, "%2x", &byte) != 1 || byte != data[i])
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CheckFrame(data, size);
    CheckFields(data, size);
    CheckSequence(data, size);
    CheckSubject(data, size);
    return 0;
}
