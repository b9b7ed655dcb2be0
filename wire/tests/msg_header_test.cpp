/*
 * Pins down the 126-character text header: how numbers and texts are written into fixed columns
 * and read back, and how the checksum in columns 123 to 125 is formed. The checksum tests build a
 * header, append a body, stamp the result and then compute again over changed copies. BodyLen must
 * be set before stamping, because it decides how far the sum reaches. The expected values are
 * literal text, so a shifted column shows up at once.
 */
#include "vrsqwire/msg_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vrsqwire/fragments.h"

namespace vrsqwire {
namespace {

MsgHeader ZeroHeader() {
    MsgHeader h;
    memset(&h, 0, sizeof h);
    return h;
}

std::string Built(const MsgHeader &h) {
    // The array has room for the header and no terminator, so the length is passed on explicitly.
    char m[kHeaderSize];
    BuildHeader(m, h);
    return std::string(m, kHeaderSize);
}

// The header of a record with every number 0 and every text empty.
const std::string kZeroHeaderText =
    "00"
    "0"
    "0"
    "0000000000"
    "000000"
    "0"
    "00000"
    "00000"
    "00000"
    "            "
    "        "
    "            "
    "                          "
    "        "
    "00000"
    "000000"
    "          "
    "000";

TEST(BuildHeader, ZeroRecordGivesZerosAndSpaces) {
    EXPECT_EQ(Built(ZeroHeader()), kZeroHeaderText);
}

TEST(Checksum, WorkedExamples) {
    struct Case {
        const char *name;
        int body_len;
        std::string body;
        const char *stamped;
    } cases[] = {
        {"no body", 0, "", "098"},
        {"abc", 3, "abc", "140"},
        {"sum exactly 255 times 19", 1, std::string(1, static_cast<char>(156)), "000"},
        {"sum 254 modulo 255", 1, std::string(1, static_cast<char>(155)), "254"},
    };
    // The zero header sums to 47 zeros of 48 and 76 spaces of 32, which is 4688, and 4688 modulo
    // 255 is 98. For "abc" the BodyLen digit adds 3 and the body 294, giving 4985 and the
    // remainder 140. The checksum columns themselves are left out.
    for (const Case &c : cases) {
        MsgHeader h = ZeroHeader();
        h.BodyLen = c.body_len;
        std::string m = Built(h) + c.body;
        StampChecksum(&m[0]);
        EXPECT_EQ(m.substr(123, 3), c.stamped) << c.name;
        EXPECT_FALSE(ChecksumMismatch(m.data())) << c.name;
    }
}

TEST(Checksum, CoversHeaderAndBodyOnly) {
    MsgHeader h = ZeroHeader();
    h.BodyLen = 3;
    std::string m = Built(h) + "abc" + "zz";  // two bytes beyond BodyLen
    StampChecksum(&m[0]);
    ASSERT_EQ(m.substr(123, 3), "140");

    for (size_t i = 0; i < m.size(); ++i) {
        if (i >= 102 && i < 107)
            continue;  // BodyLen itself moves the body's end
        std::string changed = m;
        // Adding 1 to a counted byte moves the sum by 1 and so must change the remainder; a result
        // still at 140 means that the byte is not covered.
        changed[i] = static_cast<char>(changed[i] + 1);
        bool counted = i < 123 || (i >= 126 && i < 129);
        EXPECT_EQ(ComputeChecksum(changed.data()) != 140, counted) << "byte " << i;
    }
}

TEST(Checksum, FullFragmentAtEveryAlignmentIsThePlainSum) {
    // The widest body, high bytes included, a checksum field holding
    // something else, and the message at each offset from a 32-byte start.
    MsgHeader h = ZeroHeader();
    h.BodyLen = kFragmentBodyMax;
    std::string body(kFragmentBodyMax, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 + 200);
    std::string m = Built(h) + body;
    m.replace(123, 3, "999");
    uint64_t plain = 0;
    for (size_t i = 0; i < m.size(); ++i)
        if (i < 123 || i >= 126)
            plain += static_cast<unsigned char>(m[i]);
    std::vector<char> room(m.size() + 64);
    for (int align = 0; align < 32; ++align) {
        // The bracket moves 1 to 32 bytes on to a 32-byte boundary, a full 32 if the data already
        // starts on one. With align at most 31 the message starts no more than 63 bytes in, which
        // the 64 spare bytes cover.
        char *at = room.data() + (32 - reinterpret_cast<uintptr_t>(room.data()) % 32) + align;
        memcpy(at, m.data(), m.size());
        EXPECT_EQ(ComputeChecksum(at), static_cast<int>(plain % 255)) << "alignment " << align;
    }
}

TEST(Checksum, ChangeByMultipleOf255IsInvisible) {
    MsgHeader h = ZeroHeader();
    h.BodyLen = 1;
    std::string m = Built(h) + std::string(1, '\0');
    StampChecksum(&m[0]);
    // Going from 0 to 255 adds exactly 255 to the sum, so the remainder stays equal to the stamped
    // one.
    m[126] = static_cast<char>(255);
    EXPECT_FALSE(ChecksumMismatch(m.data()));
}

TEST(ReadNumber, ReadsLikeAtoi) {
    struct Case {
        const char *text;
        int width;
        int want;
    } cases[] = {
        {"   ", 3, 0},
        {" 7 ", 3, 7},
        {"  12", 4, 12},
        {"12ab", 4, 12},
        {"ab12", 4, 0},
        {"-5", 2, -5},
        {"+5", 2, 5},
        {"0099", 4, 99},
        {"12345", 3, 123},
        {"12\0"
         "99",
         5, 12},
        {"\t42", 3, 42},
        {"-", 1, 0},
        {"99999999999", 11, 2147483647},
        {"-99999999999", 12, -2147483647 - 1},
        {"1234567890123456789012345678901234", 34, 2147483647},
    };
    // The width limits the read even where more digits follow, so "12345" in 3 columns gives 123.
    // Values beyond 32 bits stop at the nearest int limit instead of wrapping, and text without
    // leading digits gives 0.
    for (const Case &c : cases)
        EXPECT_EQ(ReadNumber(c.text, c.width), c.want) << c.text;
}

TEST(ReadNumber, WidthCappedAt31) {
    std::string text = std::string(31, '0') + "7";  // the 7 is the 32nd character
    EXPECT_EQ(ReadNumber(text.c_str(), 40), 0);
}

TEST(WriteNumber, ZeroFilledAndCutToLeadingCharacters) {
    struct Case {
        int value;
        int width;
        const char *want;
    } cases[] = {
        {7, 3, "007"},
        {123456, 5, "12345"},
        {-1, 6, "-00001"},
        {-5, 3, "-05"},
        {-25536, 6, "-25536"},
        {0, 1, "0"},
        {2147483647, 10, "2147483647"},
    };
    // The sign takes one of the columns, so -1 in 6 becomes "-00001". A number that is too wide
    // loses its last digits, not its first: 123456 in 5 becomes "12345", which reads back as
    // another value.
    for (const Case &c : cases) {
        char field[16];
        memset(field, '#', sizeof field);
        WriteNumber(field, c.value, c.width);
        EXPECT_EQ(std::string(field, c.width), c.want) << c.value;
        EXPECT_EQ(field[c.width], '#') << "nothing written past the field";
    }
}

TEST(ReadText, TrimsOnlySpaces) {
    struct Case {
        const char *text;
        int width;
        const char *want;
    } cases[] = {
        {"  AB    ", 8, "AB"},   {"        ", 8, ""},           {"A B ", 4, "A B"},
        {"\tAB\t", 4, "\tAB\t"}, {"ABCDEFGHIJ", 8, "ABCDEFGH"}, {"AB\0CD", 5, "AB"},
    };
    // The text ends at the width or at a zero byte, whichever comes first, and only then loses its
    // outer spaces; tabs and inner spaces stay.
    for (const Case &c : cases) {
        char out[16];
        ReadText(out, c.text, c.width);
        EXPECT_STREQ(out, c.want) << c.text;
    }
}

TEST(TrimSpaces, InPlace) {
    char a[] = "   x y  ";
    TrimSpaces(a);
    EXPECT_STREQ(a, "x y");
    char b[] = "    ";
    TrimSpaces(b);
    EXPECT_STREQ(b, "");
    char c[] = "";
    TrimSpaces(c);
    EXPECT_STREQ(c, "");
}

// A header as a client fills it, every field distinct.
const std::string kSampleHeader =
    "01"
    "0"
    "8"
    "0000004711"
    "040000"
    "3"
    "00001"
    "  12 "
    "00009"
    "001A2B3C4D5E"
    "  AB    "
    "PASSWORD1234"
    " AUX TEXT                 "
    "FUNC0001"
    "00003"
    "-00042"
    "AB        "
    "123";

TEST(ParseHeader, ReadsEveryField) {
    ASSERT_EQ(kSampleHeader.size(), 126u);
    MsgHeader h;
    ParseHeader(h, kSampleHeader.c_str());
    EXPECT_EQ(h.MsgClass, 1);
    EXPECT_EQ(h.MsgCode, 0);
    EXPECT_EQ(h.MsgMode, 8);
    EXPECT_EQ(h.SerialNo, 4711);
    EXPECT_EQ(h.PacketNo, -25536);  // 40000 kept in 16 bits
    EXPECT_EQ(h.PacketFlag, 3);
    EXPECT_EQ(h.Spare1, 1);
    EXPECT_EQ(h.Spare2, 12);
    EXPECT_EQ(h.AuxNo, 9);
    EXPECT_STREQ(h.MacAddr, "001A2B3C4D5E");
    EXPECT_STREQ(h.UserID, "AB");
    EXPECT_STREQ(h.UserPwd, "PASSWORD1234");
    EXPECT_STREQ(h.AuxText, "AUX TEXT");
    EXPECT_STREQ(h.FuncID, "FUNC0001");
    EXPECT_EQ(h.BodyLen, 3);
    EXPECT_EQ(h.RetCode, -42);
    EXPECT_STREQ(h.AuxTail, "AB        ");  // trailing spaces kept
    EXPECT_EQ(h.CheckSum, 123);
}

TEST(ParseHeader, BuildAgainNormalisesFields) {
    MsgHeader h;
    ParseHeader(h, kSampleHeader.c_str());
    // Numbers come back zero-filled and trimmed texts move to the left of their columns. The 123
    // at the end is copied from the record, not computed, so a rebuilt header needs a new stamp.
    EXPECT_EQ(Built(h),
              "01"
              "0"
              "8"
              "0000004711"
              "-25536"
              "3"
              "00001"
              "00012"
              "00009"
              "001A2B3C4D5E"
              "AB      "
              "PASSWORD1234"
              "AUX TEXT                  "
              "FUNC0001"
              "00003"
              "-00042"
              "AB        "
              "123");
}

TEST(BuildHeader, CutsLongTextsAndWidensSigned) {
    MsgHeader h = ZeroHeader();
    strcpy(h.UserID, "ABCDEFGH");
    strcpy(h.FuncID, "F1");
    h.MsgClass = -1;
    h.CheckSum = 255;
    // Eight characters fill the UserID columns completely, with no terminator in the record, while
    // shorter texts are filled up with spaces. 255 is written as given, although a remainder
    // modulo 255 never exceeds 254.
    std::string m = Built(h);
    EXPECT_EQ(m.substr(48, 8), "ABCDEFGH");
    EXPECT_EQ(m.substr(94, 8), "F1      ");
    EXPECT_EQ(m.substr(0, 2), "-1");
    EXPECT_EQ(m.substr(123, 3), "255");
}

}  // namespace
}  // namespace vrsqwire
