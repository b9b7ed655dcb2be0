// The 126-byte text header that begins every queue message, its in-memory
// record, and the message checksum. Shared by the client library and the
// simulated platform that answers it.
//
// Layout (offset width kind field), the body follows at offset 126:
//   0 2 n MsgClass   2 1 n MsgCode    3 1 n MsgMode    4 10 n SerialNo
//  14 6 n PacketNo  20 1 n PacketFlag 21 5 n Spare1   26  5 n Spare2
//  31 5 n AuxNo     36 12 t MacAddr   48 8 t UserID   56 12 t UserPwd
//  68 26 t AuxText  94 8 t FuncID    102 5 n BodyLen 107  6 n RetCode
// 113 10 t AuxTail 123 3 n CheckSum
// Numbers are decimal, zero-filled on the left; texts are left-aligned and
// space-filled. The checksum is the sum of bytes 0..122 and of the BodyLen
// body bytes, modulo 255.
//
// The codec validates nothing: it reads what the bytes say, as atoi would,
// and cuts what does not fit. ComputeChecksum reads BodyLen bytes behind the
// header, so the caller makes sure the message holds them.
#ifndef VRSQWIRE_MSG_HEADER_H
#define VRSQWIRE_MSG_HEADER_H

#include <cstdint>

namespace vrsqwire {

constexpr int kHeaderSize = 126;

// Field offsets and widths.
struct HeaderField {
    int offset;
    int width;
};
constexpr HeaderField kMsgClass{0, 2};
constexpr HeaderField kMsgCode{2, 1};
constexpr HeaderField kMsgMode{3, 1};
constexpr HeaderField kSerialNo{4, 10};
constexpr HeaderField kPacketNo{14, 6};
constexpr HeaderField kPacketFlag{20, 1};
constexpr HeaderField kSpare1{21, 5};
constexpr HeaderField kSpare2{26, 5};
constexpr HeaderField kAuxNo{31, 5};
constexpr HeaderField kMacAddr{36, 12};
constexpr HeaderField kUserID{48, 8};
constexpr HeaderField kUserPwd{56, 12};
constexpr HeaderField kAuxText{68, 26};
constexpr HeaderField kFuncID{94, 8};
constexpr HeaderField kBodyLen{102, 5};
constexpr HeaderField kRetCode{107, 6};
constexpr HeaderField kAuxTail{113, 10};
constexpr HeaderField kCheckSum{123, 3};
static_assert(kCheckSum.offset + kCheckSum.width == kHeaderSize, "header fields cover 126 bytes");

// PacketFlag bits.
constexpr int kFlagLast = 1;        // last fragment of the message
constexpr int kFlagEndOfGroup = 2;  // end of a group of fragments
constexpr int kFlagBits = kFlagLast | kFlagEndOfGroup;

struct MsgHeader {
    int8_t MsgClass;
    int8_t MsgCode;
    int8_t MsgMode;
    int32_t SerialNo;
    int16_t PacketNo;
    int8_t PacketFlag;
    int16_t Spare1;
    int16_t Spare2;
    int16_t AuxNo;
    char MacAddr[13];
    char UserID[9];
    char UserPwd[13];
    char AuxText[27];
    char FuncID[9];
    int32_t BodyLen;
    int32_t RetCode;
    char AuxTail[11];
    uint8_t CheckSum;
};

// The number in a field of `width` characters (capped at 31), read up to a
// NUL as atoi reads it: leading white space, an optional sign, digits up to
// the first other character; no digits read 0. Values beyond the int range
// clamp to it.
int ReadNumber(const char *text, int width);

// The text in a field: at most `width` characters up to a NUL, then spaces
// removed at both ends. `out` holds at least width + 1 bytes.
void ReadText(char *out, const char *text, int width);

// `value` formatted with "%0*d" at `width` (capped at 31); the first `width`
// characters go into the field, so a value too wide keeps its leading digits.
void WriteNumber(char *text, int value, int width);

// `value` as "%d" writes it (a minus sign, then the digits; no NUL) into
// `out`, which holds at least 11 bytes; returns the number of characters.
int FormatDecimal(char *out, int value);

// Removes leading, then trailing spaces (only code 32) in place.
void TrimLeading(char *text);
void TrimTrailing(char *text);
void TrimSpaces(char *text);

// A message is text: its first NUL byte within `length` ends it. The
// length of the message that `length` bytes at `message` hold (0 for a
// negative length).
int MessageLength(const char *message, int length);

// Reads the 126 header bytes of `message`.
void ParseHeader(MsgHeader &out, const char *message);

// Writes the 126 header bytes, the CheckSum field from the record.
void BuildHeader(char *message, const MsgHeader &in);

// Sum of header bytes 0..122 and of the BodyLen body bytes, modulo 255.
int ComputeChecksum(const char *message);

// Writes ComputeChecksum into the CheckSum field.
void StampChecksum(char *message);

// True when the stored checksum differs from the computed one.
bool ChecksumMismatch(const char *message);

}  // namespace vrsqwire

#endif  // VRSQWIRE_MSG_HEADER_H
