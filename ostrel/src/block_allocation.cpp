#include "block_allocation.h"

#include <atomic>
#include <cstdlib>

namespace ostrel {
namespace {

std::atomic<int> g_fail_in{0};

bool ScriptedFailure() {
    int n = g_fail_in.load();
    if (n <= 0)
        return false;
    g_fail_in = n - 1;
    return n == 1;
}

}  // namespace

void *AllocateBlock(size_t size) {
    return ScriptedFailure() ? nullptr : malloc(size);
}

void *ResizeBlock(void *block, size_t size) {
    return ScriptedFailure() ? nullptr : realloc(block, size);
}

void FailBlockAllocation(int nth) {
    g_fail_in = nth;
}

}  // namespace ostrel
