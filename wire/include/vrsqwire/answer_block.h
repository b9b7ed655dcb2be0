// The block in which the wrapper hands over a whole answer: its packets one
// after another, each led by its length.
//   offset 0  4 bytes  n, little-endian, unsigned
//          4  n bytes  the packet (a 126-byte header and its bodies)
//   then the next length, and so on to the end of the block.
#ifndef VRSQWIRE_ANSWER_BLOCK_H
#define VRSQWIRE_ANSWER_BLOCK_H

#include <cstdint>
#include <string>
#include <vector>

namespace vrsqwire {

constexpr int kAnswerLengthSize = 4;

// Writes the 4-byte length `n` at `at`.
void WriteAnswerLength(char *at, int32_t n);

// The packets of a block of `length` bytes. A length that runs past the
// block ends the list, as do fewer than 4 bytes left.
std::vector<std::string> AnswerBlockPackets(const char *block, int length);

}  // namespace vrsqwire

#endif  // VRSQWIRE_ANSWER_BLOCK_H
