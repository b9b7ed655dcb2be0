// Every heap block the library owns (the receive buffer, request messages)
// goes through these two functions, so that tests can make the nth
// allocation fail and reach each "cannot allocate" result.
#ifndef VRSQLINK_ALLOCATION_H
#define VRSQLINK_ALLOCATION_H

#include <cstddef>

namespace vrsq {

// A block of `size` bytes, or null when it cannot be had.
void *AllocateBytes(size_t size);
// A block of `size` zero bytes, or null.
void *AllocateZeroed(size_t size);
void ReleaseBytes(void *block);

}  // namespace vrsq

#endif  // VRSQLINK_ALLOCATION_H
