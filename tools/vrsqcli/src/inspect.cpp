#include "inspect.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"
#include "wire_view.h"

namespace vrsqcli {
namespace {

using vrsq::kHeaderSize;

// Length of the record prefix at `pos`, or 0 when none starts there.
size_t PrefixAt(const std::string &b, size_t pos, TraceRecord *rec) {
    size_t i = pos;
    auto digits = [&](size_t n) {
        for (size_t k = 0; k < n; ++k, ++i)
            if (i >= b.size() || !isdigit(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    auto literal = [&](const char *s) {
        for (; *s; ++s, ++i)
            if (i >= b.size() || b[i] != *s)
                return false;
        return true;
    };
    auto number = [&](long *value) {  // "%6d": spaces, then digits
        while (i < b.size() && b[i] == ' ')
            ++i;
        size_t start = i;
        bool minus = i < b.size() && b[i] == '-';
        if (minus)
            ++i;
        while (i < b.size() && isdigit(static_cast<unsigned char>(b[i])))
            ++i;
        if (i == start + (minus ? 1 : 0))
            return false;
        *value = strtol(b.substr(start, i - start).c_str(), nullptr, 10);
        return true;
    };
    TraceRecord r;
    if (!digits(14))
        return 0;
    r.stamp = b.substr(pos, 14);
    if (!literal(" [") || !number(&r.pid) || !literal("] [") || !number(&r.tid) || !literal("] "))
        return 0;
    size_t tag = i;
    while (i < b.size() && isalnum(static_cast<unsigned char>(b[i])))
        ++i;
    if (i == tag || i >= b.size() || b[i] != ':')
        return 0;
    r.tag = b.substr(tag, i - tag);
    ++i;
    if (rec)
        *rec = r;
    return i - pos;
}

// Where a record's data ends when its header tells: a packet ("recv") holds
// its whole length in BodyLen, a sent message ("send") a header and BodyLen
// body bytes. A line feed must stand there; npos when the header does not
// lead to one.
size_t RecordEndByHeader(const std::string &b, size_t data, const std::string &tag) {
    if (b.size() - data < static_cast<size_t>(kHeaderSize))
        return std::string::npos;
    int body_len = vrsq::ReadNumber(b.c_str() + data + vrsq::kBodyLen.offset, vrsq::kBodyLen.width);
    if (body_len < 0)
        return std::string::npos;
    size_t length = tag == "recv" ? static_cast<size_t>(body_len) : kHeaderSize + body_len;
    size_t end = data + length;
    bool fits = length >= static_cast<size_t>(kHeaderSize) && end < b.size() && b[end] == '\n';
    return fits ? end : std::string::npos;
}

std::string Printable(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// " (last)", " (end of group)" and the like; nothing for a plain fragment.
std::string FlagNote(int flag) {
    return (flag & 3) == 0 ? "" : std::string(" (") + FlagMeaning(flag) + ")";
}

// The header fields in four lines, numbers as the library reads them and
// texts as it trims them; the password field is never shown.
void PrintHeader(std::ostream &out, const vrsq::MsgHeader &h, const std::string &indent) {
    auto text = [](const char *s) { return "\"" + Printable(s) + "\""; };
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
    return m.compare(vrsq::kUserPwd.offset, vrsq::kUserPwd.width,
                     std::string(vrsq::kUserPwd.width, '*')) == 0;
}

void PrintBody(std::ostream &out, const std::string &text, const std::string &indent) {
    const size_t preview = 64;
    out << indent << "  body \"" << Printable(text.substr(0, preview)) << '"'
        << (text.size() > preview ? "..." : "") << "\n";
}

// A "send" record: the message as the caller handed it to sending, which
// cut it into fragments of at most 3958 body bytes, each with its own
// header fields and checksum. The fragments are cut again here with the
// client's own rules, so they show what went onto the queue.
int PrintSentMessage(std::ostream &out, const std::string &m, const std::string &indent) {
    if (m.size() < static_cast<size_t>(kHeaderSize)) {
        out << indent << "only " << m.size() << " bytes, shorter than a 126-byte header: DAMAGED\n";
        return 1;
    }
    vrsq::MsgHeader h;
    vrsq::ParseHeader(h, m.c_str());
    const int body = static_cast<int>(m.size()) - kHeaderSize;
    out << indent << "message as sent: header 126 + body " << body << " bytes\n";
    PrintHeader(out, h, indent + "  ");
    PrintBody(out, m.substr(kHeaderSize), indent);
    const bool masked = PasswordMasked(m);
    vrsq::FragmentCursor cursor = vrsq::StartFragments(static_cast<int>(m.size()));
    std::vector<char> fragment(vrsq::kFragmentSizeMax);
    while (!cursor.done) {
        const int number = cursor.number;
        vrsq::CutFragment(cursor, h, m.c_str(), fragment.data());
        out << indent << "  fragment " << number << "  flag " << int{h.PacketFlag}
            << FlagNote(h.PacketFlag) << "  body " << h.BodyLen;
        if (!masked)
            out << "  checksum " << vrsq::ReadNumber(fragment.data() + vrsq::kCheckSum.offset, 3);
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
        out << indent << "only " << p.size() << " bytes, shorter than a 126-byte header: DAMAGED\n";
        return 1;
    }
    vrsq::MsgHeader h;
    vrsq::ParseHeader(h, p.c_str());
    const int length = static_cast<int>(p.size());
    const int body = length - kHeaderSize;
    out << indent << "packet: header 126 + body " << body << " bytes\n";
    PrintHeader(out, h, indent + "  ");
    PrintBody(out, p.substr(kHeaderSize), indent);

    // BodyLen holds the length in five digits, cut to the leading ones.
    char expected[vrsq::kBodyLen.width];
    vrsq::WriteNumber(expected, length, vrsq::kBodyLen.width);
    if (memcmp(expected, p.c_str() + vrsq::kBodyLen.offset, sizeof expected) != 0) {
        out << indent << "  length     MISMATCH: BodyLen says " << h.BodyLen
            << ", the packet holds " << length << " bytes\n";
        return 1;
    }
    const int last = body == 0 ? 0 : (body - 1) % vrsq::kFragmentBodyMax + 1;
    std::string fragment = p.substr(0, kHeaderSize) + p.substr(p.size() - last);
    vrsq::WriteNumber(&fragment[vrsq::kBodyLen.offset], last, vrsq::kBodyLen.width);
    bool ok = !vrsq::ChecksumMismatch(fragment.c_str());
    const char *assumed = "";
    if (!ok && PasswordMasked(p)) {
        // Answers commonly leave the field blank.
        fragment.replace(vrsq::kUserPwd.offset, vrsq::kUserPwd.width, vrsq::kUserPwd.width, ' ');
        ok = !vrsq::ChecksumMismatch(fragment.c_str());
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

}  // namespace

bool LooksLikeTrace(const std::string &bytes) {
    return PrefixAt(bytes, 0, nullptr) > 0;
}

std::vector<TraceRecord> ParseTrace(const std::string &b, size_t *stray) {
    std::vector<TraceRecord> records;
    size_t lost = 0;
    size_t pos = 0;
    while (pos < b.size()) {
        TraceRecord rec;
        size_t prefix = PrefixAt(b, pos, &rec);
        if (prefix == 0) {
            // Not a record: skip to the next line that starts one.
            size_t next = pos;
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
        pos = end + 1;
    }
    if (stray)
        *stray = lost;
    return records;
}

int PrintMessages(std::ostream &out, const std::string &b, const std::string &indent) {
    int damaged = 0;
    size_t at = 0;
    int index = 0;
    if (b.empty())
        out << indent << "(no bytes)\n";
    while (at < b.size()) {
        ++index;
        size_t left = b.size() - at;
        if (left < static_cast<size_t>(kHeaderSize)) {
            out << indent << "message " << index << " at byte " << at << ": only " << left
                << " bytes, shorter than a 126-byte header: DAMAGED\n";
            ++damaged;
            break;
        }
        vrsq::MsgHeader h;
        vrsq::ParseHeader(h, b.c_str() + at);
        int body = h.BodyLen > 0 ? h.BodyLen : 0;
        size_t have = left - kHeaderSize;
        out << indent << "message " << index << " at byte " << at << ": header 126 + body "
            << h.BodyLen << " bytes\n";
        PrintHeader(out, h, indent + "  ");
        if (static_cast<size_t>(body) > have) {
            out << indent << "  body " << have << " of " << body
                << " bytes present: DAMAGED (cut short), checksum not verified\n";
            ++damaged;
            break;
        }
        PrintBody(out, b.substr(at + kHeaderSize, body), indent);
        std::string message = b.substr(at, kHeaderSize + body);
        int computed = vrsq::ComputeChecksum(message.c_str());
        int stored = vrsq::ReadNumber(message.c_str() + vrsq::kCheckSum.offset, 3);
        if (computed == stored) {
            out << indent << "  checksum " << computed << ": ok\n";
        } else {
            out << indent << "  checksum MISMATCH: stored " << stored << ", computed " << computed
                << "\n";
            ++damaged;
        }
        at += kHeaderSize + body;
    }
    return damaged;
}

int InspectFile(const std::string &path, std::ostream &out, std::ostream &err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "vrsqcli: cannot read " << path << "\n";
        return 2;
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string bytes = content.str();

    int damaged = 0;
    if (LooksLikeTrace(bytes)) {
        size_t stray = 0;
        std::vector<TraceRecord> records = ParseTrace(bytes, &stray);
        out << path << ": trace file, " << records.size() << " records\n";
        int n = 0;
        for (const TraceRecord &r : records) {
            const std::string &s = r.stamp;
            out << "record " << ++n << ": " << s.substr(0, 4) << '-' << s.substr(4, 2) << '-'
                << s.substr(6, 2) << ' ' << s.substr(8, 2) << ':' << s.substr(10, 2) << ':'
                << s.substr(12, 2) << "  pid " << r.pid << "  tid " << r.tid << "  " << r.tag
                << ", " << r.data.size() << " bytes\n";
            if (r.tag == "send") {
                damaged += PrintSentMessage(out, r.data, "  ");
            } else if (r.tag == "recv") {
                damaged += PrintPacket(out, r.data, "  ");
            } else {
                damaged += PrintMessages(out, r.data, "  ");
            }
        }
        if (stray > 0) {
            out << stray << " bytes outside any record: DAMAGED\n";
            ++damaged;
        }
    } else {
        out << path << ": message file, " << bytes.size() << " bytes\n";
        damaged = PrintMessages(out, bytes, "");
    }
    if (damaged == 0) {
        out << "nothing damaged\n";
    } else {
        out << damaged << " damaged message(s)\n";
    }
    return damaged == 0 ? 0 : 1;
}

}  // namespace vrsqcli
