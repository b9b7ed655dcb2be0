// The one handle table: every connection of every backend, with its backend,
// the backend's state and the queues opened on it. Connection and object
// handles come from one counter of the process, so a stale handle can never
// name something new.
//
// The table is split into shards by handle, each with its own lock, so that
// connections used by different threads do not meet on one lock; a lookup
// takes its shard's lock for the time of a map search.
#ifndef DQMXAPI_CONNECTIONS_H
#define DQMXAPI_CONNECTIONS_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend.h"

namespace dqmx {

struct OpenQueue {
    std::string name;
    std::shared_ptr<BackendQueue> state;
};

struct Connection {
    const Backend *backend = nullptr;
    std::shared_ptr<BackendConnection> state;

    std::mutex mutex;  // guards objects
    std::map<int32_t, std::shared_ptr<const OpenQueue>> objects;
};

// False once the counter has passed INT32_MAX.
bool NewHandle(int32_t *handle);

// Enters a connected backend state under a new handle.
int32_t AddConnection(const Backend *backend, std::shared_ptr<BackendConnection> state,
                      int32_t *handle);

// The connection of `handle`, or null.
std::shared_ptr<Connection> FindConnection(int32_t handle);

// Takes the connection out of the table (null when there is none); the
// caller closes it.
std::shared_ptr<Connection> RemoveConnection(int32_t handle);

// Takes out every connection of the embedded backend.
std::vector<std::shared_ptr<Connection>> RemoveEmbeddedConnections();

int ConnectionCount();

// Enters an opened queue under a new object handle of the connection.
int32_t AddObject(Connection &c, const std::string &name, std::shared_ptr<BackendQueue> state,
                  int32_t *handle);

// The opened queue `handle` of the connection, or null.
std::shared_ptr<const OpenQueue> FindObject(Connection &c, int32_t handle);

}  // namespace dqmx

#endif  // DQMXAPI_CONNECTIONS_H
