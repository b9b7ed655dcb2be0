// Replay's reading of a trace on any bytes: the recorded exchanges it keeps
// must hold whole headers and lie in the file in order, and a recorded
// answer must go out again as fragments of at most 4084 bytes with sound
// checksums.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recorded_answer.h"
#include "recorded_exchanges.h"
#include "replay_rules.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    std::vector<simulator::RecordedExchange> exchanges;
    std::vector<std::string> notes;
    std::string error;
    if (!simulator::ParseRecordedTrace("input", bytes, &exchanges, &notes, &error)) {
        if (error.empty() || !exchanges.empty())
            abort();
        return 0;
    }
    vrsqwire::MsgHeader request;
    memset(&request, 0, sizeof request);
    size_t previous = 0;
    for (size_t i = 0; i < exchanges.size(); ++i) {
        const simulator::RecordedExchange &e = exchanges[i];
        if (e.offset >= size || (i > 0 && e.offset <= previous))
            abort();
        previous = e.offset;
        if (e.request.size() < static_cast<size_t>(vrsqwire::kHeaderSize))
            abort();
        if (simulator::MatchKey(e.request).size() != e.request.size())
            abort();
        size_t body = 0;
        for (const std::string &p : e.packets) {
            if (p.size() < static_cast<size_t>(vrsqwire::kHeaderSize))
                abort();
            body += p.size() - vrsqwire::kHeaderSize;
        }
        size_t sent = 0;
        for (const std::string &f : simulator::RecordedAnswerFragments(request, e)) {
            if (f.size() > static_cast<size_t>(vrsqwire::kFragmentSizeMax) ||
                vrsqwire::ChecksumMismatch(f.c_str()))
                abort();
            sent += f.size() - vrsqwire::kHeaderSize;
        }
        if (sent != body)
            abort();
    }
    return 0;
}
