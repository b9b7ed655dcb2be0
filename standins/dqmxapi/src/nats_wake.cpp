#include "nats_wake.h"

#include <algorithm>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "nats_codec.h"

namespace dqmx {
namespace {

// The first waiting get the ids suit (the list's end: none). Called with
// wake_mutex held.
std::list<WakeWaiter *>::iterator Suited(NatsQueue &q, const MessageIds &ids) {
    return std::find_if(q.waiters.begin(), q.waiters.end(),
                        [&](WakeWaiter *w) { return w->match.Accepts(ids); });
}

// To the waiting get `it`, which then goes to the back: gets of one
// connection share the wake-ups in turn. Called with wake_mutex held.
void GiveTo(NatsQueue &q, std::list<WakeWaiter *>::iterator it, const WakeHint &hint) {
    WakeWaiter *w = *it;
    if (w->hints.size() < 64)
        w->hints.push_back(hint);
    w->woken = true;
    w->cv.notify_all();
    q.waiters.splice(q.waiters.end(), q.waiters, it);
}

// To the first waiting get the ids suit, if any.
void Offer(NatsQueue &q, const WakeHint &hint) {
    auto it = Suited(q, hint.ids);
    if (it != q.waiters.end())
        GiveTo(q, it, hint);
}

// True the first time a connection of this process takes up the wake-up of
// message `seq` of the stream `stream_key` names (its broker and its
// name): the other connections leave it, so that one message put does not
// send every waiting get of a process (a server's workers, each on a
// connection of its own) to claim it. The last kRemembered are kept.
bool FirstInProcess(const std::string &stream_key, uint64_t seq) {
    constexpr size_t kRemembered = 4096;
    static std::mutex mutex;
    static auto *const seen = new std::set<std::pair<std::string, uint64_t>>;
    static auto *const order = new std::deque<std::pair<std::string, uint64_t>>;
    std::lock_guard<std::mutex> lock(mutex);
    if (!seen->emplace(stream_key, seq).second)
        return false;
    order->emplace_back(stream_key, seq);
    if (order->size() > kRemembered) {
        seen->erase(order->front());
        order->pop_front();
    }
    return true;
}

void OnWake(natsConnection *, natsSubscription *, natsMsg *msg, void *closure) {
    auto *q = static_cast<NatsQueue *>(closure);
    MessageIds ids;
    uint64_t seq = 0;
    bool ok = SplitIdTokens(natsMsg_GetSubject(msg), q->place.wakes, &ids.correl_id, &ids.msg_id);
    if (ok) {
        int n = natsMsg_GetDataLength(msg);
        if (n > 0 && n <= 20)
            seq = ParseSequence(natsMsg_GetData(msg), size_t(n));
    }
    natsMsg_Destroy(msg);
    if (!ok || seq == 0)
        return;
    std::lock_guard<std::mutex> lock(q->wake_mutex);
    auto it = Suited(*q, ids);
    if (it == q->waiters.end())
        return;
    // A get still in its first look may take another message and end: the
    // other connections then still have their chance at this one.
    if ((*it)->in_wait && !FirstInProcess(q->stream_key, seq))
        return;
    GiveTo(*q, it, WakeHint{seq, ids});
}

void OnWakeComplete(void *closure) {
    auto *q = static_cast<NatsQueue *>(closure);
    std::lock_guard<std::mutex> lock(q->wake_mutex);
    q->wake_done = true;
    q->wake_cv.notify_all();
}

}  // namespace

bool StartWaiting(NatsConnection &c, NatsQueue &q, WakeWaiter *w) {
    bool subscribed = false;
    {
        std::lock_guard<std::mutex> lock(q.wake_mutex);
        if (q.wake_sub == nullptr) {
            std::string filter = WakeFilter(q.place);
            natsSubscription *sub = nullptr;
            if (natsConnection_Subscribe(&sub, c.nc, filter.c_str(), OnWake, &q) != NATS_OK)
                return false;
            natsSubscription_SetPendingLimits(sub, -1, -1);
            natsSubscription_SetOnCompleteCB(sub, OnWakeComplete, &q);
            q.wake_sub = sub;
            subscribed = true;
        }
        w->woken = false;
        q.waiters.push_back(w);
    }
    // The broker handles a connection's messages in order: once this round
    // trip is back, the subscription sees every wake-up published after it.
    if (subscribed)
        natsConnection_FlushTimeout(c.nc, 1000);
    return true;
}

bool Listening(NatsQueue &q) {
    std::lock_guard<std::mutex> lock(q.wake_mutex);
    return q.wake_sub != nullptr && !q.wake_done;
}

void StopWaiting(NatsQueue &q, WakeWaiter *w) {
    std::lock_guard<std::mutex> lock(q.wake_mutex);
    q.waiters.remove(w);
    for (const WakeHint &hint : w->hints)
        Offer(q, hint);
    w->hints.clear();
}

void LeaveHints(NatsQueue &q, WakeWaiter *w, std::vector<WakeHint> hints) {
    std::lock_guard<std::mutex> lock(q.wake_mutex);
    w->hints.insert(w->hints.end(), hints.begin(), hints.end());
}

std::vector<WakeHint> WaitForWake(NatsQueue &q, WakeWaiter *w, Clock::time_point until) {
    std::unique_lock<std::mutex> lock(q.wake_mutex);
    w->in_wait = true;
    w->cv.wait_until(lock, until, [w] { return w->woken; });
    w->in_wait = false;
    w->woken = false;
    std::vector<WakeHint> hints;
    hints.swap(w->hints);
    return hints;
}

void PublishWake(NatsConnection &c, NatsQueue &q, const MessageIds &ids, uint64_t seq) {
    std::string subject = WakeSubject(q.place, ids);
    std::string body = std::to_string(seq);
    natsConnection_Publish(c.nc, subject.c_str(), body.data(), static_cast<int>(body.size()));
}

}  // namespace dqmx
