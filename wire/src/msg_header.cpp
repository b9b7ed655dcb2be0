/*
 * Turns the message header between its text form, fixed-width fields at fixed offsets, and the
 * MsgHeader struct, and computes the checksum kept in the header's last field. ParseHeader and
 * BuildHeader go field by field through the small helpers, which rest on ReadNumber, ReadText and
 * WriteNumber. Numbers are zero-padded decimal and texts are padded with spaces. A sender builds
 * the header, puts the body behind it and stamps the checksum last, since the sum covers both.
 */
#include "vrsqwire/msg_header.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "vrsqwire/byte_sum.h"

namespace vrsqwire {
namespace {

constexpr int kMaxWidth = 31;

int CapWidth(int width) {
    return width > kMaxWidth ? kMaxWidth : width;
}

// Writes no NUL and no padding: the rest of the field keeps the spaces BuildHeader laid down
// first.
void WriteText(char *message, HeaderField field, const char *text) {
    size_t length = strnlen(text, static_cast<size_t>(field.width));
    memcpy(message + field.offset, text, length);
}

// `out` needs room for the field's width and a NUL.
void ReadInto(char *out, const char *message, HeaderField field) {
    ReadText(out, message + field.offset, field.width);
}

int ReadField(const char *message, HeaderField field) {
    return ReadNumber(message + field.offset, field.width);
}

void WriteField(char *message, HeaderField field, int value) {
    WriteNumber(message + field.offset, value, field.width);
}

}  // namespace

// Reads like atoi within the width, stopping at the first character that is no digit: " 42x" gives
// 42, and a field without digits gives 0. Values outside int are clamped to INT_MAX or INT_MIN.
int ReadNumber(const char *text, int width) {
    width = CapWidth(width);
    // Read in place: a NUL ends the field, as it is neither white space, a
    // sign nor a digit. A digit (most fields start with one) is no space in
    // any locale, and is not looked up.
    auto is_digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    int i = 0;
    while (i < width && !is_digit(text[i]) && isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < width && (text[i] == '+' || text[i] == '-'))
        negative = (text[i++] == '-');
    long long value = 0;
    for (; i < width && is_digit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps a long run of digits from overflowing `value`. The limit is one
        // above INT_MAX so that 2147483648 after a minus sign still reads as INT_MIN exactly.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

void ReadText(char *out, const char *text, int width) {
    int n = 0;
    while (n < width && text[n] != '\0') {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
    TrimSpaces(out);
}

// Fills exactly `width` characters and adds no NUL. In a width of 4, 7 gives "0007", -7 gives
// "-007" and 12345 gives "1234": a number too long loses its last digits, not its first.
void WriteNumber(char *text, int value, int width) {
    width = CapWidth(width);
    if (width <= 0)
        return;
    // Most numbers are positive and fit: the digits go in from the right,
    // zeros before them.
    if (value >= 0) {
        unsigned rest = static_cast<unsigned>(value);
        for (int i = width - 1; i >= 0; --i) {
            text[i] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        // A rest above 0 means the number did not fit; the low digits just written are then
        // overwritten below with the leading ones.
        if (rest == 0)
            return;
    }
    // As "%0*d" formats: the sign first, then zeros up to the width, then
    // the digits; only the first `width` characters are kept.
    char decimal[12];
    const int n = FormatDecimal(decimal, value);
    const int sign = value < 0 ? 1 : 0;
    char formatted[kMaxWidth + 16];
    int length = 0;
    if (sign)
        formatted[length++] = '-';
    for (int pad = width - n; pad > 0; --pad)
        formatted[length++] = '0';
    memcpy(formatted + length, decimal + sign, static_cast<size_t>(n - sign));
    length += n - sign;
    memcpy(text, formatted, static_cast<size_t>(width < length ? width : length));
}

// Writes at most 11 characters, a sign and 10 digits, and returns their count. No NUL is added, so
// the caller must supply one or use the count.
int FormatDecimal(char *out, int value) {
    char digits[10];
    int n = 0;
    // Negated as unsigned, since -INT_MIN does not fit an int.
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (value < 0)
        out[length++] = '-';
    while (n > 0)
        out[length++] = digits[--n];
    return length;
}

void TrimLeading(char *text) {
    size_t spaces = 0;
    while (text[spaces] == ' ')
        ++spaces;
    // The ranges overlap, hence memmove; the extra byte brings the NUL along.
    if (spaces > 0)
        memmove(text, text + spaces, strlen(text + spaces) + 1);
}

void TrimTrailing(char *text) {
    for (size_t n = strlen(text); n > 0 && text[n - 1] == ' '; --n)
        text[n - 1] = '\0';
}

void TrimSpaces(char *text) {
    TrimLeading(text);
    TrimTrailing(text);
}

int MessageLength(const char *message, int length) {
    if (length <= 0)
        return 0;
    return static_cast<int>(strnlen(message, static_cast<size_t>(length)));
}

// Needs kHeaderSize readable bytes at `m`. The casts do not clamp: 200 read for an int8_t member
// becomes -56.
void ParseHeader(MsgHeader &out, const char *m) {
    out.MsgClass = static_cast<int8_t>(ReadField(m, kMsgClass));
    out.MsgCode = static_cast<int8_t>(ReadField(m, kMsgCode));
    out.MsgMode = static_cast<int8_t>(ReadField(m, kMsgMode));
    out.SerialNo = ReadField(m, kSerialNo);
    out.PacketNo = static_cast<int16_t>(ReadField(m, kPacketNo));
    out.PacketFlag = static_cast<int8_t>(ReadField(m, kPacketFlag));
    out.Spare1 = static_cast<int16_t>(ReadField(m, kSpare1));
    out.Spare2 = static_cast<int16_t>(ReadField(m, kSpare2));
    out.AuxNo = static_cast<int16_t>(ReadField(m, kAuxNo));
    ReadInto(out.MacAddr, m, kMacAddr);
    ReadInto(out.UserID, m, kUserID);
    ReadInto(out.UserPwd, m, kUserPwd);
    ReadInto(out.AuxText, m, kAuxText);
    ReadInto(out.FuncID, m, kFuncID);
    out.BodyLen = ReadField(m, kBodyLen);
    out.RetCode = ReadField(m, kRetCode);
    // AuxTail keeps its spaces.
    size_t tail = strnlen(m + kAuxTail.offset, static_cast<size_t>(kAuxTail.width));
    memcpy(out.AuxTail, m + kAuxTail.offset, tail);
    out.AuxTail[tail] = '\0';
    out.CheckSum = static_cast<uint8_t>(ReadField(m, kCheckSum));
}

// Writes exactly kHeaderSize bytes, with no NUL after them. CheckSum goes in as the struct holds
// it; nothing is computed here.
void BuildHeader(char *m, const MsgHeader &in) {
    memset(m, ' ', kHeaderSize);
    WriteField(m, kMsgClass, in.MsgClass);
    WriteField(m, kMsgCode, in.MsgCode);
    WriteField(m, kMsgMode, in.MsgMode);
    WriteField(m, kSerialNo, in.SerialNo);
    WriteField(m, kPacketNo, in.PacketNo);
    WriteField(m, kPacketFlag, in.PacketFlag);
    WriteField(m, kSpare1, in.Spare1);
    WriteField(m, kSpare2, in.Spare2);
    WriteField(m, kAuxNo, in.AuxNo);
    WriteText(m, kMacAddr, in.MacAddr);
    WriteText(m, kUserID, in.UserID);
    WriteText(m, kUserPwd, in.UserPwd);
    WriteText(m, kAuxText, in.AuxText);
    WriteText(m, kFuncID, in.FuncID);
    WriteField(m, kBodyLen, in.BodyLen);
    WriteField(m, kRetCode, in.RetCode);
    WriteText(m, kAuxTail, in.AuxTail);
    WriteField(m, kCheckSum, in.CheckSum);
}

// Gives 0 to 254: a byte sum of 1000 yields 235. The caller must make sure that BodyLen bytes
// really follow the header, as FeedFragment does before it verifies a fragment.
int ComputeChecksum(const char *message) {
    int body = ReadField(message, kBodyLen);
    if (body <= 0)
        return static_cast<int>(SumBytes(message, kCheckSum.offset) % 255);
    // The header up to its checksum field, then the body: added in one
    // pass over both, less the field, which lies between them.
    uint64_t sum = SumBytes(message, kHeaderSize + body);
    for (int i = kCheckSum.offset; i < kHeaderSize; ++i)
        sum -= static_cast<unsigned char>(message[i]);
    return static_cast<int>(sum % 255);
}

void StampChecksum(char *message) {
    WriteField(message, kCheckSum, ComputeChecksum(message));
}

// Compares numbers, not text, so the field's padding does not matter.
bool ChecksumMismatch(const char *message) {
    return ComputeChecksum(message) != ReadField(message, kCheckSum);
}

}  // namespace vrsqwire
