// The inspector: what a message file or a trace file holds, header by header,
// with the checksum verdict of each message.
#ifndef VRSQCLI_INSPECT_H
#define VRSQCLI_INSPECT_H

#include <ostream>
#include <string>
#include <vector>

namespace vrsqcli {

// One record of a trace file: "YYYYMMDDhhmmss [pid] [tid] tag:" then the
// data bytes and a line feed.
struct TraceRecord {
    std::string stamp;  // the 14 digits
    long pid = 0;
    long tid = 0;
    std::string tag;
    std::string data;
    size_t offset = 0;  // where the record starts in the file
};

// True when `bytes` starts with a trace record prefix.
bool LooksLikeTrace(const std::string &bytes);

// The records of a trace file. A record's data ends where its message header
// says (126 bytes plus BodyLen) when a line feed stands there; otherwise at
// the line feed before the next record prefix or at the end of the file.
// Bytes before the first prefix or between records that no prefix starts are
// returned in `stray` (their count), not lost silently.
std::vector<TraceRecord> ParseTrace(const std::string &bytes, size_t *stray);

// Prints the header fields and the checksum verdict of every message in
// `bytes` (messages follow each other: 126 header bytes, then BodyLen body
// bytes). Returns the number of messages whose checksum does not match or
// that are cut short.
int PrintMessages(std::ostream &out, const std::string &bytes, const std::string &indent);

// Inspects a file of either kind. Returns 0 when every checksum matches,
// 1 when some message is damaged, 2 when the file cannot be read.
int InspectFile(const std::string &path, std::ostream &out, std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_INSPECT_H
