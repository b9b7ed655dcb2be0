// The inspector's view for scripts (inspect --json): one JSON object a line
// for each message or record shown, then one that sums up the file.
//
// Every object has "type": "message", "record" or "summary".
//
// A header object holds the header's fields by their names, numbers as the
// client reads them and texts as it trims them: MsgClass, MsgCode, MsgMode,
// SerialNo, PacketNo, PacketFlag, Spare1, Spare2, AuxNo, MacAddr, UserID,
// AuxText, FuncID, BodyLen, RetCode, AuxTail, CheckSum. The password field
// is never written.
//
// A message (a message file's, or in a record of another tag than "send" or
// "recv"):
//   index         1, 2, ... in its file or record
//   offset        where it starts there, in bytes
//   header        the header object; null when fewer than 126 bytes are left
//   body_present  body bytes present (BodyLen claims header.BodyLen)
//   body_start    the first 64 of them
//   checksum      {"stored": n, "computed": n}; null when the message is cut
//                 short
//   damaged       true when it is cut short or its checksum does not match
// A record (a trace file's):
//   index, offset as above; time "YYYY-MM-DD hh:mm:ss"; pid; tid; tag; bytes
//   (of its data); cut (no line feed ends it); damaged (anything in it);
//   kind "sent" ("send"), "packet" ("recv") or "messages" (any other tag);
//   sent:     header (null for fewer than 126 bytes), body_start, fragments:
//             [{"number", "flag", "body", "checksum"}] as sending cut them,
//             checksum null where the trace hides the password field
//   packet:   header, body_start, length_ok (BodyLen holds the packet's
//             length), checksum {"stored", "verdict": "ok",
//             "ok_password_blank" or "not_checked", "last_fragment_body"}
//             (null when the length is wrong or the header is short)
//   messages: messages, a list of message objects (without "type")
// The summary: file (as named, "-" for standard input), format ("trace" or
// "messages"), records or messages (how many were seen), for a trace
// damaged_records and stray_bytes, and damaged (the damaged things, stray
// bytes counting as one).
//
// Texts are the bytes they hold, each byte outside printable ASCII, and the
// quote and the backslash, escaped as JSON escapes them (\u00XX with the
// byte's value where JSON has no shorter form), so every line is ASCII.
#ifndef VRSQCLI_INSPECT_JSON_H
#define VRSQCLI_INSPECT_JSON_H

#include <ostream>
#include <string>

#include "record_verdict.h"

namespace vrsqcli {

// `text` as a JSON string, quotes included.
std::string JsonText(const std::string &text);

// A message with its bytes at `bytes`.
void PrintMessageJson(std::ostream &out, const MessageVerdict &v, const char *bytes, int index);

void PrintRecordJson(std::ostream &out, const vrsqwire::TraceRecord &r, const RecordVerdict &v,
                     int index);

void PrintSummaryJson(std::ostream &out, const InspectSummary &summary);

}  // namespace vrsqcli

#endif  // VRSQCLI_INSPECT_JSON_H
