#include "vrsqwire/answer_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vrsqwire {
namespace {

std::string Block(const std::vector<std::string> &packets) {
    std::string block;
    for (const std::string &p : packets) {
        char length[kAnswerLengthSize];
        WriteAnswerLength(length, static_cast<int32_t>(p.size()));
        block.append(length, kAnswerLengthSize);
        block += p;
    }
    return block;
}

TEST(AnswerBlock, LengthIsLittleEndian) {
    char at[kAnswerLengthSize];
    WriteAnswerLength(at, 0x00017C2E);
    EXPECT_EQ(std::string(at, 4), std::string("\x2E\x7C\x01\x00", 4));
}

TEST(AnswerBlock, PacketsReadBackInOrder) {
    const std::vector<std::string> packets = {std::string(300, 'a'), "", std::string(32000, 'c')};
    const std::string block = Block(packets);
    EXPECT_EQ(AnswerBlockPackets(block.data(), static_cast<int>(block.size())), packets);
}

TEST(AnswerBlock, DamagedEndStopsTheList) {
    const std::string block = Block({"one", "two"});
    struct Case {
        int length;
        size_t packets;
    } cases[] = {
        {0, 0},
        {3, 0},                                   // not even a length
        {6, 0},                                   // the first packet runs past the end
        {7, 1},                                   // exactly the first
        {10, 1},                                  // the second length is cut
        {static_cast<int>(block.size()) - 1, 1},  // the second packet is cut
    };
    for (const Case &c : cases)
        EXPECT_EQ(AnswerBlockPackets(block.data(), c.length).size(), c.packets) << c.length;
    std::string huge = block;
    huge[7] = '\xFF';  // the second length says more than 4 GiB
    huge[10] = '\xFF';
    EXPECT_EQ(AnswerBlockPackets(huge.data(), static_cast<int>(huge.size())).size(), 1u);
}

}  // namespace
}  // namespace vrsqwire
