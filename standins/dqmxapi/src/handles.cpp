/*
 * Hands out positive 32-bit handles in rising order from one atomic counter starting at 1.
 */
#include "handles.h"

#include <atomic>

namespace dqmx {

namespace {
std::atomic<int64_t> g_next_handle{1};
}

bool NewHandle(int32_t *handle) {
    int64_t h = g_next_handle.fetch_add(1);
    if (h > INT32_MAX)
        return false;
    *handle = static_cast<int32_t>(h);
    return true;
}

}  // namespace dqmx
