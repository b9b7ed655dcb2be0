// What the inspector finds in each message and trace record, judged apart
// from how it is shown: the text view, the JSON view, the filters and the
// counts all work from the same verdict. The checks are the wire library's.
#ifndef VRSQCLI_RECORD_VERDICT_H
#define VRSQCLI_RECORD_VERDICT_H

#include <cstddef>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/packet_check.h"
#include "vrsqwire/trace_record.h"

namespace vrsqcli {

// Body bytes the views show of each message, packet and record.
constexpr size_t kBodyPreview = 64;

// A message as it travels on a queue: 126 header bytes, then BodyLen body
// bytes, its checksum over both.
struct MessageVerdict {
    size_t offset = 0;             // where it starts in its file or record
    size_t present = 0;            // header bytes present, when fewer than a header
    bool whole_header = false;     // the 126 header bytes are there
    vrsqwire::MsgHeader header{};  // read from them
    size_t body = 0;               // body bytes BodyLen claims (none when negative)
    size_t body_present = 0;       // of them, those present
    int stored = 0, computed = 0;  // the checksums, when the body is whole
    bool whole_body() const { return whole_header && body_present == body; }
    bool damaged() const { return !whole_body() || stored != computed; }
};

// Judges the message at the start of `in`'s window, reading as far as it
// claims to go; consumes nothing, so that its bytes can be shown.
MessageVerdict JudgeMessage(ByteStream &in);

// The messages of `bytes`, one after another; the first one cut short is
// the last (nothing after it can be placed).
std::vector<MessageVerdict> JudgeMessages(const std::string &bytes);

enum class RecordKind {
    Sent,      // "send": a message as the caller handed it to sending
    Packet,    // "recv": a packet as gathering left it
    Messages,  // any other tag: messages as on a queue
};

struct RecordVerdict {
    RecordKind kind = RecordKind::Messages;
    bool cut = false;                      // no line feed ends the record
    bool whole_header = false;             // Sent: the data holds a whole header
    bool password_masked = false;          // Sent: the trace hid the password field
    vrsqwire::MsgHeader header{};          // Sent, Packet: when the header is whole
    vrsqwire::PacketCheck packet;          // Packet
    std::vector<MessageVerdict> messages;  // Messages
    int damaged = 0;  // things found damaged: the cut, the message or packet, each message
};

RecordVerdict JudgeRecord(const vrsqwire::TraceRecord &record, bool cut);

// One fragment of a "send" record as sending cut it.
struct SentFragment {
    int number;
    int flag;
    int body;
    int checksum;
};

// The fragments sending cut the message `m` (at least a header) into, cut
// again with the wire library's rules.
std::vector<SentFragment> SentFragments(const std::string &m);

// The counts of a whole file.
struct InspectSummary {
    std::string file;         // as named on the command line, "-" for standard input
    bool trace = false;       // a trace file, else a message file
    int seen = 0;             // its records, or its messages
    int damaged_records = 0;  // trace: records with something damaged
    size_t stray = 0;         // trace: bytes outside any record
    int damaged = 0;          // damaged things, stray bytes counting as one
};

}  // namespace vrsqcli

#endif  // VRSQCLI_RECORD_VERDICT_H
