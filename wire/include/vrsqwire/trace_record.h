// The trace file's record: what the client writes for each message sent and
// each packet gathered, and how the inspector reads it back.
//
// Layout of one record:
//   "YYYYMMDDhhmmss [%6d] [%6d] <tag>:" <data bytes> "\n"
// the local time, the process id, the thread id, the tag ("send" for a
// message as the caller handed it, "recv" for a gathered packet), then the
// data as it is, except that the bytes of the header's UserPwd field
// (offsets 56 to 67) are written as '*': the password never reaches a file.
#ifndef VRSQWIRE_TRACE_RECORD_H
#define VRSQWIRE_TRACE_RECORD_H

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace vrsqwire {

constexpr char kTraceSend[] = "send";
constexpr char kTraceRecv[] = "recv";

// Writes one record to `file`, stamped with the local time of `now`. Data
// that is null or of a length of 0 or less gives a record without data.
void WriteTraceRecord(FILE *file, time_t now, long pid, long tid, const char *tag, const char *data,
                      int length);

// True when the UserPwd field of the `size` bytes at `data` holds the
// asterisks a record writes in its place (all 12 of them there).
bool PasswordFieldMasked(const char *data, size_t size);

// One record as read back.
struct TraceRecord {
    std::string stamp;  // the 14 digits
    long pid = 0;
    long tid = 0;
    std::string tag;
    std::string data;
    size_t offset = 0;  // where the record starts in the file
};

// The longest record prefix: a reader that sees this many bytes ahead sees
// any prefix whole.
constexpr size_t kTracePrefixMax = 96;

// The record prefix at the start of `bytes` (of `size` bytes): the number of
// bytes it takes, up to and with the tag's ':', or 0 when none starts there
// (a longer prefix than kTracePrefixMax is none). Sets the record's stamp,
// pid, tid and tag when `record` is not null.
size_t ParseTracePrefix(const char *bytes, size_t size, TraceRecord *record);

// The length of a record's data as its header gives it (a "recv" packet:
// BodyLen bytes; a "send" message: 126 plus BodyLen), or 0 when `data` (of
// `size` bytes) holds no whole header or the header gives no length of at
// least a header. The record is whole when a line feed follows that length.
size_t TraceDataLengthByHeader(const char *data, size_t size, const std::string &tag);

// True when `bytes` starts with a record prefix.
bool LooksLikeTrace(const std::string &bytes);

// The records of a trace file. A record's data ends where its header says
// (a "recv" packet: BodyLen bytes; a "send" message: 126 plus BodyLen) when a
// line feed stands there; otherwise at the line feed before the next record
// prefix or at the end of the file. Bytes before the first prefix or between
// records that no prefix starts are counted in `stray` (when not null), not
// lost silently.
std::vector<TraceRecord> ParseTrace(const std::string &bytes, size_t *stray);

}  // namespace vrsqwire

#endif  // VRSQWIRE_TRACE_RECORD_H
