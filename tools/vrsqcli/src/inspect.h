// The inspector: what a message file or a trace file holds, header by header,
// with the checksum verdict of each message. Files are read as a stream: only
// the message or record being looked at is held.
#ifndef VRSQCLI_INSPECT_H
#define VRSQCLI_INSPECT_H

#include <istream>
#include <ostream>
#include <string>

#include "byte_stream.h"

namespace vrsqcli {

struct InspectOptions {
    bool summary = false;       // the counts and the verdict alone
    bool damaged_only = false;  // only what fails its checks, then the counts
    bool json = false;          // one JSON object a line (inspect_json.h)
};

// Prints the header fields and the checksum verdict of every message in
// `in`, messages as they travel on a queue, one after another: 126 header
// bytes, then BodyLen body bytes. Returns the number of messages whose
// checksum does not match or that are cut short; `count` (when not null)
// gets the number of messages seen.
int PrintMessages(std::ostream &out, ByteStream &in, const std::string &indent,
                  const InspectOptions &options = {}, int *count = nullptr);
int PrintMessages(std::ostream &out, const std::string &bytes, const std::string &indent);

// Inspects a message file (as above) or a trace file; `path` "-" reads `in`.
// A trace's "send" record is the message as the caller handed it: its
// fragments are shown as sending cuts them, each with its checksum. A
// "recv" record is a packet: its BodyLen must hold its length, and its
// checksum, the last fragment's, is checked when that fragment's length
// follows from the cut senders use (vrsqwire/packet_check.h). A record that no line feed ends is
// damaged (the trace was cut off), as are bytes outside any record. Texts
// are printed with backslashes and control bytes escaped.
// Returns 0 when nothing is damaged, 1 when some message, packet or record
// is, 2 when the file cannot be read (a directory among them).
int InspectFile(const std::string &path, const InspectOptions &options, std::istream &in,
                std::ostream &out, std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_INSPECT_H
