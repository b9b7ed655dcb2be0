// The test hooks: call log, call counts and scripted failures.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "call_log.h"
#include "dqmxapi_testing.h"
#include "queue_manager.h"

namespace dqmx {
namespace {

constexpr int kOps = 6;

// The mutex guards the log and the scripted failures; the counts are
// atomic, so that a call with nothing scripted takes no lock.
struct Hooks {
    std::mutex mutex;
    std::vector<dqmx_testing::Call> calls;
    std::atomic<int> counts[kOps] = {};
    std::map<std::pair<int, int>, int32_t> failures;  // (op, nth) -> reason
    std::atomic<bool> any_failure{false};             // failures is not empty
};

Hooks &TheHooks() {
    static Hooks *hooks = new Hooks;  // never destroyed: usable until the process ends
    return *hooks;
}

std::atomic<bool> g_logging{false};

}  // namespace

bool ScriptedFailure(dqmx_testing::Op op, int32_t *reason) {
    Hooks &h = TheHooks();
    int i = static_cast<int>(op);
    int nth = h.counts[i].fetch_add(1, std::memory_order_relaxed) + 1;
    if (!h.any_failure.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.failures.find({i, nth});
    if (it == h.failures.end())
        return false;
    *reason = it->second;
    return true;
}

bool CallLogging() {
    return g_logging.load(std::memory_order_relaxed);
}

void LogCall(dqmx_testing::Call &&call) {
    Hooks &h = TheHooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.calls.push_back(std::move(call));
}

}  // namespace dqmx

namespace dqmx_testing {

const char *OpName(Op op) {
    switch (op) {
        case Op::Connx:
            return "DQMX_Connx";
        case Op::Open:
            return "DQMX_Open";
        case Op::Put:
            return "DQMX_Put";
        case Op::Put2:
            return "DQMX_Put2";
        case Op::Get:
            return "DQMX_Get";
        case Op::Disconn:
            return "DQMX_Disconn";
    }
    return "?";
}

// The hooks are for tests: an allocation failure inside them gives an empty
// answer rather than an exception out of the library.

std::vector<Call> Calls() {
    try {
        dqmx::Hooks &h = dqmx::TheHooks();
        std::lock_guard<std::mutex> lock(h.mutex);
        return h.calls;
    } catch (...) {
        return {};
    }
}

std::vector<Call> Calls(Op op) {
    try {
        dqmx::Hooks &h = dqmx::TheHooks();
        std::lock_guard<std::mutex> lock(h.mutex);
        std::vector<Call> some;
        std::copy_if(h.calls.begin(), h.calls.end(), std::back_inserter(some),
                     [op](const Call &c) { return c.op == op; });
        return some;
    } catch (...) {
        return {};
    }
}

void FailCall(Op op, int nth, int32_t reason) {
    try {
        dqmx::Hooks &h = dqmx::TheHooks();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.failures[{static_cast<int>(op), nth}] = reason;
        h.any_failure.store(true, std::memory_order_release);
    } catch (...) {
    }
}

void Reset() {
    dqmx::Hooks &h = dqmx::TheHooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.calls.clear();
    h.failures.clear();
    h.any_failure.store(false, std::memory_order_release);
    for (std::atomic<int> &count : h.counts)
        count.store(0, std::memory_order_relaxed);
}

void SetCallLogging(bool on) {
    dqmx::g_logging.store(on);
}

void ResetQueueManagers() {
    dqmx::DropAll();
}

int QueueDepth(const std::string &address, int32_t port, const std::string &queue) {
    try {
        return dqmx::QueueDepth(address, port, queue);
    } catch (...) {
        return 0;
    }
}

std::vector<Message> Messages(const std::string &address, int32_t port, const std::string &queue) {
    try {
        std::vector<Message> out;
        for (dqmx::StoredMessage &s : dqmx::QueueMessages(address, port, queue)) {
            out.push_back(Message{s.msg_id, s.correl_id, s.reply_queue, std::move(s.data)});
        }
        return out;
    } catch (...) {
        return {};
    }
}

int ConnectionCount() {
    return dqmx::ConnectionCount();
}

}  // namespace dqmx_testing
