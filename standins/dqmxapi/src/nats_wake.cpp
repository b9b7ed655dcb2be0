#include "nats_wake.h"

#include <string>

#include "nats_codec.h"

namespace dqmx {
namespace {

// To the first waiting get the ids suit, which then goes to the back: gets
// of one connection share the wake-ups in turn. Called with wake_mutex held.
void Offer(NatsQueue &q, const WakeHint &hint) {
    for (auto it = q.waiters.begin(); it != q.waiters.end(); ++it) {
        WakeWaiter *w = *it;
        if (!w->match.Accepts(hint.ids))
            continue;
        if (w->hints.size() < 64)
            w->hints.push_back(hint);
        w->woken = true;
        w->cv.notify_all();
        q.waiters.splice(q.waiters.end(), q.waiters, it);
        return;
    }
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
    Offer(*q, WakeHint{seq, ids});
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
    w->cv.wait_until(lock, until, [w] { return w->woken; });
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
