/*
 * Writes and reads length-prefixed packets; both directions put the low byte of the length first.
 */
#include "vrsqwire/answer_block.h"

namespace vrsqwire {

void WriteAnswerLength(char *at, int32_t n) {
    uint32_t v = static_cast<uint32_t>(n);
    for (int i = 0; i < kAnswerLengthSize; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::vector<std::string> AnswerBlockPackets(const char *block, int length) {
    std::vector<std::string> out;
    int at = 0;
    while (at + kAnswerLengthSize <= length) {
        uint32_t n = 0;
        for (int i = kAnswerLengthSize - 1; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(block[at + i]);
        // Compared as unsigned, a negative length counts as huge. A packet cut short ends the
        // loop, and those before it are kept.
        if (n > static_cast<uint32_t>(length - at - kAnswerLengthSize))
            break;
        out.emplace_back(block + at + kAnswerLengthSize, n);
        at += kAnswerLengthSize + static_cast<int>(n);
    }
    return out;
}

}  // namespace vrsqwire
