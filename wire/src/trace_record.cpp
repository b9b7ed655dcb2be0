/*
 * Writes trace records and splits a trace file back into them. ParseTrace moves through the file
 * by turns: it parses a prefix, then finds where the data ends, trusting the length in the message
 * header before it searches for line feeds. That order matters because data is written raw and may
 * itself hold line feeds, or even text that looks like a prefix. Masking replaces the password
 * byte for byte, so lengths and offsets stay true for the reader.
 */
#include "vrsqwire/trace_record.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "vrsqwire/msg_header.h"

namespace vrsqwire {
namespace {

// Length of the record prefix at `pos` of `b`, or 0 when none starts there.
size_t PrefixAt(const std::string &b, size_t pos, TraceRecord *rec) {
    return pos < b.size() ? ParseTracePrefix(b.data() + pos, b.size() - pos, rec) : 0;
}

// Where a record's data ends when its header tells: a line feed must stand
// there; npos when the header does not lead to one.
size_t RecordEndByHeader(const std::string &b, size_t data, const std::string &tag) {
    // A length of 0 means the header told nothing, and is refused below even if a line feed stands
    // at `data`.
    size_t length = TraceDataLengthByHeader(b.data() + data, b.size() - data, tag);
    size_t end = data + length;
    bool fits = length > 0 && end < b.size() && b[end] == '\n';
    return fits ? end : std::string::npos;
}

}  // namespace

size_t ParseTracePrefix(const char *b, size_t size, TraceRecord *record) {
    if (size > kTracePrefixMax)
        size = kTracePrefixMax;
    // The lambdas below share `i` and move it forward as they match, so the order of the calls is
    // the order of the text.
    size_t i = 0;
    auto digit = [&](size_t k) { return k < size && isdigit(static_cast<unsigned char>(b[k])); };
    auto literal = [&](const char *s) {
        for (; *s; ++s, ++i)
            if (i >= size || b[i] != *s)
                return false;
        return true;
    };
    auto number = [&](long *value) {  // "%6ld": spaces, then digits
        while (i < size && b[i] == ' ')
            ++i;
        size_t start = i;
        if (i < size && b[i] == '-')
            ++i;
        size_t digits = i;
        // At most 20 characters are taken, the sign included; digits beyond them make the literal
        // that follows fail.
        while (digit(i) && i - start < 20)
            ++i;
        if (i == digits)
            return false;
        *value = strtol(std::string(b + start, i - start).c_str(), nullptr, 10);
        return true;
    };
    for (; i < 14; ++i)
        if (!digit(i))
            return 0;
    long pid = 0;
    long tid = 0;
    if (!literal(" [") || !number(&pid) || !literal("] [") || !number(&tid) || !literal("] "))
        return 0;
    size_t tag = i;
    while (i < size && isalnum(static_cast<unsigned char>(b[i])))
        ++i;
    if (i == tag || i >= size || b[i] != ':')
        return 0;
    // Filled in only once the whole prefix has matched, so a failed parse leaves the record
    // untouched.
    if (record != nullptr) {
        record->stamp.assign(b, 14);
        record->pid = pid;
        record->tid = tid;
        record->tag.assign(b + tag, i - tag);
    }
    return i + 1;
}

size_t TraceDataLengthByHeader(const char *data, size_t size, const std::string &tag) {
    if (size < static_cast<size_t>(kHeaderSize))
        return 0;
    int body_len = ReadNumber(data + kBodyLen.offset, kBodyLen.width);
    if (body_len < 0)
        return 0;
    // A gathered packet's BodyLen already counts the header, a sent message's does not. A BodyLen
    // of 100 gives 226 for "send", but 0 for "recv", as 100 is less than a header.
    size_t length = tag == kTraceRecv ? static_cast<size_t>(body_len) : kHeaderSize + body_len;
    return length >= static_cast<size_t>(kHeaderSize) ? length : 0;
}

void WriteTraceRecord(FILE *file, time_t now, long pid, long tid, const char *tag, const char *data,
                      int length) {
    struct tm local;
#ifdef _WIN32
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
            // Data may end inside the field: of 60 bytes, 56 go out as they are and 4 as
            // asterisks.
            int masked = (length < to ? length : to) - from;
            fwrite(data, 1, static_cast<size_t>(from), file);
            fwrite(stars, 1, static_cast<size_t>(masked), file);
            if (length > to)
                fwrite(data + to, 1, static_cast<size_t>(length - to), file);
        }
    }
    // Written even when there is no data, since the next prefix is looked for at the start of a
    // line.
    fputc('\n', file);
}

bool PasswordFieldMasked(const char *data, size_t size) {
    if (size < static_cast<size_t>(kUserPwd.offset + kUserPwd.width))
        return false;
    for (int i = 0; i < kUserPwd.width; ++i)
        if (data[kUserPwd.offset + i] != '*')
            return false;
    return true;
}

bool LooksLikeTrace(const std::string &bytes) {
    return PrefixAt(bytes, 0, nullptr) > 0;
}

std::vector<TraceRecord> ParseTrace(const std::string &b, size_t *stray) {
    std::vector<TraceRecord> records;
    size_t lost = 0;
    size_t pos = 0;
    // Each pass moves `pos` forward, past a record or past stray bytes, so the loop ends on any
    // input.
    while (pos < b.size()) {
        TraceRecord rec;
        size_t prefix = PrefixAt(b, pos, &rec);
        if (prefix == 0) {
            // Not a record: skip to the next line that starts one.
            size_t next = pos;
            // Prefixes are tried only after a line feed. `next` stops at the first one found, or
            // at the end of the file.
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
            // Line feeds within the data are stepped over; one ends the record only if it is the
            // file's last byte or a prefix follows it.
            for (;;) {
                end = b.find('\n', end);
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
        // Skips the closing line feed. When the data ran to the end of the file, `pos` lands one
        // past the size, which also ends the loop.
        pos = end + 1;
    }
    if (stray)
        *stray = lost;
    return records;
}

}  // namespace vrsqwire
