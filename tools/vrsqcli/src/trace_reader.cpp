#include "trace_reader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "vrsqwire/msg_header.h"

namespace vrsqcli {
namespace {

using vrsq::kHeaderSize;

// Longest prefix looked for: the stamp, two bracketed numbers and a tag.
constexpr size_t kPrefixMax = 96;

// Length of the record prefix at `pos` of `b` (of `size` bytes), or 0 when
// none starts there.
size_t PrefixAt(const char *b, size_t size, size_t pos, vrsq::TraceRecord *rec) {
    size_t i = pos;
    auto digit = [&](size_t k) { return k < size && isdigit(static_cast<unsigned char>(b[k])); };
    auto literal = [&](const char *s) {
        for (; *s; ++s, ++i)
            if (i >= size || b[i] != *s)
                return false;
        return true;
    };
    auto number = [&](long *value) {  // "%6d": spaces, then digits
        while (i < size && b[i] == ' ')
            ++i;
        size_t start = i;
        if (i < size && b[i] == '-')
            ++i;
        size_t digits = i;
        while (digit(i) && i - start < 20)
            ++i;
        if (i == digits)
            return false;
        *value = strtol(std::string(b + start, i - start).c_str(), nullptr, 10);
        return true;
    };
    for (; i < pos + 14; ++i)
        if (!digit(i))
            return 0;
    vrsq::TraceRecord r;
    if (!literal(" [") || !number(&r.pid) || !literal("] [") || !number(&r.tid) || !literal("] "))
        return 0;
    size_t tag = i;
    while (i < size && isalnum(static_cast<unsigned char>(b[i])))
        ++i;
    if (i == tag || i >= size || b[i] != ':')
        return 0;
    if (rec != nullptr) {
        rec->stamp.assign(b + pos, 14);
        rec->pid = r.pid;
        rec->tid = r.tid;
        rec->tag.assign(b + tag, i - tag);
    }
    return i + 1 - pos;
}

bool PrefixInStreamAt(ByteStream &in, size_t pos) {
    in.Fill(pos + kPrefixMax);
    return PrefixAt(in.data(), in.available(), pos, nullptr) > 0;
}

}  // namespace

bool LooksLikeTrace(ByteStream &in) {
    return vrsq::LooksLikeTrace(std::string(in.data(), in.Fill(kPrefixMax)));
}

size_t TraceReader::SkipStray() {
    size_t skipped = 0;
    while (in_.Fill(kPrefixMax) > 0 && !PrefixInStreamAt(in_, 0)) {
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
    if (in_.Fill(data + kHeaderSize) < data + kHeaderSize)
        return std::string::npos;
    int body_len =
        vrsq::ReadNumber(in_.data() + data + vrsq::kBodyLen.offset, vrsq::kBodyLen.width);
    if (body_len < 0)
        return std::string::npos;
    size_t length =
        tag == vrsq::kTraceRecv ? static_cast<size_t>(body_len) : kHeaderSize + body_len;
    if (length < static_cast<size_t>(kHeaderSize))
        return std::string::npos;
    size_t end = data + length;
    bool fits = in_.Fill(end + 1) > end && in_.data()[end] == '\n';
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

bool TraceReader::Next(vrsq::TraceRecord *record, bool *cut) {
    stray_ += SkipStray();
    if (in_.available() == 0)
        return false;
    *cut = false;
    vrsq::TraceRecord r;
    size_t data = PrefixAt(in_.data(), in_.available(), 0, &r);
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
