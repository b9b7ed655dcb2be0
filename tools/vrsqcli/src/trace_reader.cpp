#include "trace_reader.h"

#include <cstring>

#include "vrsqwire/msg_header.h"

namespace vrsqcli {
namespace {

using vrsqwire::kTracePrefixMax;

bool PrefixInStreamAt(ByteStream &in, size_t pos) {
    in.Fill(pos + kTracePrefixMax);
    return pos < in.available() &&
           vrsqwire::ParseTracePrefix(in.data() + pos, in.available() - pos, nullptr) > 0;
}

}  // namespace

bool LooksLikeTrace(ByteStream &in) {
    // Filled first: the fill may move the window, and data() must be read
    // after it (as call arguments, the two are unsequenced).
    const size_t available = in.Fill(kTracePrefixMax);
    return vrsqwire::ParseTracePrefix(in.data(), available, nullptr) > 0;
}

size_t TraceReader::SkipStray() {
    size_t skipped = 0;
    while (in_.Fill(kTracePrefixMax) > 0 && !PrefixInStreamAt(in_, 0)) {
        const void *lf = memchr(in_.data(), '\n', in_.available());
        size_t n = lf ? static_cast<const char *>(lf) - in_.data() + 1 : in_.available();
        in_.Consume(n);
        skipped += n;
    }
    return skipped;
}

// Where the data starting at `data` ends by its header, or npos when the
// header does not lead to a line feed.
size_t TraceReader::EndByHeader(size_t data, const std::string &tag) {
    in_.Fill(data + vrsqwire::kHeaderSize);
    size_t length =
        vrsqwire::TraceDataLengthByHeader(in_.data() + data, in_.available() - data, tag);
    size_t end = data + length;
    bool fits = length > 0 && in_.Fill(end + 1) > end && in_.data()[end] == '\n';
    return fits ? end : std::string::npos;
}

// The first line feed from `data` on that ends the input or that a record
// prefix follows; the end of the input, with `cut` set, when there is none.
size_t TraceReader::EndByLineFeed(size_t data, bool *cut) {
    size_t at = data;
    for (;;) {
        if (at >= in_.available() && in_.Fill(at + 1) <= at) {
            *cut = true;
            return in_.available();
        }
        const void *lf = memchr(in_.data() + at, '\n', in_.available() - at);
        if (lf == nullptr) {
            at = in_.available();
            continue;
        }
        size_t end = static_cast<const char *>(lf) - in_.data();
        if (in_.Fill(end + 2) == end + 1 || PrefixInStreamAt(in_, end + 1))
            return end;
        at = end + 1;
    }
}

bool TraceReader::Next(vrsqwire::TraceRecord *record, bool *cut) {
    stray_ += SkipStray();
    if (in_.available() == 0)
        return false;
    *cut = false;
    vrsqwire::TraceRecord r;
    size_t data = vrsqwire::ParseTracePrefix(in_.data(), in_.available(), &r);
    r.offset = in_.position();
    size_t end = EndByHeader(data, r.tag);
    if (end == std::string::npos)
        end = EndByLineFeed(data, cut);
    r.data.assign(in_.data() + data, end - data);
    in_.Consume(end + 1);
    *record = std::move(r);
    return true;
}

}  // namespace vrsqcli
