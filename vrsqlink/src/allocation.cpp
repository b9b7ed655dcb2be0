/*
 * Wraps the C heap and counts allocations so that chosen ones can be made to return null. The
 * counter and the scripted failures are shared by the whole process under one mutex, and counting
 * starts once a script or a reset has switched it on.
 */
#include "allocation.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

#include "allocation_testing.h"

namespace vrsq {
namespace {

std::mutex g_mutex;
std::set<int> g_failures;  // allocation numbers that fail
int g_fail_from = 0;       // this number and every later one fail; 0: none
std::atomic<bool> g_scripted{false};
int g_count = 0;

bool ScriptedFailure() {
    if (!g_scripted.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_count;
    // Erasing the number makes a scripted failure strike once; the g_fail_from test holds until
    // the reset.
    return g_failures.erase(g_count) > 0 || (g_fail_from > 0 && g_count >= g_fail_from);
}

}  // namespace

void *AllocateBytes(size_t size) {
    if (ScriptedFailure())
        return nullptr;
    // malloc(0) may return null, which a caller would take for a failure.
    return malloc(size == 0 ? 1 : size);
}

void *AllocateZeroed(size_t size) {
    if (ScriptedFailure())
        return nullptr;
    return calloc(size == 0 ? 1 : size, 1);
}

void ReleaseBytes(void *block) {
    free(block);
}

void FailAllocation(int nth) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The count rises before it is compared: with 4 allocations made, nth 1 stores 5, the very
    // next one.
    g_failures.insert(g_count + nth);
    g_scripted = true;
}

void FailAllocationsFrom(int nth) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fail_from = g_count + nth;
    g_scripted = true;
}

void ResetAllocationFailures() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failures.clear();
    g_fail_from = 0;
    g_count = 0;
    g_scripted = true;  // keep counting, so tests can read AllocationCount
}

int AllocationCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_count;
}

}  // namespace vrsq
