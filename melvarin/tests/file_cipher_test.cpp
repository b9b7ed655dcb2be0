/*
 * Pins EncipherBlock to precomputed bytes, and shows that DecipherBlock undoes it in place on the
 * same buffer.
 */
#include "file_cipher.h"

#include <gtest/gtest.h>

#include <cstring>

namespace melvarin {
namespace {

// c = swap(p) ^ key character; the key "80314572" is 38 30 33 31 34 35 37 32.
TEST(MelvarinFileCipherTest, EnciphersPositionByPositionWithTheKeyRepeated) {
    unsigned char block[9] = {0x00, 0x12, 0xab, 0xff, 0x00, 0x00, 0x00, 0x00, 0x5a};
    // The second byte 12 swaps to 21, and 21 ^ 30 = 11. The ninth meets the first key character
    // again: 5a swaps to a5, and a5 ^ 38 = 9d.
    const unsigned char enciphered[9] = {0x38, 0x11, 0x89, 0xce, 0x34, 0x35, 0x37, 0x32, 0x9d};
    EncipherBlock(block, sizeof block, "80314572", 8);
    EXPECT_EQ(memcmp(block, enciphered, sizeof block), 0);
    DecipherBlock(block, sizeof block, "80314572", 8);
    const unsigned char plain[9] = {0x00, 0x12, 0xab, 0xff, 0x00, 0x00, 0x00, 0x00, 0x5a};
    EXPECT_EQ(memcmp(block, plain, sizeof block), 0);
}

TEST(MelvarinFileCipherTest, OneDigitKey) {
    unsigned char block[2] = {0x10, 0x37};
    EncipherBlock(block, sizeof block, "7", 1);
    EXPECT_EQ(block[0], 0x36);  // 01 ^ 37
    EXPECT_EQ(block[1], 0x44);  // 73 ^ 37
}

}  // namespace
}  // namespace melvarin
