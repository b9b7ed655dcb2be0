#include "queue_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "handles.h"

#ifdef _WIN32
#include <process.h>
#define DQMX_GETPID _getpid
#else
#include <unistd.h>
#define DQMX_GETPID getpid
#endif

namespace dqmx {
namespace {

struct Queue {
    std::deque<StoredMessage> messages;
};

// One queue manager. Its mutex guards its queues and the state of the
// connections made to it; `arrived` is signalled on every put and on every
// disconnection, and waiting gets check what they wait for.
struct QueueManager {
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<std::string, Queue> queues;  // nodes stay put: Queue pointers remain valid
};

struct OpenObject {
    std::string name;
    Queue *queue;
};

struct Connection {
    std::shared_ptr<QueueManager> manager;
    // Guarded by manager->mutex.
    bool open = true;
    std::map<int32_t, OpenObject> objects;
};

// The process's queue managers and connections. Lock order: registry
// mutex, then a manager's mutex.
struct Registry {
    std::mutex mutex;
    std::map<std::pair<std::string, int32_t>, std::shared_ptr<QueueManager>> managers;
    std::map<int32_t, std::shared_ptr<Connection>> connections;
};

Registry &TheRegistry() {
    static Registry *registry = new Registry;  // never destroyed: usable until the process ends
    return *registry;
}

std::atomic<uint64_t> g_next_id{1};

MessageId NewMessageId() {
    uint64_t n = g_next_id.fetch_add(1) & 0xFFFFFFFFFFFFull;
    char text[DQMX_ID_LEN + 1];
    std::snprintf(text, sizeof text, "DQMX%08X%012llX",
                  static_cast<unsigned>(DQMX_GETPID()) & 0xFFFFFFFFu,
                  static_cast<unsigned long long>(n));
    MessageId id;
    std::copy(text, text + DQMX_ID_LEN, id.begin());
    return id;
}

bool IsZero(const MessageId &id) {
    return std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; });
}

std::shared_ptr<Connection> FindConnection(int32_t conn) {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.connections.find(conn);
    return it == r.connections.end() ? nullptr : it->second;
}

std::shared_ptr<QueueManager> FindManager(const std::string &address, int32_t port) {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.managers.find({address, port});
    return it == r.managers.end() ? nullptr : it->second;
}

std::deque<StoredMessage>::iterator FindMatch(std::deque<StoredMessage> &messages,
                                              const MessageId *match) {
    if (match == nullptr)
        return messages.begin();
    return std::find_if(messages.begin(), messages.end(),
                        [match](const StoredMessage &s) { return s.msg_id == *match; });
}

// A connection found by its handle and still open, with its queue manager's
// mutex held while this lives (members go in reverse: the lock first).
struct LockedConnection {
    std::shared_ptr<Connection> c;
    std::unique_lock<std::mutex> lock;
};

// Finds `conn` and locks its queue manager: DQMX_RC_BAD_CONNECTION when there
// is no such connection or it has been closed.
int32_t LockOpen(int32_t conn, LockedConnection *out) {
    out->c = FindConnection(conn);
    if (!out->c)
        return DQMX_RC_BAD_CONNECTION;
    out->lock = std::unique_lock<std::mutex>(out->c->manager->mutex);
    return out->c->open ? DQMX_RC_NONE : DQMX_RC_BAD_CONNECTION;
}

// As LockOpen, for a call that never lets go of the lock before it is done
// (a put): the registry's mutex is held until the manager's is taken, and no
// reference is counted. A connection is freed only after Close has taken its
// manager's mutex, so `*out` stays valid while `lock` is held; it must not be
// used after the unlock.
int32_t LockOpenHeld(int32_t conn, Connection **out, std::unique_lock<std::mutex> *lock) {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> registry_lock(r.mutex);
    auto it = r.connections.find(conn);
    if (it == r.connections.end())
        return DQMX_RC_BAD_CONNECTION;
    *out = it->second.get();
    *lock = std::unique_lock<std::mutex>((*out)->manager->mutex);
    return (*out)->open ? DQMX_RC_NONE : DQMX_RC_BAD_CONNECTION;
}

// The queue `object` names on a locked connection, or null.
Queue *ObjectQueue(const Connection &c, int32_t object) {
    auto it = c.objects.find(object);
    return it == c.objects.end() ? nullptr : it->second.queue;
}

// Marks a connection closed and wakes the gets waiting on it.
void Close(Connection &c) {
    {
        std::lock_guard<std::mutex> lock(c.manager->mutex);
        c.open = false;
        c.objects.clear();
    }
    c.manager->arrived.notify_all();
}

}  // namespace

int32_t Connect(const std::string &address, int32_t port, int32_t *conn) {
    auto c = std::make_shared<Connection>();
    int32_t handle;
    if (!NewHandle(&handle))
        return DQMX_RC_NO_RESOURCES;
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::shared_ptr<QueueManager> &m = r.managers[{address, port}];
    if (!m)
        m = std::make_shared<QueueManager>();
    c->manager = m;
    r.connections.emplace(handle, std::move(c));
    *conn = handle;
    return DQMX_RC_NONE;
}

int32_t OpenQueue(int32_t conn, const std::string &name, int32_t *object) {
    LockedConnection locked;
    if (int32_t rc = LockOpen(conn, &locked))
        return rc;
    Connection *c = locked.c.get();
    if (name.empty())
        return DQMX_RC_BAD_QUEUE_NAME;
    int32_t handle;
    if (!NewHandle(&handle))
        return DQMX_RC_NO_RESOURCES;
    Queue *queue = &c->manager->queues[name];
    c->objects.emplace(handle, OpenObject{name, queue});
    *object = handle;
    return DQMX_RC_NONE;
}

int32_t PutMessage(int32_t conn, int32_t object, bool assign_id, StoredMessage *message) {
    Connection *c = nullptr;
    std::unique_lock<std::mutex> lock;
    if (int32_t rc = LockOpenHeld(conn, &c, &lock))
        return rc;
    Queue *queue = ObjectQueue(*c, object);
    if (queue == nullptr)
        return DQMX_RC_BAD_OBJECT;
    if (assign_id && IsZero(message->msg_id))
        message->msg_id = NewMessageId();
    // The bytes move into the queue: the caller keeps the ids, not the data.
    queue->messages.push_back(std::move(*message));
    // While the lock is held: `c` may be freed once it is let go.
    c->manager->arrived.notify_all();
    return DQMX_RC_NONE;
}

int32_t GetMessage(int32_t conn, int32_t object, const MessageId *match, int32_t wait_seconds,
                   int32_t buffer_size, StoredMessage *message, int32_t *length) {
    LockedConnection locked;
    if (int32_t rc = LockOpen(conn, &locked))
        return rc;
    Connection *c = locked.c.get();
    Queue *queue = ObjectQueue(*c, object);
    if (queue == nullptr)
        return DQMX_RC_BAD_OBJECT;
    std::deque<StoredMessage> &messages = queue->messages;

    // The clock is read only when there is a wait to time.
    std::chrono::steady_clock::time_point deadline;
    bool deadline_set = false;
    bool timed_out = false;
    for (;;) {
        if (!c->open)
            return DQMX_RC_BAD_CONNECTION;
        auto it = FindMatch(messages, match);
        if (it != messages.end()) {
            int32_t size = static_cast<int32_t>(it->data.size());
            *length = size;
            if (size > buffer_size)
                return DQMX_RC_TRUNCATED;
            *message = std::move(*it);
            messages.erase(it);
            return DQMX_RC_NONE;
        }
        // The look after the time-out still takes a message put meanwhile.
        if (timed_out)
            return DQMX_RC_NO_MESSAGE;
        if (!deadline_set) {
            deadline =
                std::chrono::steady_clock::now() + std::chrono::seconds(std::max(wait_seconds, 0));
            deadline_set = true;
        }
        timed_out =
            c->manager->arrived.wait_until(locked.lock, deadline) == std::cv_status::timeout;
    }
}

int32_t Disconnect(int32_t conn) {
    std::shared_ptr<Connection> c;
    {
        Registry &r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.connections.find(conn);
        if (it == r.connections.end())
            return DQMX_RC_BAD_CONNECTION;
        c = std::move(it->second);
        r.connections.erase(it);
    }
    Close(*c);
    return DQMX_RC_NONE;
}

std::string ObjectQueueName(int32_t conn, int32_t object) {
    std::shared_ptr<Connection> c = FindConnection(conn);
    if (!c)
        return std::string();
    std::lock_guard<std::mutex> lock(c->manager->mutex);
    auto it = c->objects.find(object);
    return it == c->objects.end() ? std::string() : it->second.name;
}

void DropAll() {
    std::map<int32_t, std::shared_ptr<Connection>> connections;
    {
        Registry &r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        connections.swap(r.connections);
        r.managers.clear();
    }
    for (auto &entry : connections)
        Close(*entry.second);
}

std::vector<StoredMessage> QueueMessages(const std::string &address, int32_t port,
                                         const std::string &queue) {
    std::shared_ptr<QueueManager> m = FindManager(address, port);
    if (!m)
        return {};
    std::lock_guard<std::mutex> lock(m->mutex);
    auto it = m->queues.find(queue);
    if (it == m->queues.end())
        return {};
    return std::vector<StoredMessage>(it->second.messages.begin(), it->second.messages.end());
}

int QueueDepth(const std::string &address, int32_t port, const std::string &queue) {
    std::shared_ptr<QueueManager> m = FindManager(address, port);
    if (!m)
        return 0;
    std::lock_guard<std::mutex> lock(m->mutex);
    auto it = m->queues.find(queue);
    return it == m->queues.end() ? 0 : static_cast<int>(it->second.messages.size());
}

int ConnectionCount() {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<int>(r.connections.size());
}

}  // namespace dqmx
