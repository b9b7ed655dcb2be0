#include "txmm_jiami.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "melvarin.h"

namespace melvarin {
namespace {

std::string Code(const char *first, const char *second) {
    char out[MELVARIN_CODE_SIZE];
    memset(out, '*', sizeof out);
    EXPECT_EQ(TxmmJiami(first, second, out), out);
    return std::string(out, strnlen(out, sizeof out));
}

// Worked by hand with the suffix "XQ", the pad "Kp3Vx8Rm2Q" and the seeds
// 5A C3 (position 0: 5A^C3 = 99) and 1E 84 (position 1: 1E^84 = 9A).
//
// "", "": S = 58 51 00.., T = the reversed pad "Q2mR8xV3pK" = 51 32 6D 52 38 78 56 33 70 4B.
//   v = 58^51^99=90, 51^32^9A=F9, 6D^32^51=0E, 52^6D^32=0D, 38^52^6D=07,
//       78^38^52=12, 56^78^38=16, 33^56^78=1D, 70^33^56=15, 4B^70^33=08
//   rows 90F9 0E0D 0712 161D 1508; columns (5 bits, rows 0..4):
//   10000 00000 00000 10011 | 01000 01111 01110 00101 |
//   10000 10000 10000 10110 | 11011 01010 00100 11010
//   nibbles 8 0 0 1 3 4 3 13 12 5 8 4 2 1 6 13 10 8 9 10 = IAABDEDNMFIECBGNKIJK
//
// "alice2024", "s3cretPass!": S = "alicalice2" = 61 6C 69 63 61 6C 69 63 65 32,
//   T = "s3cretPass" = 73 33 63 72 65 74 50 61 73 73.
//   v = 61^73^99=8B, 6C^33^9A=C5, 69^63^33^73=4A, 63^72^63^33=41, 61^65^72^63=15,
//       6C^74^65^72=0F, 69^50^74^65=28, 63^61^50^74=26, 65^73^61^50=27, 32^73^73^61=53
//   rows 8BC5 4A41 150F 2826 2753; columns:
//   10000 01000 00011 00100 | 11010 00101 11001 10101 |
//   10000 11001 00010 00001 | 00100 10110 00111 11101
//   nibbles 8 2 0 6 4 13 1 7 3 5 8 6 4 4 1 2 5 8 15 13 = ICAGENBHDFIGEEBCFIPN
//
// "ab", "xyz": S = "ababXQ" = 61 62 61 62 58 51 00 00 00 00,
//   T = pad[6..0] "R8xV3pK" + "xyz" = 52 38 78 56 33 70 4B 78 79 7A.
//   v = 61^52^99=AA, 62^38^9A=C0, 61^78^38^52=73, 62^56^78^38=74, 58^33^56^78=45,
//       51^70^33^56=44, 4B^70^33=08, 78^4B^70=43, 79^78^4B=4A, 7A^79^78=7B
//   rows AAC0 7374 4544 0843 4A7B; columns:
//   10000 01101 11000 01000 | 10011 00100 11001 01100 |
//   10000 11111 01001 01001 | 00001 01100 00011 00011
//   nibbles 8 3 7 0 8 9 9 3 2 12 8 7 13 2 9 0 11 0 6 3 = IDHAIJJDCMIHNCJALAGD
TEST(MelvarinTxmmJiamiTest, CodesWorkedByHand) {
    struct Case {
        const char *first;
        const char *second;
        const char *code;
    } cases[] = {
        {"", "", "IAABDEDNMFIECBGNKIJK"},
        {"alice2024", "s3cretPass!", "ICAGENBHDFIGEEBCFIPN"},
        {"ab", "xyz", "IDHAIJJDCMIHNCJALAGD"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Code(c.first, c.second), c.code) << c.first << " / " << c.second;
    }
}

TEST(MelvarinTxmmJiamiTest, EveryCodeIsTwentyLettersAToP) {
    const char *texts[] = {"",
                           "a",
                           "ab",
                           "abc",
                           "abcd",
                           "abcde",
                           "abcdef",
                           "0123456789abcdef",
                           "\x80\xff\x01\x7f",
                           "\xd3\xc3\xbb\xa7"};
    for (const char *first : texts) {
        for (const char *second : texts) {
            std::string code = Code(first, second);
            ASSERT_EQ(code.size(), 20u);
            for (char ch : code) {
                EXPECT_TRUE(ch >= 'A' && ch <= 'P') << code;
            }
        }
    }
}

TEST(MelvarinTxmmJiamiTest, OnlyTheLeadingCharactersCount) {
    // The first text counts by its first six characters, the second by its first ten.
    EXPECT_EQ(Code("alice2", "pw"), Code("alice2024", "pw"));
    EXPECT_EQ(Code("alice2", "pw"), Code("alice2-other", "pw"));
    EXPECT_NE(Code("alice2", "pw"), Code("alice3", "pw"));
    EXPECT_EQ(Code("u", "s3cretPass"), Code("u", "s3cretPass!"));
    EXPECT_EQ(Code("u", "s3cretPass"), Code("u", "s3cretPassWORD"));
    EXPECT_NE(Code("u", "s3cretPass"), Code("u", "s3cretPasz"));
}

TEST(MelvarinTxmmJiamiTest, EmptySecondTextIsTheReversedPad) {
    for (const char *first : {"", "ab", "alice2024"}) {
        EXPECT_EQ(Code(first, ""), Code(first, "Q2mR8xV3pK")) << first;
    }
    // A short second text takes only the tail of the reversed pad in front.
    EXPECT_EQ(Code("u", "xyz"), Code("u", "R8xV3pKxyz"));
}

// A first text of one, two or three characters is repeated once before the
// suffix, and the rest of S is zero. With T = "R8xV3pKxyz" as above, the
// T-terms of v are CB A2 12 16 1D 15 08 43 4A 7B (v of "ab" XOR its S).
//
// "a": S = 61 61 58 51 00.., v = AA C3 4A 47 1D 15 08 43 4A 7B; columns:
//   10000 01001 10000 00100 | 11111 00100 11001 00100 |
//   10000 11011 00001 00101 | 00001 01100 11011 11111 = ICGAEPJDCEIGMCFALDHP
// "abc": S = 61 62 63 61 62 63 58 51 00 00, v = AA C0 71 77 7F 76 50 12 4A 7B; columns:
//   10000 01111 11100 01110 | 10101 00100 10101 01100 |
//   10000 11101 01101 01111 | 00001 01100 01111 01001 = IDPIOKJCKMIHFKPALBOJ
TEST(MelvarinTxmmJiamiTest, ShortFirstTextIsRepeatedBeforeTheSuffix) {
    EXPECT_EQ(Code("a", "xyz"), "ICGAEPJDCEIGMCFALDHP");
    EXPECT_EQ(Code("ab", "xyz"), "IDHAIJJDCMIHNCJALAGD");
    EXPECT_EQ(Code("abc", "xyz"), "IDPIOKJCKMIHFKPALBOJ");
}

TEST(MelvarinTxmmJiamiTest, NullArgumentsAreRefused) {
    char out[MELVARIN_CODE_SIZE] = "unchanged";
    EXPECT_EQ(TxmmJiami("a", "b", nullptr), nullptr);
    EXPECT_EQ(TxmmJiami(nullptr, "b", out), nullptr);
    EXPECT_STREQ(out, "");
    strcpy(out, "unchanged");
    EXPECT_EQ(TxmmJiami("a", nullptr, out), nullptr);
    EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace melvarin
