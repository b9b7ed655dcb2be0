/*
 * Compares raw messages for the replay: it makes the keys by which requests match, finds where two
 * of them part and names the header field there, and lists how two answer packets differ. The keys
 * keep the layout of a message, header first, so an offset into a key can be described like an
 * offset into a message. The keys go through the codec's parse and build, while the reports work
 * from one table of fields. Messages passed in must hold at least a whole header.
 */
#include "replay_rules.h"

#include <cstdio>
#include <cstring>

#include "vrsqwire/msg_header.h"

namespace simulator {
namespace {

using vrsqwire::HeaderField;
using vrsqwire::kHeaderSize;

// Every header field by name; `text` fields are read trimmed, as the codec
// does (AuxTail untrimmed).
struct NamedField {
    const char *name;
    HeaderField field;
    bool text;
    bool compared;  // in an answer packet
};
// The rows must stay in the order of the fields' offsets, because DescribeOffset takes the first
// one that ends beyond its byte. Rows with `compared` false are passed over by PacketDifferences.
constexpr NamedField kFields[] = {
    {"MsgClass", vrsqwire::kMsgClass, false, true},
    {"MsgCode", vrsqwire::kMsgCode, false, true},
    {"MsgMode", vrsqwire::kMsgMode, false, true},
    {"SerialNo", vrsqwire::kSerialNo, false, false},
    {"PacketNo", vrsqwire::kPacketNo, false, true},
    {"PacketFlag", vrsqwire::kPacketFlag, false, true},
    {"Spare1", vrsqwire::kSpare1, false, true},
    {"Spare2", vrsqwire::kSpare2, false, true},
    {"AuxNo", vrsqwire::kAuxNo, false, true},
    {"MacAddr", vrsqwire::kMacAddr, true, false},
    {"UserID", vrsqwire::kUserID, true, true},
    {"UserPwd", vrsqwire::kUserPwd, true, false},
    {"AuxText", vrsqwire::kAuxText, true, true},
    {"FuncID", vrsqwire::kFuncID, true, true},
    {"BodyLen", vrsqwire::kBodyLen, false, false},
    {"RetCode", vrsqwire::kRetCode, false, true},
    {"AuxTail", vrsqwire::kAuxTail, true, true},
    {"CheckSum", vrsqwire::kCheckSum, false, false},
};

// A field's value as the codec reads it, for a report: a number as atoi
// reads its digits, a text trimmed of spaces (AuxTail kept whole).
std::string FieldValue(const std::string &message, const NamedField &f) {
    const char *at = message.c_str() + f.field.offset;
    if (!f.text)
        return std::to_string(vrsqwire::ReadNumber(at, f.field.width));
    // A text field in the table must be narrower than 32 bytes to leave room for the ending zero.
    char text[32] = {};
    // A field has no identity of its own, so AuxTail is recognised by its offset. strnlen stops at
    // a zero byte; what follows one is not reported.
    if (f.field.offset == vrsqwire::kAuxTail.offset)
        memcpy(text, at, static_cast<size_t>(strnlen(at, static_cast<size_t>(f.field.width))));
    else
        vrsqwire::ReadText(text, at, f.field.width);
    return "\"" + PrintableText(text) + "\"";
}

// Building a header anew from its parsed values evens out the padding: two headers that read alike
// give the same bytes, so keys can be compared as plain strings.
std::string Rebuilt(const vrsqwire::MsgHeader &h) {
    std::string header(kHeaderSize, ' ');
    vrsqwire::BuildHeader(&header[0], h);
    return header;
}

}  // namespace

// The fields cleared here cannot keep two requests from matching. The others stay, so a different
// UserID, for one, gives a different key.
std::string MatchKey(const std::string &message) {
    vrsqwire::MsgHeader h;
    vrsqwire::ParseHeader(h, message.c_str());
    h.SerialNo = 0;
    h.PacketNo = 0;
    h.PacketFlag = 0;
    h.BodyLen = 0;
    h.CheckSum = 0;
    h.MacAddr[0] = '\0';
    h.UserPwd[0] = '\0';
    // The body is added byte for byte, with no evening out. substr throws if the message is
    // shorter than a header.
    return Rebuilt(h) + message.substr(kHeaderSize);
}

std::string FunctionKey(const std::string &message) {
    vrsqwire::MsgHeader parsed;
    vrsqwire::ParseHeader(parsed, message.c_str());
    vrsqwire::MsgHeader h;
    // Makes the fields other than the three copied below the same in each key, so requests for one
    // function match whatever their user or body.
    memset(&h, 0, sizeof h);
    h.MsgClass = parsed.MsgClass;
    h.MsgCode = parsed.MsgCode;
    memcpy(h.FuncID, parsed.FuncID, sizeof h.FuncID);
    return Rebuilt(h);
}

size_t FirstDifference(const std::string &a, const std::string &b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    // When one string begins with the other, they part at the shorter length: "abc" and "abcde"
    // give 3. Equal strings give npos, which callers must rule out before they describe the
    // offset.
    return a.size() == b.size() ? std::string::npos : n;
}

std::string DescribeOffset(size_t offset) {
    std::string where = "byte " + std::to_string(offset) + " (";
    if (offset >= static_cast<size_t>(kHeaderSize))
        return where + "body byte " + std::to_string(offset - kHeaderSize) + ")";
    for (const NamedField &f : kFields) {
        // Only the end of the field is tested, so a byte lying between two fields would be named
        // after the later one.
        if (offset < static_cast<size_t>(f.field.offset + f.field.width))
            return where + f.name + ")";
    }
    return where + "header)";
}

std::vector<std::string> PacketDifferences(const std::string &recorded,
                                           const std::string &answered) {
    std::vector<std::string> lines;
    for (const NamedField &f : kFields) {
        if (!f.compared)
            continue;
        // Compares the values as read, not the raw bytes, so a difference in padding alone gives
        // no line.
        std::string was = FieldValue(recorded, f), now = FieldValue(answered, f);
        if (was != now)
            lines.push_back(std::string(f.name) + ": recorded " + was + ", answered " + now);
    }
    const std::string was = recorded.substr(kHeaderSize), now = answered.substr(kHeaderSize);
    // Bodies of 10 and 12 bytes that agree as far as the shorter goes are reported as differing at
    // body byte 10.
    size_t at = FirstDifference(was, now);
    if (at != std::string::npos) {
        lines.push_back("body: recorded " + std::to_string(was.size()) + " bytes, answered " +
                        std::to_string(now.size()) + "; they first differ at body byte " +
                        std::to_string(at));
    }
    return lines;
}

std::string PrintableText(const std::string &text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up are not negative in the tests and print as two hex
    // digits.
    for (unsigned char c : text) {
        // The backslash is escaped too, as \x5C, so that an escape in the output cannot be
        // confused with the same characters in the text. A line feed comes out as \x0A.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace simulator
