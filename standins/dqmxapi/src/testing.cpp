// The test hooks inside the library: the call log, the call counts and
// scripted failures, the broker's event listener, and their C interface
// (dqmxapi_testing_hooks.h).
#include "testing.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "backend.h"
#include "connections.h"
#include "queue_manager.h"

namespace dqmx {
namespace {

// The mutex guards the log and the scripted failures; the counts are
// atomic, so that a call with nothing scripted takes no lock.
struct Hooks {
    std::mutex mutex;
    std::vector<LoggedCall> calls;
    // Calls seen for each op since the last reset; the op is the index.
    std::atomic<int> counts[DQMX_TESTING_OPS] = {};
    // `nth` counts from 1, and a pair holds one reason.
    std::map<std::pair<int, int>, int32_t> failures;  // (op, nth) -> reason
    // Changed only with the mutex held, together with the map, but read without it.
    std::atomic<bool> any_failure{false};             // failures is not empty

    // Separate from the log's lock, so reporting an event does not wait for a walk through the
    // logged calls.
    std::mutex events_mutex;  // guards the listener
    dqmx_testing_event_fn events = nullptr;
    void *events_context = nullptr;
    std::atomic<bool> events_on{false};
};

Hooks &TheHooks() {
    static Hooks *hooks = new Hooks;  // never destroyed: usable until the process ends
    return *hooks;
}

// dqmx_testing_reset leaves this switch as it is.
std::atomic<bool> g_logging{false};
// Not set back by dqmx_testing_reset, so a test has to compare the value before and after.
std::atomic<int64_t> g_redeliveries{0};

// Copies no text or bytes: the pointers lead into `c` and hold only while it is neither changed
// nor destroyed. dqmx_testing_each_call keeps the log's mutex for that reason.
dqmx_testing_call View(const LoggedCall &c) {
    dqmx_testing_call v = {};
    v.op = c.op;
    v.address = c.address.c_str();
    v.port = c.port;
    v.user = c.user.c_str();
    v.password = c.password.c_str();
    v.conn = c.conn;
    v.object = c.object;
    v.options = c.options;
    v.queue = c.queue.c_str();
    v.record = c.record.data();
    v.record_size = c.record.size();
    v.opts = c.opts.data();
    v.opts_size = c.opts.size();
    v.msg_desc_out = c.msg_desc_out.data();
    v.msg_desc_out_size = c.msg_desc_out.size();
    v.length = c.length;
    v.data = c.data.data();
    v.data_size = c.data.size();
    v.data_length = c.data_length;
    v.completion = c.completion;
    v.reason = c.reason;
    return v;
}

}  // namespace

// Counts the call even when nothing is scripted, so `nth` runs from the last reset and not from
// the moment a failure was scripted. `reason` is written only when this returns true.
bool ScriptedFailure(int32_t op, int32_t *reason) {
    if (op < 0 || op >= DQMX_TESTING_OPS)
        return false;
    Hooks &h = TheHooks();
    // fetch_add returns the old count, so the first call is number 1. A failure scripted for op 2,
    // nth 3 meets the third call of op 2; the fourth looks up {2, 4} and goes through.
    int nth = h.counts[op].fetch_add(1, std::memory_order_relaxed) + 1;
    if (!h.any_failure.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.failures.find({op, nth});
    if (it == h.failures.end())
        return false;
    *reason = it->second;
    return true;
}

bool CallLogging() {
    return g_logging.load(std::memory_order_relaxed);
}

// Does not ask CallLogging() itself. Entries stay until dqmx_testing_reset, in the order in which
// the calls got the lock.
void LogCall(LoggedCall &&call) {
    Hooks &h = TheHooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.calls.push_back(std::move(call));
}

bool BrokerEventsOn() {
    return TheHooks().events_on.load(std::memory_order_relaxed);
}

// The listener is copied under the lock and called after it is released, so it may itself replace
// or remove the listener without a deadlock. A call already under way can still use the old pair,
// so the old context must outlive it. The text is valid only during the call.
void BrokerEvent(const std::string &line) {
    Hooks &h = TheHooks();
    dqmx_testing_event_fn fn;
    void *context;
    {
        std::lock_guard<std::mutex> lock(h.events_mutex);
        fn = h.events;
        context = h.events_context;
    }
    if (fn != nullptr)
        fn(context, line.c_str());
}

void CountRedelivery() {
    g_redeliveries.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace dqmx

using dqmx::TheHooks;

// The hooks are for tests: an allocation failure inside them gives an empty
// answer rather than an exception out of the library.
extern "C" {

// `fn` runs with the log's mutex held: it must not call a hook that takes that mutex, such as
// dqmx_testing_reset, and must copy whatever it wants to keep from the view.
DQMX_EXPORT void dqmx_testing_each_call(dqmx_testing_call_fn fn, void *context) {
    if (fn == nullptr)
        return;
    dqmx::Hooks &h = TheHooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    for (const dqmx::LoggedCall &c : h.calls) {
        dqmx_testing_call v = dqmx::View(c);
        fn(context, &v);
    }
}

DQMX_EXPORT void dqmx_testing_fail_call(int32_t op, int32_t nth, int32_t reason) {
    try {
        dqmx::Hooks &h = TheHooks();
        std::lock_guard<std::mutex> lock(h.mutex);
        // Scripting the same pair again replaces its reason. The flag follows the entry, so a call
        // that sees it set finds the map filled once it has the lock.
        h.failures[{op, nth}] = reason;
        h.any_failure.store(true, std::memory_order_release);
    } catch (...) {
    }
}

// Starts the numbering of calls again at 1 and drops the failures not yet met. The event listener
// and the queue managers are left alone.
DQMX_EXPORT void dqmx_testing_reset(void) {
    dqmx::Hooks &h = TheHooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.calls.clear();
    h.failures.clear();
    h.any_failure.store(false, std::memory_order_release);
    for (std::atomic<int> &count : h.counts)
        count.store(0, std::memory_order_relaxed);
}

DQMX_EXPORT void dqmx_testing_set_call_logging(int on) {
    dqmx::g_logging.store(on != 0);
}

DQMX_EXPORT void dqmx_testing_reset_queue_managers(void) {
    try {
        // Closing comes before the managers are dropped: the embedded close wakes the gets still
        // waiting, which then return DQMX_RC_BAD_CONNECTION instead of waiting on a queue no new
        // connection can reach.
        for (auto &c : dqmx::RemoveEmbeddedConnections())
            c->backend->close(*c->state);
        dqmx::DropQueueManagers();
    } catch (...) {
    }
}

// 0 can mean an empty queue, one that does not exist, a null argument or a failure inside.
DQMX_EXPORT int32_t dqmx_testing_queue_depth(const char *address, int32_t port, const char *queue) {
    if (address == nullptr || queue == nullptr)
        return 0;
    try {
        return dqmx::QueueDepth(address, port, queue);
    } catch (...) {
        return 0;
    }
}

DQMX_EXPORT int32_t dqmx_testing_connection_count(void) {
    return dqmx::ConnectionCount();
}

DQMX_EXPORT void dqmx_testing_each_message(const char *address, int32_t port, const char *queue,
                                           dqmx_testing_message_fn fn, void *context) {
    if (address == nullptr || queue == nullptr || fn == nullptr)
        return;
    try {
        // Walks a copy of the queue, so no queue lock is held while `fn` runs and messages put
        // meanwhile do not appear. The pointers given to `fn` die with the copy.
        for (const dqmx::StoredMessage &m : dqmx::QueueMessages(address, port, queue))
            fn(context, m.ids.msg_id.data(), m.ids.correl_id.data(), m.ids.reply_queue.data(),
               m.data.data(), m.data.size());
    } catch (...) {
    }
}

// A null `fn` turns the events off. Function and context change under one lock, so BrokerEvent
// cannot pair a new function with an old context.
DQMX_EXPORT void dqmx_testing_broker_events(dqmx_testing_event_fn fn, void *context) {
    dqmx::Hooks &h = TheHooks();
    std::lock_guard<std::mutex> lock(h.events_mutex);
    h.events = fn;
    h.events_context = context;
    h.events_on.store(fn != nullptr);
}

DQMX_EXPORT int64_t dqmx_testing_redeliveries(void) {
    return dqmx::g_redeliveries.load();
}

}  // extern "C"
