/*
 * Turns verdicts and raw bytes into JSON by joining strings, one finished object a line. Small
 * builders return fragments of an object, some with a leading comma and none with the outer
 * braces, and the print functions put these together, so the commas at the seams must match on
 * both sides. Text taken from the input goes through one escaping function, while field names are
 * written as they are. Messages inside a trace record use the same field builder as those of a
 * message file.
 */
#include "inspect_json.h"

#include <cstdio>

#include "vrsqwire/msg_header.h"

namespace vrsqcli {
namespace {

using vrsqwire::kHeaderSize;

std::string Header(const vrsqwire::MsgHeader &h) {
    auto number = [](const char *name, long value) {
        return std::string("\"") + name + "\":" + std::to_string(value);
    };
    auto text = [](const char *name, const char *value) {
        // The value arrives as a C string, so the text ends at its first zero byte.
        return std::string("\"") + name + "\":" + JsonText(value);
    };
    return "{" + number("MsgClass", h.MsgClass) + "," + number("MsgCode", h.MsgCode) + "," +
           number("MsgMode", h.MsgMode) + "," + number("SerialNo", h.SerialNo) + "," +
           number("PacketNo", h.PacketNo) + "," + number("PacketFlag", h.PacketFlag) + "," +
           number("Spare1", h.Spare1) + "," + number("Spare2", h.Spare2) + "," +
           number("AuxNo", h.AuxNo) + "," + text("MacAddr", h.MacAddr) + "," +
           text("UserID", h.UserID) + "," + text("AuxText", h.AuxText) + "," +
           text("FuncID", h.FuncID) + "," + number("BodyLen", h.BodyLen) + "," +
           number("RetCode", h.RetCode) + "," + text("AuxTail", h.AuxTail) + "," +
           number("CheckSum", h.CheckSum) + "}";
}

std::string BodyStart(const char *body, size_t size) {
    return JsonText(std::string(body, size < kBodyPreview ? size : kBodyPreview));
}

const char *Bool(bool value) {
    return value ? "true" : "false";
}

// A message's fields, without the braces.
std::string MessageFields(const MessageVerdict &v, const char *bytes, int index) {
    std::string s =
        "\"index\":" + std::to_string(index) + ",\"offset\":" + std::to_string(v.offset);
    // Returns before the body pointer is formed, since the data ends within the header. The keys
    // are the same as for a whole message, so a script can rely on their being there.
    if (!v.whole_header)
        return s + ",\"header\":null,\"body_present\":0,\"body_start\":\"\",\"checksum\":null," +
               "\"damaged\":true";
    s += ",\"header\":" + Header(v.header) + ",\"body_present\":" + std::to_string(v.body_present) +
         ",\"body_start\":" + BodyStart(bytes + kHeaderSize, v.body_present) + ",\"checksum\":";
    // The two sums are given only when the whole body was there to add up; a cut message gets null
    // and still counts as damaged.
    if (v.whole_body())
        s += "{\"stored\":" + std::to_string(v.stored) +
             ",\"computed\":" + std::to_string(v.computed) + "}";
    else
        s += "null";
    return s + ",\"damaged\":" + Bool(v.damaged());
}

const char *ChecksumVerdict(vrsqwire::PacketChecksum c) {
    switch (c) {
        case vrsqwire::PacketChecksum::Ok:
            return "ok";
        case vrsqwire::PacketChecksum::OkPasswordBlank:
            return "ok_password_blank";
        // Any value without a case of its own is reported as "not_checked", so a new one has to be
        // added above to be told apart.
        default:
            return "not_checked";
    }
}

std::string SentFields(const std::string &m, const RecordVerdict &v) {
    if (!v.whole_header)
        return ",\"header\":null,\"body_start\":\"\",\"fragments\":[]";
    // The size less the header is unsigned and would wrap for a short message, which the return
    // above rules out.
    std::string s = ",\"header\":" + Header(v.header) +
                    ",\"body_start\":" + BodyStart(m.data() + kHeaderSize, m.size() - kHeaderSize) +
                    ",\"fragments\":[";
    bool first = true;
    for (const SentFragment &f : SentFragments(m)) {
        s += first ? "" : ",";
        first = false;
        // A masked password field makes the sum differ from the one sent, so null stands in its
        // place while number, flag and body remain.
        s += "{\"number\":" + std::to_string(f.number) + ",\"flag\":" + std::to_string(f.flag) +
             ",\"body\":" + std::to_string(f.body) + ",\"checksum\":" +
             (v.password_masked ? std::string("null") : std::to_string(f.checksum)) + "}";
    }
    return s + "]";
}

std::string PacketFields(const std::string &p, const RecordVerdict &v) {
    const vrsqwire::PacketCheck &c = v.packet;
    // `length_ok` is false here because without a whole header there is no BodyLen to compare.
    if (!c.whole_header)
        return ",\"header\":null,\"body_start\":\"\",\"length_ok\":false,\"checksum\":null";
    std::string s = ",\"header\":" + Header(v.header) + ",\"body_start\":" +
                    BodyStart(p.data() + kHeaderSize, static_cast<size_t>(c.body)) +
                    ",\"length_ok\":" + Bool(c.length_ok) + ",\"checksum\":";
    if (!c.length_ok)
        return s + "null";
    // Unlike a message, a packet gets no computed sum, only the stored one with a verdict in
    // words.
    return s + "{\"stored\":" + std::to_string(v.header.CheckSum) + ",\"verdict\":\"" +
           ChecksumVerdict(c.checksum) +
           "\",\"last_fragment_body\":" + std::to_string(c.last_body) + "}";
}

}  // namespace

std::string JsonText(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Printable ASCII is 32 to 126; 127 is a control byte and is escaped.
                if (c >= 32 && c < 127) {
                    out += static_cast<char>(c);
                } else {
                    // Backslash, "u", four digits and the terminator take 7 of the 8 bytes.
                    char escaped[8];
                    snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                }
        }
    }
    return out + "\"";
}

void PrintMessageJson(std::ostream &out, const MessageVerdict &v, const char *bytes, int index) {
    out << "{\"type\":\"message\"," << MessageFields(v, bytes, index) << "}\n";
}

void PrintRecordJson(std::ostream &out, const vrsqwire::TraceRecord &r, const RecordVerdict &v,
                     int index) {
    const std::string &t = r.stamp;
    const std::string time = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " +
                             t.substr(8, 2) + ":" + t.substr(10, 2) + ":" + t.substr(12, 2);
    // These fields are common to every kind. The text stops right after the "kind" key, so each
    // case below has to begin with the value.
    out << "{\"type\":\"record\",\"index\":" << index << ",\"offset\":" << r.offset
        << ",\"time\":" << JsonText(time) << ",\"pid\":" << r.pid << ",\"tid\":" << r.tid
        << ",\"tag\":" << JsonText(r.tag) << ",\"bytes\":" << r.data.size()
        << ",\"cut\":" << Bool(v.cut) << ",\"damaged\":" << Bool(v.damaged > 0) << ",\"kind\":";
    // There is no default: a new kind without a case here would leave the key without a value and
    // the line would not parse.
    switch (v.kind) {
        case RecordKind::Sent:
            out << "\"sent\"" << SentFields(r.data, v);
            break;
        case RecordKind::Packet:
            out << "\"packet\"" << PacketFields(r.data, v);
            break;
        case RecordKind::Messages:
            out << "\"messages\",\"messages\":[";
            for (size_t i = 0; i < v.messages.size(); ++i) {
                const MessageVerdict &m = v.messages[i];
                // The comma goes before every object but the first, so an empty list comes out as
                // [].
                out << (i == 0 ? "{" : ",{")
                    << MessageFields(m, r.data.data() + m.offset, static_cast<int>(i) + 1) << "}";
            }
            out << "]";
            break;
    }
    out << "}\n";
}

void PrintSummaryJson(std::ostream &out, const InspectSummary &s) {
    out << "{\"type\":\"summary\",\"file\":" << JsonText(s.file) << ",\"format\":\""
        << (s.trace ? "trace" : "messages") << "\",";
    // Both branches end with a comma because "damaged" always follows.
    if (s.trace)
        out << "\"records\":" << s.seen << ",\"damaged_records\":" << s.damaged_records
            << ",\"stray_bytes\":" << s.stray << ",";
    else
        out << "\"messages\":" << s.seen << ",";
    out << "\"damaged\":" << s.damaged << "}\n";
}

}  // namespace vrsqcli
