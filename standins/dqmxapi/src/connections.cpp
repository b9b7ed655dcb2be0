/*
 * Stores connections in 64 separately locked maps chosen by handle, and each connection's opened
 * queues in a map under that connection's own mutex. Lookups hand out shared pointers, so a caller
 * can go on using an entry after the lock is released, even if another thread removes it
 * meanwhile.
 */
#include "connections.h"

#include <atomic>
#include <utility>

namespace dqmx {
namespace {

constexpr int kShards = 64;

struct Shard {
    std::mutex mutex;
    std::map<int32_t, std::shared_ptr<Connection>> connections;
};

Shard *TheShards() {
    static Shard *shards = new Shard[kShards];  // never destroyed: usable until the process ends
    return shards;
}

Shard &ShardOf(int32_t handle) {
    // The cast keeps the index within 0 to 63 for a negative handle too: -1 becomes 4294967295 and
    // picks shard 63, where the search finds nothing.
    return TheShards()[static_cast<uint32_t>(handle) % kShards];
}

std::atomic<int64_t> g_next_handle{1};

}  // namespace

bool NewHandle(int32_t *handle) {
    // The counter is wider than a handle, so it goes past 2147483647 without wrapping and later
    // calls are refused as well.
    int64_t h = g_next_handle.fetch_add(1);
    if (h > INT32_MAX)
        return false;
    *handle = static_cast<int32_t>(h);
    return true;
}

int32_t AddConnection(const Backend *backend, std::shared_ptr<BackendConnection> state,
                      int32_t *handle) {
    auto c = std::make_shared<Connection>();
    c->backend = backend;
    c->state = std::move(state);
    int32_t h;
    if (!NewHandle(&h))
        return DQMX_RC_NO_RESOURCES;
    Shard &s = ShardOf(h);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.connections.emplace(h, std::move(c));
    *handle = h;
    return DQMX_RC_NONE;
}

std::shared_ptr<Connection> FindConnection(int32_t handle) {
    Shard &s = ShardOf(handle);
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.connections.find(handle);
    return it == s.connections.end() ? nullptr : it->second;
}

std::shared_ptr<Connection> RemoveConnection(int32_t handle) {
    Shard &s = ShardOf(handle);
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.connections.find(handle);
    if (it == s.connections.end())
        return nullptr;
    // The pointer must be moved out first, because the erase destroys the map's element.
    std::shared_ptr<Connection> c = std::move(it->second);
    s.connections.erase(it);
    return c;
}

// Shards are locked one after another, so a connection added to a shard already visited stays in
// the table.
std::vector<std::shared_ptr<Connection>> RemoveEmbeddedConnections() {
    std::vector<std::shared_ptr<Connection>> out;
    for (int i = 0; i < kShards; i++) {
        Shard &s = TheShards()[i];
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto it = s.connections.begin(); it != s.connections.end();) {
            if (it->second->backend->embedded) {
                out.push_back(std::move(it->second));
                // erase returns the next element; the old iterator is no longer valid for ++.
                it = s.connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    return out;
}

// The sum is no snapshot: connections may come and go in shards already counted.
int ConnectionCount() {
    size_t n = 0;
    for (int i = 0; i < kShards; i++) {
        Shard &s = TheShards()[i];
        std::lock_guard<std::mutex> lock(s.mutex);
        n += s.connections.size();
    }
    return static_cast<int>(n);
}

int32_t AddObject(Connection &c, const std::string &name, std::shared_ptr<BackendQueue> state,
                  int32_t *handle) {
    int32_t h;
    if (!NewHandle(&h))
        return DQMX_RC_NO_RESOURCES;
    auto q = std::make_shared<const OpenQueue>(OpenQueue{name, std::move(state)});
    std::lock_guard<std::mutex> lock(c.mutex);
    c.objects.emplace(h, std::move(q));
    *handle = h;
    return DQMX_RC_NONE;
}

std::shared_ptr<const OpenQueue> FindObject(Connection &c, int32_t handle) {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.objects.find(handle);
    return it == c.objects.end() ? nullptr : it->second;
}

}  // namespace dqmx
