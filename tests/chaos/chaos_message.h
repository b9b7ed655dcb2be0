// The numbered messages of the fault test: a message id and a body that
// name the putter and the number, and a checksum over the body so that a
// message changed on its way is seen as such rather than as another one.
//
// Message id (24 bytes): "CHAOS", "p", the putter as 2 digits, "n", the
// number as 15 digits.
// Body: "chaos p=PP n=NNNNNNNNNNNNNNN len=LLLL|", LLLL filler bytes, then the
// first 16 hexadecimal digits of the SHA-256 of everything before them.
#ifndef CHAOS_MESSAGE_H
#define CHAOS_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace chaos {

constexpr size_t kIdLength = 24;

std::string MessageId(int putter, int64_t n);
std::string MessageBody(int putter, int64_t n);

enum class BodyState { Ok, Corrupt, Foreign };

// What a delivered body says: Ok with its putter and number; Corrupt when it
// reads as one of ours but its length or checksum is wrong (putter and
// number then as far as they could be read, else -1); Foreign otherwise.
BodyState ReadBody(const uint8_t *bytes, size_t n, int *putter, int64_t *number);

const char *BodyStateName(BodyState s);

}  // namespace chaos

#endif  // CHAOS_MESSAGE_H
