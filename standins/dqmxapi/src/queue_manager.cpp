#include "queue_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "backend.h"

#ifdef _WIN32
#include <process.h>
#define DQMX_GETPID _getpid
#else
#include <unistd.h>
#define DQMX_GETPID getpid
#endif

namespace dqmx {
namespace {

// Buffers given back by gets are kept by their queue for later puts, so that
// a queue in steady use allocates nothing: at most kSpareBuffers of at most
// kSpareCapacity bytes each (a fragment of the client's messages is about
// 4 KiB).
constexpr size_t kSpareBuffers = 64;
constexpr size_t kSpareCapacity = 8192;

// A get waiting on a queue. It is shared with the put that wakes it, which
// notifies it after releasing the queue's lock and so may still hold it
// when the get has returned.
struct Waiter {
    Match match;
    std::condition_variable cv;
    bool woken = false;  // guarded by the queue's mutex
};

// The waiter a put or get took off a queue's list, notified when this goes:
// declared before the lock, it goes after the lock is released, so that the
// woken get does not wake only to wait for the lock its waker still holds.
struct WakeAfterUnlock {
    std::shared_ptr<Waiter> waiter;
    ~WakeAfterUnlock() {
        if (waiter)
            waiter->cv.notify_one();
    }
};

// Messages are copied in and out outside `mutex`, which guards the order
// of the messages and the waiters only; the spare buffers have a lock of
// their own, held just to take or give one.
struct Queue {
    std::mutex mutex;  // guards messages and waiters
    std::deque<StoredMessage> messages;
    std::list<std::shared_ptr<Waiter>> waiters;  // in the order they began to wait

    std::mutex spare_mutex;  // guards spare
    std::vector<std::vector<uint8_t>> spare;

    // Takes the first waiter that can take `m` off the list and marks it
    // woken, for the caller to notify (WakeAfterUnlock). Called with the
    // mutex held; null when no waiter can take it.
    std::shared_ptr<Waiter> TakeWaiterFor(const MessageIds &m) {
        for (auto it = waiters.begin(); it != waiters.end(); ++it) {
            if ((*it)->match.Accepts(m)) {
                std::shared_ptr<Waiter> w = std::move(*it);
                waiters.erase(it);
                w->woken = true;
                return w;
            }
        }
        return nullptr;
    }

    // A spare buffer (empty, its capacity kept), or a new empty one.
    std::vector<uint8_t> TakeSpare() {
        std::lock_guard<std::mutex> lock(spare_mutex);
        if (spare.empty())
            return {};
        std::vector<uint8_t> b = std::move(spare.back());
        spare.pop_back();
        return b;
    }

    // Keeps `b` for a later put when it is small and there is room.
    void GiveSpare(std::vector<uint8_t> &&b) {
        if (b.capacity() == 0 || b.capacity() > kSpareCapacity)
            return;
        b.clear();
        std::lock_guard<std::mutex> lock(spare_mutex);
        if (spare.size() < kSpareBuffers)
            spare.push_back(std::move(b));
    }
};

// One queue manager. Its mutex guards only the table of queues, which a
// connection needs when it opens one; a Queue stays where it is until the
// manager goes.
struct QueueManager {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Queue>> queues;
};

struct EmbeddedConnection : BackendConnection {
    std::shared_ptr<QueueManager> manager;
    std::atomic<bool> open{true};
    // The gets waiting on this connection, to be woken when it closes. Lock
    // order: this mutex, then a queue's.
    std::mutex mutex;
    std::set<std::pair<Queue *, Waiter *>> waiting;
};

struct EmbeddedQueue : BackendQueue {
    std::shared_ptr<QueueManager> manager;  // keeps `queue` alive
    Queue *queue = nullptr;
};

struct Registry {
    std::mutex mutex;
    std::map<std::pair<std::string, int32_t>, std::shared_ptr<QueueManager>> managers;
};

Registry &TheRegistry() {
    static Registry *registry = new Registry;  // never destroyed: usable until the process ends
    return *registry;
}

std::shared_ptr<QueueManager> FindManager(const std::string &address, int32_t port) {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.managers.find({address, port});
    return it == r.managers.end() ? nullptr : it->second;
}

std::atomic<uint64_t> g_next_id{1};

MessageId NewMessageId() {
    uint64_t n = g_next_id.fetch_add(1, std::memory_order_relaxed) & 0xFFFFFFFFFFFFull;
    char text[DQMX_ID_LEN + 1];
    std::snprintf(text, sizeof text, "DQMX%08X%012llX",
                  static_cast<unsigned>(DQMX_GETPID()) & 0xFFFFFFFFu,
                  static_cast<unsigned long long>(n));
    MessageId id;
    std::copy(text, text + DQMX_ID_LEN, id.begin());
    return id;
}

std::deque<StoredMessage>::iterator FindMatch(Queue &q, const Match &match) {
    return std::find_if(q.messages.begin(), q.messages.end(),
                        [&match](const StoredMessage &s) { return match.Accepts(s.ids); });
}

int32_t Connect(const ConnectRequest &request, std::shared_ptr<BackendConnection> *out) {
    auto c = std::make_shared<EmbeddedConnection>();
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::shared_ptr<QueueManager> &m = r.managers[{request.address, request.port}];
    if (!m)
        m = std::make_shared<QueueManager>();
    c->manager = m;
    *out = std::move(c);
    return DQMX_RC_NONE;
}

int32_t Open(BackendConnection &bc, const std::string &name, std::shared_ptr<BackendQueue> *out) {
    auto &c = static_cast<EmbeddedConnection &>(bc);
    auto q = std::make_shared<EmbeddedQueue>();
    q->manager = c.manager;
    std::lock_guard<std::mutex> lock(c.manager->mutex);
    std::unique_ptr<Queue> &slot = c.manager->queues[name];
    if (!slot)
        slot = std::make_unique<Queue>();
    q->queue = slot.get();
    *out = std::move(q);
    return DQMX_RC_NONE;
}

// The embedded queue manager keeps neither expiry nor time-out: its messages
// stay until they are got, and a put never waits.
int32_t Put(BackendConnection &bc, BackendQueue &bq, PutRequest *request) {
    auto &c = static_cast<EmbeddedConnection &>(bc);
    Queue &q = *static_cast<EmbeddedQueue &>(bq).queue;
    if (!c.open.load())
        return DQMX_RC_BAD_CONNECTION;
    if (request->assign_id && IsZero(request->ids.msg_id))
        request->ids.msg_id = NewMessageId();
    StoredMessage m;
    m.ids = request->ids;
    if (request->length <= kSpareCapacity)
        m.data = q.TakeSpare();
    m.data.assign(request->data, request->data + request->length);
    WakeAfterUnlock wake;
    std::lock_guard<std::mutex> lock(q.mutex);
    q.messages.push_back(std::move(m));
    wake.waiter = q.TakeWaiterFor(q.messages.back().ids);
    return DQMX_RC_NONE;
}

// Enters and leaves a connection's list of waiting gets.
struct WaitRegistration {
    EmbeddedConnection &c;
    Queue *q;
    Waiter *w;
    WaitRegistration(EmbeddedConnection &connection, Queue *queue, Waiter *waiter)
        : c(connection), q(queue), w(waiter) {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.waiting.emplace(q, w);
    }
    ~WaitRegistration() {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.waiting.erase({q, w});
    }
};

int32_t Get(BackendConnection &bc, BackendQueue &bq, const GetRequest &request, GetResult *result) {
    auto &c = static_cast<EmbeddedConnection &>(bc);
    Queue &q = *static_cast<EmbeddedQueue &>(bq).queue;
    // Made only when the get has to wait; kept until the registration goes.
    std::shared_ptr<Waiter> waiter;
    std::unique_ptr<WaitRegistration> registered;
    WakeAfterUnlock wake;
    std::vector<uint8_t> data;  // the message taken, copied out after the unlock

    std::unique_lock<std::mutex> lock(q.mutex);
    std::chrono::steady_clock::time_point deadline;  // read only when there is a wait
    bool timed_out = false;
    for (;;) {
        if (!c.open.load())
            return DQMX_RC_BAD_CONNECTION;
        auto it = FindMatch(q, request.match);
        if (it != q.messages.end()) {
            int32_t size = static_cast<int32_t>(it->data.size());
            result->length = size;
            if (size > request.buffer_size) {
                // It stays first; another waiting get may be able to take it.
                wake.waiter = q.TakeWaiterFor(it->ids);
                return DQMX_RC_TRUNCATED;
            }
            result->ids = it->ids;
            data = std::move(it->data);
            q.messages.erase(it);
            break;
        }
        // The look after the time-out still takes a message put meanwhile.
        if (timed_out || request.wait_seconds <= 0)
            return DQMX_RC_NO_MESSAGE;
        if (!registered) {
            deadline =
                std::chrono::steady_clock::now() + std::chrono::seconds(request.wait_seconds);
            waiter = std::make_shared<Waiter>();
            waiter->match = request.match;
            // Entered on the connection's list without the queue's lock
            // (lock order), then the queue is looked at again for what came
            // meanwhile.
            lock.unlock();
            registered = std::make_unique<WaitRegistration>(c, &q, waiter.get());
            lock.lock();
            continue;
        }
        waiter->woken = false;
        q.waiters.push_back(waiter);
        timed_out = !waiter->cv.wait_until(lock, deadline, [&] { return waiter->woken; });
        if (timed_out)
            q.waiters.remove(waiter);
    }
    lock.unlock();
    if (!data.empty())
        std::memcpy(request.buffer, data.data(), data.size());
    q.GiveSpare(std::move(data));
    return DQMX_RC_NONE;
}

void Close(BackendConnection &bc) {
    auto &c = static_cast<EmbeddedConnection &>(bc);
    c.open.store(false);
    std::lock_guard<std::mutex> lock(c.mutex);
    for (const auto &entry : c.waiting) {
        Queue *q = entry.first;
        Waiter *w = entry.second;
        std::lock_guard<std::mutex> queue_lock(q->mutex);
        if (!w->woken) {
            q->waiters.remove_if([w](const std::shared_ptr<Waiter> &s) { return s.get() == w; });
            w->woken = true;
            w->cv.notify_one();
        }
    }
}

const Backend kEmbedded = {Connect, Open, Put, Get, Close, true};

}  // namespace

const Backend &EmbeddedBackend() {
    return kEmbedded;
}

void DropQueueManagers() {
    std::map<std::pair<std::string, int32_t>, std::shared_ptr<QueueManager>> gone;
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    gone.swap(r.managers);
}

std::vector<StoredMessage> QueueMessages(const std::string &address, int32_t port,
                                         const std::string &queue) {
    std::shared_ptr<QueueManager> m = FindManager(address, port);
    if (!m)
        return {};
    Queue *q = nullptr;
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        auto it = m->queues.find(queue);
        if (it == m->queues.end())
            return {};
        q = it->second.get();
    }
    std::lock_guard<std::mutex> lock(q->mutex);
    return std::vector<StoredMessage>(q->messages.begin(), q->messages.end());
}

int QueueDepth(const std::string &address, int32_t port, const std::string &queue) {
    std::shared_ptr<QueueManager> m = FindManager(address, port);
    if (!m)
        return 0;
    Queue *q = nullptr;
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        auto it = m->queues.find(queue);
        if (it == m->queues.end())
            return 0;
        q = it->second.get();
    }
    std::lock_guard<std::mutex> lock(q->mutex);
    return static_cast<int>(q->messages.size());
}

}  // namespace dqmx
