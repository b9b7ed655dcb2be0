/*
 * Writes trace records to a stream and splits a trace file's bytes back into records. Both
 * directions rely on the same text layout, so a change to the prefix must be made in
 * WriteTraceRecord and PrefixAt together. ParseTrace finds a start with PrefixAt, asks
 * RecordEndByHeader for the end, and searches for the next prefix only when the header gives none.
 * The header goes first because data may itself hold line feeds and text resembling a prefix.
 */
#include "vrsqwire/trace_record.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "vrsqwire/msg_header.h"

namespace vrsq {
namespace {

// Length of the record prefix at `pos`, or 0 when none starts there.
size_t PrefixAt(const std::string &b, size_t pos, TraceRecord *rec) {
    // The lambdas below share i and move it forward as they match. After a failed match it stands
    // partway, so the function has to give up at once.
    size_t i = pos;
    auto digits = [&](size_t n) {
        for (size_t k = 0; k < n; ++k, ++i)
            if (i >= b.size() || !isdigit(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    auto literal = [&](const char *s) {
        for (; *s; ++s, ++i)
            if (i >= b.size() || b[i] != *s)
                return false;
        return true;
    };
    auto number = [&](long *value) {  // "%6d": spaces, then digits
        while (i < b.size() && b[i] == ' ')
            ++i;
        size_t start = i;
        bool minus = i < b.size() && b[i] == '-';
        if (minus)
            ++i;
        while (i < b.size() && isdigit(static_cast<unsigned char>(b[i])))
            ++i;
        // At least one digit is required: a lone minus leaves i at start + 1 and is refused.
        if (i == start + (minus ? 1 : 0))
            return false;
        *value = strtol(b.substr(start, i - start).c_str(), nullptr, 10);
        return true;
    };
    TraceRecord r;
    if (!digits(14))
        return 0;
    r.stamp = b.substr(pos, 14);
    if (!literal(" [") || !number(&r.pid) || !literal("] [") || !number(&r.tid) || !literal("] "))
        return 0;
    size_t tag = i;
    while (i < b.size() && isalnum(static_cast<unsigned char>(b[i])))
        ++i;
    if (i == tag || i >= b.size() || b[i] != ':')
        return 0;
    r.tag = b.substr(tag, i - tag);
    ++i;
    // Filled only once the whole prefix has matched, so a failed call leaves the caller's record
    // untouched.
    if (rec)
        *rec = r;
    return i - pos;
}

// Where a record's data ends when its header tells: a packet ("recv") holds
// its whole length in BodyLen, a sent message ("send") a header and BodyLen
// body bytes. A line feed must stand there; npos when the header does not
// lead to one.
size_t RecordEndByHeader(const std::string &b, size_t data, const std::string &tag) {
    // data is never beyond the size, as the prefix before it was matched inside b, so the
    // subtraction cannot wrap.
    if (b.size() - data < static_cast<size_t>(kHeaderSize))
        return std::string::npos;
    int body_len = ReadNumber(b.c_str() + data + kBodyLen.offset, kBodyLen.width);
    if (body_len < 0)
        return std::string::npos;
    // The same 129 bytes have BodyLen 129 under "recv" and 3 under "send"; any tag other than
    // "recv" is measured like "send".
    size_t length = tag == kTraceRecv ? static_cast<size_t>(body_len) : kHeaderSize + body_len;
    size_t end = data + length;
    bool fits = length >= static_cast<size_t>(kHeaderSize) && end < b.size() && b[end] == '\n';
    return fits ? end : std::string::npos;
}

}  // namespace

void WriteTraceRecord(FILE *file, time_t now, long pid, long tid, const char *tag, const char *data,
                      int length) {
    struct tm local;
#ifdef _WIN32
    // The Windows function takes the result first, the POSIX one takes it last.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    fprintf(file, "%04d%02d%02d%02d%02d%02d [%6ld] [%6ld] %s:", local.tm_year + 1900,
            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, pid, tid,
            tag);

    if (data != nullptr && length > 0) {
        const int from = kUserPwd.offset;
        const int to = kUserPwd.offset + kUserPwd.width;
        if (length <= from) {
            fwrite(data, 1, static_cast<size_t>(length), file);
        } else {
            char stars[kUserPwd.width];
            memset(stars, '*', sizeof stars);
            // Data may stop inside the password: a length of 60 gives 60 - 56 = 4 stars, 68 or
            // more gives 12.
            int masked = (length < to ? length : to) - from;
            fwrite(data, 1, static_cast<size_t>(from), file);
            fwrite(stars, 1, static_cast<size_t>(masked), file);
            if (length > to)
                fwrite(data + to, 1, static_cast<size_t>(length - to), file);
        }
    }
    fputc('\n', file);
}

bool LooksLikeTrace(const std::string &bytes) {
    return PrefixAt(bytes, 0, nullptr) > 0;
}

std::vector<TraceRecord> ParseTrace(const std::string &b, size_t *stray) {
    std::vector<TraceRecord> records;
    size_t lost = 0;
    size_t pos = 0;
    while (pos < b.size()) {
        TraceRecord rec;
        size_t prefix = PrefixAt(b, pos, &rec);
        if (prefix == 0) {
            // Not a record: skip to the next line that starts one.
            size_t next = pos;
            // Each pass moves beyond one line feed, so pos is sure to advance; the skipped line
            // feeds count as stray too.
            do {
                next = b.find('\n', next);
                if (next == std::string::npos)
                    break;
                ++next;
            } while (next < b.size() && PrefixAt(b, next, nullptr) == 0);
            if (next == std::string::npos)
                next = b.size();
            lost += next - pos;
            pos = next;
            continue;
        }
        size_t data = pos + prefix;
        size_t end = RecordEndByHeader(b, data, rec.tag);
        if (end == std::string::npos) {
            end = data;
            for (;;) {
                end = b.find('\n', end);
                // A line feed inside the data is kept: only one that ends the file or stands
                // before a prefix closes the record.
                if (end == std::string::npos || end + 1 == b.size() ||
                    PrefixAt(b, end + 1, nullptr) > 0)
                    break;
                ++end;
            }
            if (end == std::string::npos)
                end = b.size();
        }
        rec.offset = pos;
        rec.data = b.substr(data, end - data);
        records.push_back(rec);
        // Steps over the closing line feed. When the data ran to the end of the file, pos passes
        // the size and the loop ends.
        pos = end + 1;
    }
    if (stray)
        *stray = lost;
    return records;
}

}  // namespace vrsq
