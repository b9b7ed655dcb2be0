#include "vrsqwire/byte_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vrsqwire {
namespace {

uint64_t PlainSum(const unsigned char *p, int length) {
    uint64_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum += p[i];
    return sum;
}

// Bytes that differ from one position to the next and include the high
// values, so a lane added twice, dropped or taken signed changes the sum.
std::vector<unsigned char> Pattern(size_t size) {
    std::vector<unsigned char> bytes(size);
    uint32_t x = 2463534242u;
    for (auto &b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x);
    }
    return bytes;
}

TEST(SumBytes, BodySizesOfTheWire) {
    // One SSE2 step, the sizes around an AVX2 block of four and around
    // where AVX2 takes over, a full fragment body and a large packet.
    const auto bytes = Pattern(100000);
    for (int length : {16, 127, 128, 255, 256, 3958, 100000})
        EXPECT_EQ(SumBytes(bytes.data(), length), PlainSum(bytes.data(), length))
            << "length " << length;
}

TEST(SumBytes, EveryLengthAtEveryAlignment) {
    const auto bytes = Pattern(64 + 600);
    for (int align = 0; align < 64; ++align) {
        const unsigned char *p = bytes.data() + align;
        for (int length = 0; length <= 300; ++length)
            ASSERT_EQ(SumBytes(p, length), PlainSum(p, length))
                << "alignment " << align << " length " << length;
        // Around each vector width and its multiples up to a block of four.
        for (int width : {16, 32, 64, 128, 256, 512})
            for (int length = width - 2; length <= width + 2; ++length)
                ASSERT_EQ(SumBytes(p, length), PlainSum(p, length))
                    << "alignment " << align << " length " << length;
    }
}

TEST(SumBytes, AllHighBytesAndNothing) {
    const std::vector<unsigned char> high(100000, 0xFF);
    EXPECT_EQ(SumBytes(high.data(), 100000), 255u * 100000u);
    EXPECT_EQ(SumBytes(high.data(), 0), 0u);
    EXPECT_EQ(SumBytes(high.data(), -5), 0u);
}

TEST(CopyAndSumBytes, CopiesExactlyTheBytesItSums) {
    // Source and target at every alignment against each other, lengths
    // through the block of four and its tail; the guard bytes around the
    // target must stay as they were.
    const auto bytes = Pattern(64 + 700);
    for (int align = 0; align < 64; ++align) {
        const unsigned char *p = bytes.data() + align;
        for (int length : {-1, 0, 1, 31, 127, 128, 129, 255, 256, 300, 640, 700}) {
            std::vector<unsigned char> target(length > 0 ? length + 2 * 64 : 128, 0xA5);
            unsigned char *to = target.data() + 64 - align % 7;
            ASSERT_EQ(CopyAndSumBytes(to, p, length), PlainSum(p, length))
                << "alignment " << align << " length " << length;
            const int copied = length > 0 ? length : 0;
            ASSERT_TRUE(std::equal(p, p + copied, to)) << "alignment " << align;
            const auto left_alone = [](unsigned char b) { return b == 0xA5; };
            ASSERT_TRUE(std::all_of(target.data(), to, left_alone));
            ASSERT_TRUE(std::all_of(to + copied, target.data() + target.size(), left_alone))
                << "alignment " << align << " length " << length;
        }
    }
    // A whole fragment body.
    std::vector<unsigned char> big = Pattern(3958), copy(3958);
    EXPECT_EQ(CopyAndSumBytes(copy.data(), big.data(), 3958), PlainSum(big.data(), 3958));
    EXPECT_EQ(copy, big);
}

}  // namespace
}  // namespace vrsqwire
