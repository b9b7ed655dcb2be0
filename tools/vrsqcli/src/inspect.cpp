/*
 * Walks a message file or a trace file through one byte stream and prints what it finds as text,
 * or hands it to the JSON printers. The first bytes decide the format; then each message or record
 * is judged, counted, printed if the options ask for it, and left behind. Judging is separate from
 * printing: the print functions work from a finished verdict and the raw bytes. The counts
 * gathered on the way make up the closing lines and the exit status.
 */
#include "inspect.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inspect_json.h"
#include "record_verdict.h"
#include "trace_reader.h"
#include "vrsqsys/open_file.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"
#include "wire_view.h"

namespace vrsqcli {
namespace {

using vrsqwire::kHeaderSize;

// Whether a reader asked to see a message or record with this verdict.
bool Shown(const InspectOptions &options, bool damaged) {
    // `summary` wins over `damaged_only`: with both set nothing is shown. This filters only the
    // printing; the callers count every message and record they judge.
    return !options.summary && (!options.damaged_only || damaged);
}

// " (last)", " (end of group)" and the like; nothing for a plain fragment.
std::string FlagNote(int flag) {
    return (flag & vrsqwire::kFlagBits) == 0 ? "" : std::string(" (") + FlagMeaning(flag) + ")";
}

// The header fields in four lines, numbers as the library reads them and
// texts as it trims them; the password field is never shown.
void PrintHeader(std::ostream &out, const vrsqwire::MsgHeader &h, const std::string &indent) {
    auto text = [](const char *s) { return "\"" + EscapeText(s) + "\""; };
    // The braces turn a character-sized field into an int, so it prints as a number and not as a
    // character; a field wider than int would not compile here.
    out << indent << "MsgClass " << int{h.MsgClass} << "  MsgCode " << int{h.MsgCode}
        << "  MsgMode " << int{h.MsgMode} << "  SerialNo " << h.SerialNo << "  PacketNo "
        << h.PacketNo << "  PacketFlag " << int{h.PacketFlag} << FlagNote(h.PacketFlag) << "\n";
    out << indent << "Spare1 " << h.Spare1 << "  Spare2 " << h.Spare2 << "  AuxNo " << h.AuxNo
        << "  BodyLen " << h.BodyLen << "  RetCode " << h.RetCode << "\n";
    out << indent << "MacAddr " << text(h.MacAddr) << "  UserID " << text(h.UserID)
        << "  UserPwd (not shown)  FuncID " << text(h.FuncID) << "\n";
    out << indent << "AuxText " << text(h.AuxText) << "  AuxTail " << text(h.AuxTail) << "\n";
}

// The first bytes of a body, escaped; `size` is the whole body's.
void PrintBody(std::ostream &out, const char *body, size_t size, const std::string &indent) {
    // The dots appear only when something was left out: with a preview of 64 bytes, a body of 64
    // prints whole without them and one of 65 prints 64 bytes and "...".
    const size_t shown = size < kBodyPreview ? size : kBodyPreview;
    out << indent << "  body \"" << EscapeText(std::string(body, shown)) << '"'
        << (size > kBodyPreview ? "..." : "") << "\n";
}

void PrintShortHeader(std::ostream &out, size_t size, const std::string &indent) {
    out << indent << "only " << size << " bytes, shorter than a " << kHeaderSize
        << "-byte header: DAMAGED\n";
}

// A "send" record: the message as the caller handed it to sending, which
// cut it into fragments of at most kFragmentBodyMax body bytes, each with
// its own header fields and checksum: shown as they went onto the queue.
void PrintSentMessage(std::ostream &out, const std::string &m, const RecordVerdict &v,
                      const std::string &indent) {
    if (!v.whole_header) {
        PrintShortHeader(out, m.size(), indent);
        return;
    }
    // This subtraction is unsigned, so the return for a short header has to come first: 100 - 126
    // would wrap to a huge size.
    const size_t body = m.size() - kHeaderSize;
    out << indent << "message as sent: header " << kHeaderSize << " + body " << body << " bytes\n";
    PrintHeader(out, v.header, indent + "  ");
    PrintBody(out, m.data() + kHeaderSize, body, indent);
    // The record holds the message uncut, so the fragments are worked out again from its bytes.
    for (const SentFragment &f : SentFragments(m)) {
        out << indent << "  fragment " << f.number << "  flag " << f.flag << FlagNote(f.flag)
            << "  body " << f.body;
        // With the password field hidden, the recorded bytes differ from those that were sent, and
        // a sum over them would not be the one on the queue. The note after the loop says so once
        // for all the fragments.
        if (!v.password_masked)
            out << "  checksum " << f.checksum;
        out << "\n";
    }
    if (v.password_masked)
        out << indent << "  (fragment checksums not shown: the trace hides the password field)\n";
}

// A "recv" record: a packet, with its length and its last fragment's
// checksum as the wire library checks them.
void PrintPacket(std::ostream &out, const std::string &p, const RecordVerdict &v,
                 const std::string &indent) {
    const vrsqwire::PacketCheck &check = v.packet;
    if (!check.whole_header) {
        PrintShortHeader(out, p.size(), indent);
        return;
    }
    const vrsqwire::MsgHeader &h = v.header;
    out << indent << "packet: header " << kHeaderSize << " + body " << check.body << " bytes\n";
    PrintHeader(out, h, indent + "  ");
    PrintBody(out, p.data() + kHeaderSize, static_cast<size_t>(check.body), indent);
    // A wrong length ends the report: no checksum line follows, because finding the last fragment
    // depends on the packet's length.
    if (!check.length_ok) {
        out << indent << "  length     MISMATCH: BodyLen says " << h.BodyLen
            << ", the packet holds " << p.size() << " bytes\n";
        return;
    }
    if (check.checksum == vrsqwire::PacketChecksum::NotChecked) {
        out << indent << "  checksum " << int{h.CheckSum}
            << ": not checked (the last fragment's; it was not cut at "
            << vrsqwire::kFragmentBodyMax << " bytes, or the\n"
            << indent << "    hidden password field held something)\n";
        return;
    }
    // Everything other than NotChecked ends up here and prints as ok, so a new PacketChecksum
    // value for another outcome needs its own branch before this.
    out << indent << "  checksum " << int{h.CheckSum} << ": ok (the last fragment's, "
        << check.last_body << " body bytes"
        << (check.checksum == vrsqwire::PacketChecksum::OkPasswordBlank
                ? ", the hidden password field blank"
                : "")
        << ")\n";
}

// A message as it travels on a queue, its bytes at `bytes`.
void PrintMessage(std::ostream &out, const MessageVerdict &v, const char *bytes, int index,
                  const std::string &indent) {
    out << indent << "message " << index << " at byte " << v.offset << ": ";
    if (!v.whole_header) {
        out << "only " << v.present << " bytes, shorter than a " << kHeaderSize
            << "-byte header: DAMAGED\n";
        return;
    }
    const vrsqwire::MsgHeader &h = v.header;
    out << "header " << kHeaderSize << " + body " << h.BodyLen << " bytes\n";
    PrintHeader(out, h, indent + "  ");
    // With a BodyLen of 500 and 200 bytes left this prints "body 200 of 500 bytes present". It
    // returns before the preview and the comparison, which count on the whole body being there.
    if (!v.whole_body()) {
        out << indent << "  body " << v.body_present << " of " << v.body
            << " bytes present: DAMAGED (cut short), checksum not verified\n";
        return;
    }
    PrintBody(out, bytes + kHeaderSize, v.body, indent);
    if (v.computed == v.stored) {
        out << indent << "  checksum " << v.computed << ": ok\n";
    } else {
        out << indent << "  checksum MISMATCH: stored " << v.stored << ", computed " << v.computed
            << "\n";
    }
}

void PrintRecord(std::ostream &out, const vrsqwire::TraceRecord &r, const RecordVerdict &v, int n) {
    const std::string &s = r.stamp;
    // Cuts the year from the first four characters of the stamp and month, day, hour, minute and
    // second from the next five pairs, so it expects 14 characters. With fewer than 12, substr
    // throws std::out_of_range.
    out << "record " << n << ": " << s.substr(0, 4) << '-' << s.substr(4, 2) << '-'
        << s.substr(6, 2) << ' ' << s.substr(8, 2) << ':' << s.substr(10, 2) << ':'
        << s.substr(12, 2) << "  pid " << r.pid << "  tid " << r.tid << "  " << EscapeText(r.tag)
        << ", " << r.data.size() << " bytes at byte " << r.offset << "\n";
    // A cut record is still printed below, as far as its data goes.
    if (v.cut)
        out << "  no line feed ends it: DAMAGED (the trace was cut off)\n";
    switch (v.kind) {
        case RecordKind::Sent:
            PrintSentMessage(out, r.data, v, "  ");
            break;
        case RecordKind::Packet:
            PrintPacket(out, r.data, v, "  ");
            break;
        case RecordKind::Messages:
            if (v.messages.empty())
                out << "  (no bytes)\n";
            for (size_t i = 0; i < v.messages.size(); ++i) {
                const MessageVerdict &m = v.messages[i];
                // The offset counts from the start of this record's data, not of the file, and the
                // numbering starts at 1 again in each record.
                PrintMessage(out, m, r.data.data() + m.offset, static_cast<int>(i) + 1, "  ");
            }
            break;
    }
}

// Every record of a trace, shown as the options ask; the counts go into
// `summary`.
void InspectTrace(ByteStream &in, const InspectOptions &options, std::ostream &out,
                  InspectSummary *summary) {
    TraceReader reader(in);
    vrsqwire::TraceRecord r;
    bool cut = false;
    while (reader.Next(&r, &cut)) {
        RecordVerdict v = JudgeRecord(r, cut);
        // Counted before the filter, so the number shown is the record's place in the file: if
        // only the third is damaged, `damaged_only` prints it as record 3.
        ++summary->seen;
        if (Shown(options, v.damaged > 0)) {
            if (options.json)
                PrintRecordJson(out, r, v, summary->seen);
            else
                PrintRecord(out, r, v, summary->seen);
        }
        // Two different counts: a record with three damaged messages adds 3 to `damaged` and 1 to
        // `damaged_records`.
        summary->damaged += v.damaged;
        summary->damaged_records += v.damaged > 0 ? 1 : 0;
    }
    // Read once the reader has no more records to give. Stray bytes add one to `damaged` however
    // many there are, and none to `damaged_records`.
    summary->stray = reader.stray();
    if (summary->stray > 0)
        ++summary->damaged;
}

}  // namespace

int PrintMessages(std::ostream &out, ByteStream &in, const std::string &indent,
                  const InspectOptions &options, int *count) {
    int damaged = 0;
    int index = 0;
    // Fill only makes bytes available and does not use them up, so the loop below can ask again
    // for the same first byte. The note belongs to the full text view alone.
    if (in.Fill(1) == 0 && !options.summary && !options.damaged_only && !options.json)
        out << indent << "(no bytes)\n";
    while (in.Fill(1) > 0) {
        // Judging leaves the message in the stream, because the printers read its bytes from
        // in.data(). Consume therefore has to stay after the printing.
        MessageVerdict v = JudgeMessage(in);
        ++index;
        if (Shown(options, v.damaged())) {
            if (options.json)
                PrintMessageJson(out, v, in.data(), index);
            else
                PrintMessage(out, v, in.data(), index, indent);
        }
        damaged += v.damaged() ? 1 : 0;
        // The next message is found only through this one's length, so a cut message ends the
        // walk. One that merely fails its checksum does not.
        if (!v.whole_body())
            break;
        // A body of 100 bytes moves the stream on by 126 + 100 = 226, to the next header.
        in.Consume(kHeaderSize + v.body);
    }
    if (count != nullptr)
        *count = index;
    return damaged;
}

int PrintMessages(std::ostream &out, const std::string &bytes, const std::string &indent) {
    // Runs the same walk over a string held in memory, with the default options and no count
    // returned.
    ByteStream in(bytes);
    return PrintMessages(out, in, indent);
}

int InspectFile(const std::string &path, const InspectOptions &options, std::istream &in,
                std::ostream &out, std::ostream &err) {
    const bool standard_input = path == "-";
    const std::string name = standard_input ? "(standard input)" : EscapeText(path);
    int fd = standard_input ? -1 : vrsqsys::OpenForReading(path.c_str());
    if (!standard_input && fd < 0) {
        err << "vrsqcli: cannot read " << name << ": " << strerror(errno) << "\n";
        return 2;
    }
    // One stream serves both the format test and the inspection, so the test must leave the bytes
    // it looks at in place.
    ByteStream bytes = standard_input ? ByteStream::OfStream(in) : ByteStream::OfFd(fd);

    InspectSummary summary;
    // Kept unescaped, unlike `name`: the JSON printer escapes it itself, and doing both would
    // double the backslashes.
    summary.file = standard_input ? "-" : path;
    summary.trace = LooksLikeTrace(bytes);
    if (summary.trace) {
        if (!options.json)
            out << name << ": trace file\n";
        InspectTrace(bytes, options, out, &summary);
        if (!options.json) {
            out << summary.seen << " records, " << summary.damaged_records << " of them damaged\n";
            if (summary.stray > 0)
                out << summary.stray << " bytes outside any record: DAMAGED\n";
        }
    } else {
        if (!options.json)
            out << name << ": message file\n";
        // For a message file the return value is the damage count, and `seen` is filled through
        // the pointer.
        summary.damaged = PrintMessages(out, bytes, "", options, &summary.seen);
        if (!options.json)
            out << summary.seen << " messages\n";
    }
    if (fd >= 0)
        close(fd);
    // A read error shows up only after the walk, so messages or records may already have been
    // printed. It outranks damage in the exit status, and a JSON run then ends without a summary
    // object.
    if (bytes.error() != 0) {
        err << "vrsqcli: cannot read " << name << ": " << strerror(bytes.error()) << "\n";
        return 2;
    }
    if (options.json) {
        PrintSummaryJson(out, summary);
    } else if (summary.damaged == 0) {
        out << "nothing damaged\n";
    } else {
        out << summary.damaged << " damaged message(s)\n";
    }
    return summary.damaged == 0 ? 0 : 1;
}

}  // namespace vrsqcli
