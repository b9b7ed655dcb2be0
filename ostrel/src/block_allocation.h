// The heap calls behind VRSQ_Recv's answer block: the standard library's
// malloc and realloc (the caller frees the block with free), behind one seam
// so that tests can make a chosen allocation fail.
#ifndef OSTREL_BLOCK_ALLOCATION_H
#define OSTREL_BLOCK_ALLOCATION_H

#include <cstddef>

namespace ostrel {

void *AllocateBlock(size_t size);
// As realloc: null on failure, the old block then still valid.
void *ResizeBlock(void *block, size_t size);

// Test hooks: the nth block allocation or resize from now (1 = the next)
// fails; or it and every later one. 0 clears it. Both restart the count of
// allocations and resizes that BlockAllocationCount gives.
void FailBlockAllocation(int nth);
void FailBlockAllocationsFrom(int nth);
int BlockAllocationCount();

}  // namespace ostrel

#endif  // OSTREL_BLOCK_ALLOCATION_H
