// The byte sum behind the message checksum: the bytes of an area taken
// unsigned and added up. It runs over every fragment sent and received, so
// it adds 16 or 32 bytes a step where the processor can (SSE2, AVX2 chosen
// at run time) and the bytes left over one at a time.
#ifndef VRSQWIRE_BYTE_SUM_H
#define VRSQWIRE_BYTE_SUM_H

#include <cstdint>

namespace vrsqwire {

// Sum of `length` bytes taken unsigned; 0 for a length of 0 or less.
uint64_t SumBytes(const void *data, int length);

// Copies `length` bytes from `from` to `to` (areas that do not overlap) and
// returns their sum, as SumBytes(from, length) would; nothing is copied for
// a length of 0 or less.
uint64_t CopyAndSumBytes(void *to, const void *from, int length);

}  // namespace vrsqwire

#endif  // VRSQWIRE_BYTE_SUM_H
