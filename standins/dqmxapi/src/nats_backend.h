// The queue manager over a NATS JetStream broker. What a connection and a
// queue keep, and the parts that work on them:
//   nats_connection.cpp  set-up (options, TLS, login, the stream), ids,
//                        close, and the connection's housekeeping thread
//   nats_claims.cpp      claiming a stored message so that exactly one get
//                        delivers it, and learning a claim's outcome
//   nats_floor.cpp       where a queue's messages begin in its stream
//   nats_queue.cpp       put, and the two ways of taking: a get by id or
//                        correlation id, and a first-come get
//   nats_wake.cpp        the wake-ups waiting gets listen to
// The design, and the guarantee it gives, are in dqmxapi.h and at the top
// of nats_claims.cpp.
#ifndef DQMXAPI_NATS_BACKEND_H
#define DQMXAPI_NATS_BACKEND_H

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend.h"
#include "nats_codec.h"
#include "nats_floor.h"
#include "nats_replies.h"
#include "nats_settings.h"

namespace dqmx {

struct NatsConnection;

// A wake-up: the stream sequence of a message a get may take, and its ids.
struct WakeHint {
    uint64_t seq = 0;
    MessageIds ids;
};

// A get waiting for a wake-up on its queue.
struct WakeWaiter {
    Match match;
    std::condition_variable cv;
    std::vector<WakeHint> hints;  // given to it and not yet taken up
    bool woken = false;
    bool in_wait = false;  // in WaitForWake (else looking, or between looks)
};

// A message a first-come get took off the queue's consumer ahead of being
// asked for it, claimed and waiting to be handed out.
struct Held {
    natsMsg *msg =
        nullptr;  // the consumer's delivery: acknowledged or given back on its reply subject
    uint64_t seq = 0;
    uint64_t claim_seq = 0;
    Clock::time_point claimed_at;
    bool redelivered = false;
    MessageIds ids;
    const uint8_t *data = nullptr;  // inside msg
    uint32_t length = 0;
};

struct NatsQueue : BackendQueue {
    std::string name;
    QueuePlace place;        // its stream and subjects
    std::string stream_key;  // its broker and stream: "<address>:<port>\n<stream>"
    // Where its messages begin (nats_floor.h): set when it is opened.
    std::shared_ptr<QueueFloor> floor;

    // Wake-ups (nats_wake.cpp): one subscription for the queue, made by the
    // first get that waits, shared by every get waiting on it.
    std::mutex wake_mutex;
    natsSubscription *wake_sub = nullptr;
    bool wake_done = false;  // the subscription has delivered its last
    std::condition_variable wake_cv;
    std::list<WakeWaiter *> waiters;

    // First-come gets (nats_queue.cpp): the queue's consumer, the inbox its
    // deliveries come to, and what has been taken from it ahead.
    std::mutex first_mutex;
    std::atomic<bool> consumer_ready{false};
    std::atomic<bool> consumer_asked{false};  // the housekeeping thread is making it
    std::string pull_inbox;  // a request's answers come to "<pull_inbox>.<its number>"
    uint64_t pull_requests = 0;
    natsSubscription *pull = nullptr;
    std::deque<Held> held;
    int prefetch = 1;
    Clock::time_point last_first_get;
    Clock::time_point next_overdue_look;  // see TakeOverdue (nats_queue.cpp)

    // What this connection delivered lately from the queue (removed in the
    // background, so a look may still meet it): passed over without a
    // claim. Guarded by gc_mutex, as is the count of the floor's going back
    // to 0 it belongs to.
    std::deque<uint64_t> recently_taken;
    uint64_t taken_renumbered = 0;

    // Claims to forget (nats_claims.cpp): the first live sequence of the
    // queue as seen at some times, oldest first.
    std::mutex gc_mutex;
    std::deque<std::pair<Clock::time_point, uint64_t>> first_seen;
    Clock::time_point last_gc;
    uint64_t purged_below = 0;
    bool taken_from = false;  // a get took something: its claims need forgetting
    // Claims whose outcome stayed unknown: the message and the taker.
    std::vector<std::pair<uint64_t, std::string>> unknown_claims;

    ~NatsQueue() override;
};

struct NatsConnection : BackendConnection {
    natsConnection *nc = nullptr;
    jsCtx *js = nullptr;
    NatsSettings settings;
    std::string owner;   // 12 random characters: unique to this connection
    std::string broker;  // "<address>:<port>" as the caller named it
    // Where the broker's answers come: "_INBOX", or for a connection that
    // logged in, "_INBOX.<user in hex>", which a broker's permissions can
    // give that user alone.
    std::string inbox_prefix = "_INBOX";
    std::atomic<uint64_t> next_id{1};
    std::atomic<uint64_t> next_put{1};
    std::atomic<uint64_t> next_claim{1};
    std::atomic<bool> open{true};
    std::unique_ptr<Replies> replies = std::make_unique<Replies>();

    std::mutex queues_mutex;  // guards queues and streams_ready
    std::map<std::string, std::shared_ptr<NatsQueue>> queues;
    // The streams this connection made or found fit, and what they were.
    std::map<std::string, StreamFound> streams_ready;

    // Work left to the housekeeping thread (removals to confirm again), by
    // when it is due.
    std::mutex work_mutex;
    std::condition_variable work_cv;
    std::multimap<Clock::time_point, std::function<void()>> work;
    bool stopping = false;
    std::thread housekeeper;

    // Hands `job` to the housekeeping thread, to run after `delay`.
    void Later(std::function<void()> job, std::chrono::milliseconds delay);

    ~NatsConnection() override;
};

// nats_connection.cpp
// Makes the stream `name` unless it exists, and checks one that does
// (DQMX_RC_BROKER_FAILED, the reason on standard error, when it cannot hold
// queues); once per connection and stream. *found: what the stream was
// then.
int32_t EnsureStream(NatsConnection &c, const std::string &name, StreamFound *found = nullptr);
int32_t NatsConnect(const ConnectRequest &request, std::shared_ptr<BackendConnection> *out);
void NatsClose(BackendConnection &c);
// A new message id of the connection: "DQMX", its 12 random characters and
// 8 of its counter.
MessageId NewNatsId(NatsConnection &c);
// What a failed broker call means for the caller: its own disconnection, or
// a broker that cannot be reached (which may pass).
int32_t Lost(const NatsConnection &c);
int64_t NowUnixMs();
int64_t MsUntil(Clock::time_point deadline);
// How long one broker request may take before the deadline: at least
// enough for a slow link, at most enough to leave a dead node soon, and
// never past LastCallBy(deadline).
Clock::time_point RequestDeadline(Clock::time_point deadline);
// The latest a call with this deadline may still wait for the broker: the
// deadline plus the 2 s its last requests may take (what dqmxapi.h
// promises of a get).
Clock::time_point LastCallBy(Clock::time_point deadline);
void Event(const std::string &line);  // to the test hooks, when they listen

// nats_queue.cpp
int32_t NatsOpen(BackendConnection &c, const std::string &name, std::shared_ptr<BackendQueue> *out);
int32_t NatsPut(BackendConnection &c, BackendQueue &q, PutRequest *request);
int32_t NatsGet(BackendConnection &c, BackendQueue &q, const GetRequest &request,
                GetResult *result);
// Housekeeping of the queue's first-come gets: held messages no get came
// for are given back.
void ReleaseIdleHeld(NatsConnection &c, NatsQueue &q);
void ReleaseAllHeld(NatsConnection &c, NatsQueue &q);

}  // namespace dqmx

#endif  // DQMXAPI_NATS_BACKEND_H
