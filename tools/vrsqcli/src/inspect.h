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

// The records of a trace file. A record's data ends where its header says
// (a "recv" packet: BodyLen bytes; a "send" message: 126 plus BodyLen) when a
// line feed stands there; otherwise at the line feed before the next record prefix or at the end of
// the file.
// Bytes before the first prefix or between records that no prefix starts are
// returned in `stray` (their count), not lost silently.
std::vector<TraceRecord> ParseTrace(const std::string &bytes, size_t *stray);

// Prints the header fields and the checksum verdict of every message in
// `bytes`, messages as they travel on a queue, one after another: 126 header
// bytes, then BodyLen body bytes. Returns the number of messages whose
// checksum does not match or that are cut short.
int PrintMessages(std::ostream &out, const std::string &bytes, const std::string &indent);

// Inspects a message file (as above) or a trace file. A trace's "send"
// record is the message as the caller handed it: its fragments are shown as
// sending cuts them, each with its checksum. A "recv" record is a packet:
// its BodyLen must hold its length, and its checksum, the last fragment's,
// is checked when that fragment's length follows from the 3958-byte cut.
// Returns 0 when nothing is damaged, 1 when some message or packet is, 2
// when the file cannot be read.
int InspectFile(const std::string &path, std::ostream &out, std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_INSPECT_H
