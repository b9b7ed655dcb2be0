// Message buffers kept for reuse. A queue in steady use gives back, with
// each message got, the buffer a later put fills, so that neither allocates.
// At most kPooledBuffers buffers of at most kPooledCapacity bytes each are
// kept (a fragment of the client's messages is about 4 KiB, so a message of
// 1 MiB in flight fits); larger or surplus ones are freed. Thread-safe.
#ifndef DQMXAPI_BUFFER_POOL_H
#define DQMXAPI_BUFFER_POOL_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dqmx {

constexpr size_t kPooledBuffers = 512;
constexpr size_t kPooledCapacity = 8192;

// An empty buffer, with the capacity of one given back when there is one.
std::vector<uint8_t> TakeBuffer();

// Keeps `buffer` for a later TakeBuffer, or frees it.
void GiveBackBuffer(std::vector<uint8_t> &&buffer);

}  // namespace dqmx

#endif  // DQMXAPI_BUFFER_POOL_H
