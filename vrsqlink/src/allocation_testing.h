// Test hook: scripted allocation failures for the library's own blocks.
#ifndef VRSQLINK_ALLOCATION_TESTING_H
#define VRSQLINK_ALLOCATION_TESTING_H

namespace vrsq {

// Makes the nth allocation from now (1 = the next one) return null.
// Several may be scripted at once.
void FailAllocation(int nth);
// Makes the nth allocation from now and every one after it return null,
// until the next reset.
void FailAllocationsFrom(int nth);
// Forgets scripted failures and restarts the count.
void ResetAllocationFailures();
// Allocations made since the last reset.
int AllocationCount();

}  // namespace vrsq

#endif  // VRSQLINK_ALLOCATION_TESTING_H
