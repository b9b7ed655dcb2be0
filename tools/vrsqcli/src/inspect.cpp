#include "inspect.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "trace_reader.h"
#include "vrsqsys/open_file.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"
#include "wire_view.h"

namespace vrsqcli {
namespace {

using vrsqwire::kHeaderSize;

// " (last)", " (end of group)" and the like; nothing for a plain fragment.
std::string FlagNote(int flag) {
    return (flag & vrsqwire::kFlagBits) == 0 ? "" : std::string(" (") + FlagMeaning(flag) + ")";
}

// The header fields in four lines, numbers as the library reads them and
// texts as it trims them; the password field is never shown.
void PrintHeader(std::ostream &out, const vrsqwire::MsgHeader &h, const std::string &indent) {
    auto text = [](const char *s) { return "\"" + EscapeText(s) + "\""; };
    out << indent << "MsgClass " << int{h.MsgClass} << "  MsgCode " << int{h.MsgCode}
        << "  MsgMode " << int{h.MsgMode} << "  SerialNo " << h.SerialNo << "  PacketNo "
        << h.PacketNo << "  PacketFlag " << int{h.PacketFlag} << FlagNote(h.PacketFlag) << "\n";
    out << indent << "Spare1 " << h.Spare1 << "  Spare2 " << h.Spare2 << "  AuxNo " << h.AuxNo
        << "  BodyLen " << h.BodyLen << "  RetCode " << h.RetCode << "\n";
    out << indent << "MacAddr " << text(h.MacAddr) << "  UserID " << text(h.UserID)
        << "  UserPwd (not shown)  FuncID " << text(h.FuncID) << "\n";
    out << indent << "AuxText " << text(h.AuxText) << "  AuxTail " << text(h.AuxTail) << "\n";
}

// Traces write the password field as asterisks, so a checksum over it can
// only be recomputed when the field held what the trace now shows.
bool PasswordMasked(const std::string &m) {
    return m.compare(vrsqwire::kUserPwd.offset, vrsqwire::kUserPwd.width,
                     std::string(vrsqwire::kUserPwd.width, '*')) == 0;
}

void PrintBody(std::ostream &out, const std::string &text, const std::string &indent) {
    const size_t preview = 64;
    out << indent << "  body \"" << EscapeText(text.substr(0, preview)) << '"'
        << (text.size() > preview ? "..." : "") << "\n";
}

// A "send" record: the message as the caller handed it to sending, which
// cut it into fragments of at most 3958 body bytes, each with its own
// header fields and checksum. The fragments are cut again here with the
// client's own rules, so they show what went onto the queue.
int PrintSentMessage(std::ostream &out, const std::string &m, const std::string &indent) {
    if (m.size() < static_cast<size_t>(kHeaderSize)) {
        out << indent << "only " << m.size() << " bytes, shorter than a " << kHeaderSize
            << "-byte header: DAMAGED\n";
        return 1;
    }
    vrsqwire::MsgHeader h;
    vrsqwire::ParseHeader(h, m.c_str());
    const int body = static_cast<int>(m.size()) - kHeaderSize;
    out << indent << "message as sent: header " << kHeaderSize << " + body " << body << " bytes\n";
    PrintHeader(out, h, indent + "  ");
    PrintBody(out, m.substr(kHeaderSize), indent);
    const bool masked = PasswordMasked(m);
    vrsqwire::FragmentCursor cursor = vrsqwire::StartFragments(static_cast<int>(m.size()));
    std::vector<char> fragment(vrsqwire::kFragmentSizeMax);
    while (!cursor.done) {
        const int number = cursor.number;
        vrsqwire::CutFragment(cursor, h, m.c_str(), fragment.data());
        out << indent << "  fragment " << number << "  flag " << int{h.PacketFlag}
            << FlagNote(h.PacketFlag) << "  body " << h.BodyLen;
        if (!masked)
            out << "  checksum "
                << vrsqwire::ReadNumber(fragment.data() + vrsqwire::kCheckSum.offset,
                                        vrsqwire::kCheckSum.width);
        out << "\n";
    }
    if (masked)
        out << indent << "  (fragment checksums not shown: the trace hides the password field)\n";
    return 0;
}

// A "recv" record: a packet, the last fragment's header with BodyLen set to
// the packet's whole length, then the gathered bodies. The checksum is the
// last fragment's: it is checked when that fragment's length follows from
// the 3958-byte cut that senders use.
int PrintPacket(std::ostream &out, const std::string &p, const std::string &indent) {
    if (p.size() < static_cast<size_t>(kHeaderSize)) {
        out << indent << "only " << p.size() << " bytes, shorter than a " << kHeaderSize
            << "-byte header: DAMAGED\n";
        return 1;
    }
    vrsqwire::MsgHeader h;
    vrsqwire::ParseHeader(h, p.c_str());
    const int length = static_cast<int>(p.size());
    const int body = length - kHeaderSize;
    out << indent << "packet: header " << kHeaderSize << " + body " << body << " bytes\n";
    PrintHeader(out, h, indent + "  ");
    PrintBody(out, p.substr(kHeaderSize), indent);

    // BodyLen holds the length in five digits, cut to the leading ones.
    char expected[vrsqwire::kBodyLen.width];
    vrsqwire::WriteNumber(expected, length, vrsqwire::kBodyLen.width);
    if (memcmp(expected, p.c_str() + vrsqwire::kBodyLen.offset, sizeof expected) != 0) {
        out << indent << "  length     MISMATCH: BodyLen says " << h.BodyLen
            << ", the packet holds " << length << " bytes\n";
        return 1;
    }
    const int last = body == 0 ? 0 : (body - 1) % vrsqwire::kFragmentBodyMax + 1;
    std::string fragment = p.substr(0, kHeaderSize) + p.substr(p.size() - last);
    vrsqwire::WriteNumber(&fragment[vrsqwire::kBodyLen.offset], last, vrsqwire::kBodyLen.width);
    bool ok = !vrsqwire::ChecksumMismatch(fragment.c_str());
    const char *assumed = "";
    if (!ok && PasswordMasked(p)) {
        // Answers commonly leave the field blank.
        fragment.replace(vrsqwire::kUserPwd.offset, vrsqwire::kUserPwd.width,
                         vrsqwire::kUserPwd.width, ' ');
        ok = !vrsqwire::ChecksumMismatch(fragment.c_str());
        assumed = ", the hidden password field blank";
    }
    if (ok) {
        out << indent << "  checksum " << int{h.CheckSum} << ": ok (the last fragment's, " << last
            << " body bytes" << assumed << ")\n";
    } else {
        out << indent << "  checksum " << int{h.CheckSum}
            << ": not checked (the last fragment's; it was not cut at 3958 bytes, or the\n"
            << indent << "    hidden password field held something)\n";
    }
    return 0;
}

// The next message of `in`, printed; 1 when it is damaged. A message cut
// short ends the stream's messages: nothing after it can be placed.
int PrintOneMessage(std::ostream &out, ByteStream &in, int index, const std::string &indent,
                    bool *last) {
    const size_t at = in.position();
    const size_t left = in.Fill(kHeaderSize);
    if (left < static_cast<size_t>(kHeaderSize)) {
        out << indent << "message " << index << " at byte " << at << ": only " << left
            << " bytes, shorter than a " << kHeaderSize << "-byte header: DAMAGED\n";
        *last = true;
        return 1;
    }
    vrsqwire::MsgHeader h;
    vrsqwire::ParseHeader(h, in.data());
    const size_t body = h.BodyLen > 0 ? static_cast<size_t>(h.BodyLen) : 0;
    const size_t have = in.Fill(kHeaderSize + body) - kHeaderSize;
    out << indent << "message " << index << " at byte " << at << ": header " << kHeaderSize
        << " + body " << h.BodyLen << " bytes\n";
    PrintHeader(out, h, indent + "  ");
    if (body > have) {
        out << indent << "  body " << have << " of " << body
            << " bytes present: DAMAGED (cut short), checksum not verified\n";
        *last = true;
        return 1;
    }
    PrintBody(out, std::string(in.data() + kHeaderSize, body), indent);
    int computed = vrsqwire::ComputeChecksum(in.data());
    int stored =
        vrsqwire::ReadNumber(in.data() + vrsqwire::kCheckSum.offset, vrsqwire::kCheckSum.width);
    in.Consume(kHeaderSize + body);
    if (computed == stored) {
        out << indent << "  checksum " << computed << ": ok\n";
        return 0;
    }
    out << indent << "  checksum MISMATCH: stored " << stored << ", computed " << computed << "\n";
    return 1;
}

// What a reader asked to see of one message or record, given its verdict.
void Show(std::ostream &out, const InspectOptions &options, const std::ostringstream &text,
          int damaged) {
    if (options.summary || (options.damaged_only && damaged == 0))
        return;
    out << text.str();
}

// One trace record, printed; the number of damaged things in it.
int PrintRecord(std::ostream &out, const vrsqwire::TraceRecord &r, bool cut, int n) {
    const std::string &s = r.stamp;
    out << "record " << n << ": " << s.substr(0, 4) << '-' << s.substr(4, 2) << '-'
        << s.substr(6, 2) << ' ' << s.substr(8, 2) << ':' << s.substr(10, 2) << ':'
        << s.substr(12, 2) << "  pid " << r.pid << "  tid " << r.tid << "  " << EscapeText(r.tag)
        << ", " << r.data.size() << " bytes at byte " << r.offset << "\n";
    int damaged = 0;
    if (cut) {
        out << "  no line feed ends it: DAMAGED (the trace was cut off)\n";
        ++damaged;
    }
    if (r.tag == vrsqwire::kTraceSend) {
        damaged += PrintSentMessage(out, r.data, "  ");
    } else if (r.tag == vrsqwire::kTraceRecv) {
        damaged += PrintPacket(out, r.data, "  ");
    } else {
        damaged += PrintMessages(out, r.data, "  ");
    }
    return damaged;
}

int InspectTrace(const std::string &name, ByteStream &in, const InspectOptions &options,
                 std::ostream &out) {
    out << name << ": trace file\n";
    TraceReader reader(in);
    vrsqwire::TraceRecord r;
    bool cut = false;
    int records = 0, damaged_records = 0, damaged = 0;
    while (reader.Next(&r, &cut)) {
        std::ostringstream text;
        int d = PrintRecord(text, r, cut, ++records);
        Show(out, options, text, d);
        damaged += d;
        damaged_records += d > 0 ? 1 : 0;
    }
    out << records << " records, " << damaged_records << " of them damaged\n";
    if (reader.stray() > 0) {
        out << reader.stray() << " bytes outside any record: DAMAGED\n";
        ++damaged;
    }
    return damaged;
}

}  // namespace

int PrintMessages(std::ostream &out, ByteStream &in, const std::string &indent,
                  const InspectOptions &options, int *count) {
    int damaged = 0;
    int index = 0;
    if (in.Fill(1) == 0 && !options.summary && !options.damaged_only)
        out << indent << "(no bytes)\n";
    bool last = false;
    while (!last && in.Fill(1) > 0) {
        std::ostringstream text;
        int d = PrintOneMessage(text, in, ++index, indent, &last);
        Show(out, options, text, d);
        damaged += d;
    }
    if (count != nullptr)
        *count = index;
    return damaged;
}

int PrintMessages(std::ostream &out, const std::string &bytes, const std::string &indent) {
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
    ByteStream bytes = standard_input ? ByteStream::OfStream(in) : ByteStream::OfFd(fd);

    int damaged = 0;
    if (LooksLikeTrace(bytes)) {
        damaged = InspectTrace(name, bytes, options, out);
    } else {
        out << name << ": message file\n";
        int messages = 0;
        damaged = PrintMessages(out, bytes, "", options, &messages);
        out << messages << " messages\n";
    }
    if (fd >= 0)
        close(fd);
    if (bytes.error() != 0) {
        err << "vrsqcli: cannot read " << name << ": " << strerror(bytes.error()) << "\n";
        return 2;
    }
    if (damaged == 0) {
        out << "nothing damaged\n";
    } else {
        out << damaged << " damaged message(s)\n";
    }
    return damaged == 0 ? 0 : 1;
}

}  // namespace vrsqcli
