#include "transport.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace dqmx {
namespace {

int32_t EmbeddedConnect(const std::string &address, int32_t port, const std::string &,
                        const std::string &, int32_t *conn) {
    return Connect(address, port, conn);
}

// The embedded queue manager keeps neither expiry nor time-out: its messages
// stay until they are got, and a put never waits.
int32_t EmbeddedPut(int32_t conn, int32_t object, bool assign_id, int32_t, int32_t,
                    StoredMessage *message) {
    return PutMessage(conn, object, assign_id, message);
}

const Transport kEmbedded = {EmbeddedConnect, OpenQueue,  EmbeddedPut,
                             GetMessage,      Disconnect, ObjectQueueName};

// Only connections on another transport than the embedded one have an
// entry; `entries` mirrors the map's size so that, while there are none,
// finding a connection's transport takes no lock.
struct Table {
    std::mutex mutex;
    std::map<int32_t, const Transport *> by_conn;
    std::atomic<size_t> entries{0};
};

Table &TheTable() {
    static Table *t = new Table;  // never destroyed: usable until the process ends
    return *t;
}

}  // namespace

const Transport &EmbeddedTransport() {
    return kEmbedded;
}

int32_t ChooseTransport(const char *setting, const Transport **out) {
    if (setting == nullptr || setting[0] == '\0' || std::strcmp(setting, "embedded") == 0) {
        *out = &kEmbedded;
        return DQMX_RC_NONE;
    }
    if (std::strcmp(setting, "nats") == 0) {
        *out = NatsTransport();
        return *out != nullptr ? DQMX_RC_NONE : DQMX_RC_NO_BROKER;
    }
    return DQMX_RC_BAD_TRANSPORT;
}

void RememberConnection(int32_t conn, const Transport *t) {
    if (t == &kEmbedded)
        return;  // the default needs no entry
    Table &table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.by_conn[conn] = t;
    table.entries.store(table.by_conn.size(), std::memory_order_release);
}

void ForgetConnection(int32_t conn) {
    Table &table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.by_conn.erase(conn);
    table.entries.store(table.by_conn.size(), std::memory_order_release);
}

const Transport &TransportOf(int32_t conn) {
    Table &table = TheTable();
    if (table.entries.load(std::memory_order_acquire) == 0)
        return kEmbedded;
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.by_conn.find(conn);
    return it == table.by_conn.end() ? kEmbedded : *it->second;
}

}  // namespace dqmx
