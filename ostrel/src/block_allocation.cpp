/*
 * Wraps malloc and realloc behind a shared countdown: each call is counted first, and the one that
 * finds the countdown at 1 returns null without touching the heap.
 */
#include "block_allocation.h"

#include <atomic>
#include <cstdlib>

namespace ostrel {
namespace {

std::atomic<int> g_fail_in{0};
std::atomic<bool> g_fail_later{false};  // the failing one and every later one fail
std::atomic<int> g_count{0};

bool ScriptedFailure() {
    ++g_count;
    int n = g_fail_in.load();
    if (n <= 0)
        return false;
    // From 3 the calls see 3, 2, 1. A single failure then drops to 0 and disarms; with
    // g_fail_later the value stays at 1.
    if (n > 1 || !g_fail_later)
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
    g_fail_later = false;
    g_fail_in = nth;
    g_count = 0;
}

void FailBlockAllocationsFrom(int nth) {
    g_fail_later = true;
    g_fail_in = nth;
    g_count = 0;
}

int BlockAllocationCount() {
    return g_count;
}

}  // namespace ostrel
