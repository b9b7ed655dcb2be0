/*
 * Recycles byte vectors through one process-wide stack under a mutex: the buffer given back last
 * is taken first, still with its capacity.
 */
#include "buffer_pool.h"

#include <mutex>
#include <utility>

namespace dqmx {
namespace {

struct Pool {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> buffers;
};

Pool &ThePool() {
    static Pool *pool = new Pool;  // never destroyed: usable until the process ends
    return *pool;
}

}  // namespace

std::vector<uint8_t> TakeBuffer() {
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.buffers.empty())
        return {};
    std::vector<uint8_t> buffer = std::move(pool.buffers.back());
    pool.buffers.pop_back();
    return buffer;
}

void GiveBackBuffer(std::vector<uint8_t> &&buffer) {
    if (buffer.capacity() == 0 || buffer.capacity() > kPooledCapacity)
        return;
    // Taking over the storage and clearing it happen before the lock, so the mutex is held only
    // for the list itself.
    std::vector<uint8_t> kept = std::move(buffer);
    kept.clear();
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.buffers.size() >= kPooledBuffers)
        return;  // `kept` is freed on the way out, after the unlock
    // Reserving the full count once means the push_back below never has to reallocate.
    try {
        if (pool.buffers.capacity() == 0)
            pool.buffers.reserve(kPooledBuffers);
    } catch (...) {
        return;
    }
    pool.buffers.push_back(std::move(kept));
}

}  // namespace dqmx
