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

namespace vrsq {

constexpr char kTraceSend[] = "send";
constexpr char kTraceRecv[] = "recv";

// Writes one record to `file`, stamped with the local time of `now`. Data
// that is null or of a length of 0 or less gives a record without data.
void WriteTraceRecord(FILE *file, time_t now, long pid, long tid, const char *tag, const char *data,
                      int length);

// One record as read back.
struct TraceRecord {
    std::string stamp;  // the 14 digits
    long pid = 0;
    long tid = 0;
    std::string tag;
    std::string data;
    size_t offset = 0;  // where the record starts in the file
};

// True when `bytes` starts with a record prefix.
bool LooksLikeTrace(const std::string &bytes);

// The records of a trace file. A record's data ends where its header says
// (a "recv" packet: BodyLen bytes; a "send" message: 126 plus BodyLen) when a
// line feed stands there; otherwise at the line feed before the next record
// prefix or at the end of the file. Bytes before the first prefix or between
// records that no prefix starts are counted in `stray` (when not null), not
// lost silently.
std::vector<TraceRecord> ParseTrace(const std::string &bytes, size_t *stray);

}  // namespace vrsq

#endif  // VRSQWIRE_TRACE_RECORD_H
