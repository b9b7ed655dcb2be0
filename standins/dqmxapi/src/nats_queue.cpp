// The queues over a NATS JetStream broker.
//
// - One stream holds every queue (workqueue retention: what a consumer
//   acknowledges leaves it); a message is stored on
//   "<stream>.<queue>.<correlation id>.<message id>" (nats_codec.h), so a
//   queue, a message id and a correlation id are each a subject filter the
//   broker finds without the client scanning the queue.
// - A put is a publish the broker acknowledges once stored, with a
//   de-duplication id of its own, so that sending it again after a lost
//   answer stores it once; its failure says whether the message may be
//   stored (dqmxapi.h). Once stored, a wake-up goes to the gets waiting on
//   the queue (nats_wake.h).
// - A get by message id or correlation id reads the first message of its
//   filter straight from the stream (direct get), claims it
//   (nats_claims.h), delivers it and removes it in the background. A woken
//   get claims the message the wake-up names and reads it at once, both
//   requests in flight together.
// - A first-come get takes from the queue's durable pull consumer, shared
//   by every connection in every process, which hands each message to one
//   of them; several at a time while a getter keeps asking (so draining a
//   queue is not one round trip a message). Each is claimed as well, since
//   a get by id may reach for the same message, and acknowledged when
//   delivered, which removes it. What a connection took ahead and no get
//   came for is given back within half a second. A message the consumer
//   should have offered long since is read at the stream's leader and
//   taken from the stream directly.
// - While the broker cannot be reached, puts and gets retry every 100 ms
//   until their time is up; the client library reconnects by itself, also
//   to another node of a cluster.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "nats_backend.h"
#include "nats_claims.h"
#include "nats_codec.h"
#include "nats_wake.h"
#include "testing.h"

namespace dqmx {
namespace {

constexpr int64_t kDefaultPutTimeoutMs = 5000;
constexpr int64_t kRetryPauseMs = 100;
// A waiting get looks again this often, for wake-ups that never come.
constexpr auto kRelook = std::chrono::milliseconds(1000);
constexpr int kMaxPrefetch = 128;
constexpr auto kIdleHeld = std::chrono::milliseconds(500);
constexpr int64_t kLongPollMs = 5000;
// How long a look gives the consumer to offer a message when it has none
// at once (so long a first-come get with no wait takes on an empty queue).
constexpr int64_t kLookMs = 20;
// How long past its expiry a request to the consumer may go unanswered
// before it is sent once more (Fetch).
constexpr int64_t kAskAgainMs = 50;
// A look goes on past messages it cannot take for this long at least,
// however short the get's wait (a get with none included), and no longer.
constexpr auto kLookBudget = std::chrono::milliseconds(100);
// The furthest a look goes on past a message another get holds
// (LookAndTake).
constexpr uint64_t kMaxStride = 256;
// The least a message another get holds is kept from the consumer's
// deliveries, so that one about to be removed is not offered at once.
constexpr int64_t kMinGiveBackMs = 100;
constexpr size_t kRecentlyTaken = 256;
// How often a first-come get that the consumer gives nothing it can take
// looks for a message the consumer should have offered long since
// (TakeOverdue).
constexpr auto kOverdueLook = std::chrono::milliseconds(1000);
constexpr int kMaxAckPending = 20000;
// JetStream's codes a put may meet while a cluster changes leaders: the
// put stored nothing and may be sent again.
constexpr int kClusterNotAvailable = 10008;

// A stored message as a read gave it, checked: its subject is of this
// queue and names the ids its frame holds, and the frame is whole.
struct Stored {
    uint64_t seq = 0;
    int64_t stored_ms = 0;
    bool usable = false;
    bool expired = false;
    MessageIds ids;
    const uint8_t *data = nullptr;
    uint32_t length = 0;
};

Stored Check(const NatsQueue &q, const char *subject, uint64_t seq, int64_t stored_ms,
             const char *bytes, int n) {
    Stored s;
    // A read that does not say which message it is, or one of another
    // queue, is no read of this queue's message: nothing is judged by it
    // (seq 0), let alone removed.
    if (seq == 0 || n < 0 || subject == nullptr ||
        std::strncmp(subject, q.place.messages.c_str(), q.place.messages.size()) != 0)
        return s;
    s.seq = seq;
    s.stored_ms = stored_ms;
    MessageIds named;
    int64_t expires = 0;
    if (!SplitIdTokens(subject, q.place.messages, &named.correl_id, &named.msg_id) ||
        DecodeFrameHeader(reinterpret_cast<const uint8_t *>(bytes), size_t(n), &s.ids, &expires,
                          &s.length) != FrameStatus::Ok ||
        s.ids.msg_id != named.msg_id || s.ids.correl_id != named.correl_id)
        return s;  // not this library's message of this queue
    s.usable = true;
    s.expired = expires != 0 && expires <= NowUnixMs();
    s.data = reinterpret_cast<const uint8_t *>(bytes) + kFrameHeader;
    return s;
}

Stored FromReply(const NatsQueue &q, const Reply &r) {
    return Check(q, r.Header("Nats-Subject"), ParseSequence(r.Header("Nats-Sequence")),
                 ParseTimestampMs(r.Header("Nats-Time-Stamp")), r.Data(),
                 static_cast<int>(r.Size()));
}

Stored FromDelivery(const NatsQueue &q, natsMsg *m) {
    DeliveryInfo info;
    if (!ParseAckSubject(natsMsg_GetReply(m), &info))
        info = DeliveryInfo();
    return Check(q, natsMsg_GetSubject(m), info.stream_seq, info.stored_ms, natsMsg_GetData(m),
                 natsMsg_GetDataLength(m));
}

std::string Hex(const MessageId &id) {
    return HexToken(id.data(), id.size());
}

void Dropped(const NatsQueue &q, const Stored &s) {
    if (BrokerEventsOn())
        Event("drop " + HexToken(q.name) + " seq=" + std::to_string(s.seq) +
              (s.usable ? " expired" : " foreign"));
}

// What the queue took lately, of the stream as it is numbered now. Called
// with gc_mutex held.
std::deque<uint64_t> &RecentlyTaken(NatsQueue &q) {
    uint64_t renumbered = q.floor->renumbered.load();
    if (renumbered != q.taken_renumbered) {
        q.recently_taken.clear();
        q.taken_renumbered = renumbered;
    }
    return q.recently_taken;
}

void NoteTaken(NatsQueue &q, uint64_t seq) {
    std::lock_guard<std::mutex> lock(q.gc_mutex);
    q.taken_from = true;
    std::deque<uint64_t> &taken = RecentlyTaken(q);
    taken.push_back(seq);
    if (taken.size() > kRecentlyTaken)
        taken.pop_front();
}

// Hands a claimed message to the caller and has it removed. False (and
// the claim given up) when it can no longer be delivered safely: its hold
// is nearly over, or a reader that may have seen a lagging copy finds it
// gone at the stream's leader.
bool Deliver(NatsConnection &c, NatsQueue &q, const Stored &s, uint64_t claim_seq, bool takeover,
             Clock::time_point deliver_by, const GetRequest &request, GetResult *result,
             Clock::time_point deadline) {
    if (NeedsLeaderCheck(s.stored_ms) && LookAtLeader(c, q, s.seq, deadline) != AtLeader::Stored) {
        ReleaseClaim(c, q, claim_seq);
        return false;
    }
    if (Clock::now() >= deliver_by) {
        ReleaseClaim(c, q, claim_seq);
        return false;
    }
    if (s.length > 0)
        std::memcpy(request.buffer, s.data, s.length);
    result->ids = s.ids;
    result->length = static_cast<int32_t>(s.length);
    result->redelivered = takeover;
    if (takeover)
        CountRedelivery();
    NoteTaken(q, s.seq);
    RemoveDelivered(c, q, s.seq);
    if (BrokerEventsOn())
        Event("take " + HexToken(q.name) + " " + Hex(s.ids.msg_id) +
              " seq=" + std::to_string(s.seq) + " redelivered=" + (takeover ? "1" : "0") +
              " claim=" + std::to_string(claim_seq));
    return true;
}

// Matched gets --------------------------------------------------------------

std::string DirectGet(const std::string &stream) {
    return "$JS.API.DIRECT.GET." + stream;
}

bool TakenHereLately(NatsQueue &q, uint64_t seq) {
    std::lock_guard<std::mutex> lock(q.gc_mutex);
    const std::deque<uint64_t> &taken = RecentlyTaken(q);
    return std::find(taken.begin(), taken.end(), seq) != taken.end();
}

// Where a look ends: at the get's deadline, or after kLookBudget when that
// comes sooner.
Clock::time_point LookEnd(Clock::time_point deadline) {
    return std::max(deadline, Clock::now() + kLookBudget);
}

// The first message of `filter` from sequence `from`, into `*r` (which
// holds its bytes) and `*s`. DQMX_RC_NO_MESSAGE when there is none,
// DQMX_RC_UNAVAILABLE when the broker did not answer. Read from any copy
// (a direct get, which the copy nearest the client answers) or at the
// stream's leader.
int32_t ReadNextFromACopy(NatsConnection &c, const NatsQueue &q, const std::string &filter,
                          uint64_t from, Clock::time_point deadline, Reply *r, Stored *s) {
    uint64_t token = c.replies->Send(DirectGet(q.place.stream), NextBySubjectRequest(filter, from),
                                     RequestDeadline(deadline));
    if (token == 0)
        return Lost(c);
    *r = c.replies->Wait(token);
    if (!r->Arrived())
        return Lost(c);
    if (r->Status() == 404)
        return DQMX_RC_NO_MESSAGE;
    if (r->Status() != 0)
        return Lost(c);
    *s = FromReply(q, *r);
    return s->seq != 0 ? DQMX_RC_NONE : Lost(c);  // else not an answer a broker gives
}

int32_t ReadNextAtLeader(NatsConnection &c, const NatsQueue &q, const std::string &filter,
                         uint64_t from, Clock::time_point deadline, Reply *r, Stored *s) {
    Clock::time_point give_up = LookEnd(deadline);
    for (;;) {
        // The leader names the sequence; the message is then read by it
        // (an answer the client library decodes).
        uint64_t seq = 0;
        AtLeader next = NextAtLeader(c, q, filter, from, deadline, &seq);
        if (next != AtLeader::Stored)
            return next == AtLeader::Gone ? DQMX_RC_NO_MESSAGE : Lost(c);
        jsOptions o;
        jsOptions_Init(&o);
        o.Wait = std::max<int64_t>(1, MsUntil(RequestDeadline(deadline)));
        natsMsg *m = nullptr;
        jsErrCode jerr = static_cast<jsErrCode>(0);
        natsStatus st = js_GetMsg(&m, c.js, q.place.stream.c_str(), seq, &o, &jerr);
        if (st == NATS_NOT_FOUND || jerr == static_cast<jsErrCode>(kNoMessageFound)) {
            from = seq + 1;  // removed meanwhile: on past it, while there is time
            if (MsUntil(give_up) == 0)
                return DQMX_RC_NO_MESSAGE;
            continue;
        }
        if (st != NATS_OK || m == nullptr)
            return Lost(c);
        *r = Reply(m);
        *s = Check(q, natsMsg_GetSubject(m), natsMsg_GetSequence(m), natsMsg_GetTime(m) / 1000000,
                   natsMsg_GetData(m), natsMsg_GetDataLength(m));
        return s->seq != 0 ? DQMX_RC_NONE : Lost(c);
    }
}

enum class ReadFrom { AnyCopy, Leader };

// One look at the queue for what `filter` selects: takes the first message
// it can. DQMX_RC_NO_MESSAGE when there is none, DQMX_RC_UNAVAILABLE when
// the broker did not answer (or a claim's outcome stayed unknown). A get
// whose time is up stops at what it has looked at; with `stored_before_ms`
// (milliseconds since 1970, 0: none) the look also stops at the first
// message stored at that time or later (or at one whose time it is not
// told).
//
// Past each message another get holds, the look goes on twice as far as
// the last time (up to kMaxStride sequences): gets that start together
// would otherwise read and claim the same messages one after another, and
// those that lost a claim (and then read whose it is) would trail the
// winners to the end of their look and find nothing on a full queue. What
// a look passed over it reads again from its start before it ends with
// nothing, or with a message too long for the buffer, while it has time.
int32_t LookAndTake(NatsConnection &c, NatsQueue &q, const std::string &filter,
                    const GetRequest &request, GetResult *result, Clock::time_point deadline,
                    ReadFrom where = ReadFrom::AnyCopy, int64_t stored_before_ms = 0) {
    const uint64_t start = where == ReadFrom::AnyCopy ? LookFrom(c, q) : 0;
    // The next jump past a message another get holds; above 2, a jump went
    // past sequences the look has not read.
    uint64_t from = start, stride = 1;
    Clock::time_point give_up = LookEnd(deadline);
    auto again_from_start = [&] {
        if (stride <= 2 || MsUntil(give_up) == 0)
            return false;
        from = start;
        stride = 1;
        return true;
    };
    for (;;) {
        Reply r;
        Stored s;
        int32_t rc = where == ReadFrom::Leader
                         ? ReadNextAtLeader(c, q, filter, from, deadline, &r, &s)
                         : ReadNextFromACopy(c, q, filter, from, deadline, &r, &s);
        if (rc == DQMX_RC_NO_MESSAGE && again_from_start())
            continue;
        if (rc != DQMX_RC_NONE)
            return rc;
        if (stored_before_ms != 0 && (s.stored_ms <= 0 || s.stored_ms >= stored_before_ms)) {
            if (again_from_start())
                continue;
            return DQMX_RC_NO_MESSAGE;
        }
        from = s.seq + 1;
        if (TakenHereLately(q, s.seq)) {
            // Delivered already, its removal on its way.
        } else if (!s.usable || s.expired) {
            RemoveUnusable(c, q, s.seq);
            Dropped(q, s);
        } else if (int64_t(s.length) > request.buffer_size) {
            if (again_from_start())
                continue;
            result->length = static_cast<int32_t>(s.length);
            return DQMX_RC_TRUNCATED;
        } else {
            ClaimInFlight claim = StartClaim(c, q, s.seq, deadline);
            Claimed claimed = FinishClaim(c, q, claim, deadline);
            if (claimed.outcome == ClaimOutcome::Unknown) {
                RememberUnknownClaim(c, q, claim);
                return Lost(c);
            }
            if (claimed.outcome == ClaimOutcome::Mine &&
                Deliver(c, q, s, claimed.claim_seq, claimed.takeover, claimed.deliver_by, request,
                        result, deadline))
                return DQMX_RC_NONE;
            if (claimed.outcome == ClaimOutcome::Taken) {
                from = s.seq + stride;
                stride = std::min(2 * stride, kMaxStride);
            }
        }
        // Past a message it could not take: on, while the look has time.
        if (MsUntil(give_up) == 0)
            return DQMX_RC_NO_MESSAGE;
    }
}

// Takes message `seq`, named by a wake-up: its claim and its read go out
// together. DQMX_RC_NO_MESSAGE when it is not one to take after all.
int32_t TakeWoken(NatsConnection &c, NatsQueue &q, uint64_t seq, const GetRequest &request,
                  GetResult *result, Clock::time_point deadline) {
    ClaimInFlight claim = StartClaim(c, q, seq, deadline);
    uint64_t token =
        c.replies->Send(DirectGet(q.place.stream), "{\"seq\":" + std::to_string(seq) + "}",
                        RequestDeadline(deadline));
    Reply r = token == 0 ? Reply() : c.replies->Wait(token);
    Stored s;
    if (r.Arrived() && r.Status() == 0)
        s = FromReply(q, r);
    bool wanted = s.seq == seq && s.usable && !s.expired && request.match.Accepts(s.ids);
    bool fits = int64_t(s.length) <= request.buffer_size;
    Claimed claimed = FinishClaim(c, q, claim, deadline);
    if (claimed.outcome == ClaimOutcome::Unknown) {
        RememberUnknownClaim(c, q, claim);
        return DQMX_RC_NO_MESSAGE;
    }
    if (claimed.outcome != ClaimOutcome::Mine)
        return DQMX_RC_NO_MESSAGE;
    if (!wanted || !fits) {
        ReleaseClaim(c, q, claimed.claim_seq);
        if (wanted) {
            result->length = static_cast<int32_t>(s.length);
            return DQMX_RC_TRUNCATED;
        }
        return DQMX_RC_NO_MESSAGE;
    }
    return Deliver(c, q, s, claimed.claim_seq, claimed.takeover, claimed.deliver_by, request,
                   result, deadline)
               ? DQMX_RC_NONE
               : DQMX_RC_NO_MESSAGE;
}

struct WaitingHere {
    NatsQueue &q;
    WakeWaiter *w;
    bool on = false;
    ~WaitingHere() {
        if (on)
            StopWaiting(q, w);
    }
};

int32_t MatchedGet(NatsConnection &c, NatsQueue &q, const GetRequest &request, GetResult *result,
                   Clock::time_point deadline) {
    std::string filter = MatchFilter(q.place, request.match);
    WakeWaiter waiter;
    waiter.match = request.match;
    WaitingHere waiting{q, &waiter};
    // Listening before the first look, when it costs nothing: that look
    // then also finds what came before the get listened.
    if (Listening(q))
        waiting.on = StartWaiting(c, q, &waiter);
    for (;;) {
        int32_t rc = LookAndTake(c, q, filter, request, result, deadline);
        if (rc != DQMX_RC_NO_MESSAGE && rc != DQMX_RC_UNAVAILABLE)
            return rc;
        if (!c.open)
            return DQMX_RC_BAD_CONNECTION;
        if (MsUntil(deadline) == 0)
            return rc;
        if (rc == DQMX_RC_UNAVAILABLE) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(kRetryPauseMs, MsUntil(deadline))));
            continue;
        }
        if (!waiting.on) {
            // Listening first, then one more look for what came meanwhile.
            waiting.on = StartWaiting(c, q, &waiter);
            if (!waiting.on)
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::min(kRetryPauseMs, MsUntil(deadline))));
            continue;
        }
        for (;;) {
            std::vector<WakeHint> hints =
                WaitForWake(q, &waiter, std::min(deadline, Clock::now() + kRelook));
            if (!c.open)
                return DQMX_RC_BAD_CONNECTION;
            if (hints.empty())
                break;  // a look at the queue, then on waiting
            for (size_t i = 0; i < hints.size(); ++i) {
                rc = TakeWoken(c, q, hints[i].seq, request, result, deadline);
                if (rc != DQMX_RC_NO_MESSAGE) {
                    LeaveHints(q, &waiter, {hints.begin() + i + 1, hints.end()});
                    return rc;
                }
            }
            if (MsUntil(deadline) == 0)
                break;
        }
    }
}

// First-come gets --------------------------------------------------------

std::string ConsumerName(const NatsQueue &q) {
    return "Q" + HexToken(q.name);
}

// Makes (or finds) the queue's consumer: one for the queue, whichever
// connection comes first; one that exists, made by another (perhaps with
// another hold), is used.
bool MakeConsumer(NatsConnection &c, NatsQueue &q) {
    std::string name = ConsumerName(q);
    std::string filter = QueueFilter(q.place);
    jsConsumerConfig cc;
    jsConsumerConfig_Init(&cc);
    cc.Durable = name.c_str();
    cc.FilterSubject = filter.c_str();
    cc.AckPolicy = js_AckExplicit;
    cc.AckWait = int64_t(c.settings.hold_seconds) * 1000 * 1000 * 1000;
    cc.MaxDeliver = -1;
    cc.MaxAckPending = kMaxAckPending;
    cc.DeliverPolicy = js_DeliverAll;
    jsConsumerInfo *info = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    natsStatus s = js_AddConsumer(&info, c.js, q.place.stream.c_str(), &cc, nullptr, &jerr);
    if (s != NATS_OK) {
        info = nullptr;
        s = js_GetConsumerInfo(&info, c.js, q.place.stream.c_str(), name.c_str(), nullptr, &jerr);
    }
    if (info != nullptr)
        jsConsumerInfo_Destroy(info);
    return s == NATS_OK;
}

// The queue's consumer, and this connection's inbox for what it delivers.
// The consumer is made by the housekeeping thread, so that no get waits for
// it (in a cluster, electing its leader takes seconds): until it is there,
// first-come gets take the way gets by id do. Called with first_mutex held;
// false while there is none.
bool EnsurePull(NatsConnection &c, NatsQueue &q) {
    if (q.pull == nullptr) {
        q.pull_inbox = NewInbox(c.inbox_prefix);
        std::string replies = q.pull_inbox + ".*";
        if (natsConnection_SubscribeSync(&q.pull, c.nc, replies.c_str()) != NATS_OK) {
            q.pull = nullptr;
            return false;
        }
        natsSubscription_SetPendingLimits(q.pull, -1, -1);
    }
    if (q.consumer_ready.load())
        return true;
    if (!q.consumer_asked.exchange(true)) {
        NatsConnection *cp = &c;
        std::weak_ptr<NatsQueue> wq;
        {
            std::lock_guard<std::mutex> lock(c.queues_mutex);
            auto it = c.queues.find(q.name);
            if (it != c.queues.end())
                wq = it->second;
        }
        c.Later(
            [cp, wq] {
                std::shared_ptr<NatsQueue> queue = wq.lock();
                if (!queue)
                    return;
                if (MakeConsumer(*cp, *queue))
                    queue->consumer_ready = true;
                else
                    queue->consumer_asked = false;  // asked for again by a later get
            },
            std::chrono::milliseconds(0));
    }
    return false;
}

enum class Fetched { Some, None, NoAnswer };

// A status the broker sends to a request's reply subject (its end), not a
// delivery.
bool IsStatus(natsMsg *m) {
    const char *status = nullptr;
    return natsMsgHeader_Get(m, "Status", &status) == NATS_OK && status != nullptr;
}

// Asks the consumer for up to `n` messages, and collects what comes to the
// inbox into `got`: what is there at once, or else the first that comes
// within `wait_ms` (0: a look, kLookMs). Every request carries its expiry
// and its own reply subject, so that the broker ends each one by itself and
// the end of an earlier request is not taken for this one's. (A request
// without an expiry can stay unanswered for good: the consumer of
// nats-server 2.9.10 miscounts what it has left once a message it had not
// yet offered is removed by a get by id, and then holds such a request
// rather than answer that it has none.) A request the broker has neither
// filled nor ended kAskAgainMs after its expiry is sent once more: the
// consumer of nats-server 2.9.10 now and then drops one while it holds
// messages (it neither counts it as waiting nor delivers to it), and
// answers the next at once. A delivery for an earlier request that came
// late is as good as any. Called with first_mutex held.
Fetched Fetch(NatsConnection &c, NatsQueue &q, int n, int64_t wait_ms,
              std::vector<natsMsg *> *got) {
    int64_t expires_ms = wait_ms > 0 ? wait_ms : kLookMs;
    std::string body = "{\"batch\":" + std::to_string(n) +
                       ",\"no_wait\":true,\"expires\":" + std::to_string(expires_ms * 1000 * 1000) +
                       "}";
    std::string subject = "$JS.API.CONSUMER.MSG.NEXT." + q.place.stream + "." + ConsumerName(q);
    std::vector<std::string> replies;  // the request, and the one sent again
    auto ask = [&] {
        replies.push_back(q.pull_inbox + "." + std::to_string(++q.pull_requests));
        return natsConnection_PublishRequest(c.nc, subject.c_str(), replies.back().c_str(),
                                             body.data(), static_cast<int>(body.size())) == NATS_OK;
    };
    if (!ask())
        return Fetched::NoAnswer;
    // The broker ends a request it cannot fill with a status on its reply
    // subject; the client waits a little longer than the broker would.
    Clock::time_point until =
        Clock::now() + std::chrono::milliseconds(expires_ms + (wait_ms > 0 ? 1000 : 500));
    Clock::time_point ask_again =
        Clock::now() + std::chrono::milliseconds(expires_ms + kAskAgainMs);
    bool answered = false;
    while (int(got->size()) < n) {
        bool may_ask_again = replies.size() == 1 && !answered;
        int64_t left = MsUntil(may_ask_again ? std::min(until, ask_again) : until);
        natsMsg *m = nullptr;
        if (natsSubscription_NextMsg(&m, q.pull, std::max<int64_t>(left, 1)) != NATS_OK) {
            if (may_ask_again && MsUntil(until) > 0 && ask())
                continue;
            break;
        }
        if (IsStatus(m)) {
            bool this_one =
                std::find(replies.begin(), replies.end(), natsMsg_GetSubject(m)) != replies.end();
            natsMsg_Destroy(m);
            if (this_one) {
                answered = true;
                break;
            }
            continue;  // an earlier request's end
        }
        answered = true;
        got->push_back(m);
        until = std::min(until, Clock::now() + std::chrono::milliseconds(50));
    }
    if (!got->empty())
        return Fetched::Some;
    return answered || (wait_ms > 0 && natsConnection_Status(c.nc) == NATS_CONN_STATUS_CONNECTED)
               ? Fetched::None
               : Fetched::NoAnswer;
}

void Answer(NatsConnection &c, natsMsg *m, const char *how) {
    const char *reply = natsMsg_GetReply(m);
    if (reply != nullptr && reply[0] != '\0')
        natsConnection_PublishString(c.nc, reply, how);
}

// Acknowledged: the consumer is done with it, and the stream lets it go.
void Acknowledge(NatsConnection &c, natsMsg *m) {
    Answer(c, m, "+ACK");
    natsMsg_Destroy(m);
}

// Given back: the consumer offers it again, at once or after `delay_ms`.
void GiveBack(NatsConnection &c, natsMsg *m, int64_t delay_ms = 0) {
    if (delay_ms > 0)
        Answer(c, m, ("-NAK {\"delay\":" + std::to_string(delay_ms * 1000 * 1000) + "}").c_str());
    else
        Answer(c, m, "-NAK");
    natsMsg_Destroy(m);
}

// Gives back every held message: claims first (so that the redelivered
// message finds none in its way), then the consumer's deliveries, in order.
// Called with first_mutex held.
void ReleaseHeldLocked(NatsConnection &c, NatsQueue &q) {
    if (q.held.empty())
        return;
    std::vector<uint64_t> tokens;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    for (const Held &h : q.held) {
        NoteRelease(q, h.claim_seq);
        std::string body = "{\"seq\":" + std::to_string(h.claim_seq) + ",\"no_erase\":true}";
        tokens.push_back(
            c.replies->Send("$JS.API.STREAM.MSG.DELETE." + q.place.stream, body, deadline));
    }
    for (uint64_t token : tokens)
        if (token != 0)
            c.replies->Wait(token);
    for (Held &h : q.held)
        GiveBack(c, h.msg);
    q.held.clear();
}

// Claims what a fetch took and keeps what it holds, in order. True when
// the broker left a claim or a read unanswered. Called with first_mutex
// held.
bool ClaimFetched(NatsConnection &c, NatsQueue &q, std::vector<natsMsg *> &fetched,
                  Clock::time_point deadline) {
    bool unanswered = false;
    struct Pending {
        natsMsg *m;
        Stored s;
        ClaimInFlight claim;
    };
    std::vector<Pending> pending;
    for (natsMsg *m : fetched) {
        Stored s = FromDelivery(q, m);
        if (s.seq == 0) {
            // A delivery that does not say what it is, or one outside the
            // queue (a copy of the stream that disagrees with the leader
            // after the engine reset it): left alone, and not offered
            // again at once.
            GiveBack(c, m, int64_t(c.settings.hold_seconds) * 1000);
            continue;
        }
        if (!s.usable || s.expired) {
            Dropped(q, s);
            Acknowledge(c, m);  // nobody can use it: it leaves the stream
            continue;
        }
        pending.push_back(Pending{m, s, StartClaim(c, q, s.seq, deadline)});
    }
    std::vector<ClaimInFlight> claims;
    for (const Pending &p : pending)
        claims.push_back(p.claim);
    std::vector<Claimed> settled = FinishClaims(c, q, claims, deadline);
    for (size_t i = 0; i < pending.size(); i++) {
        Pending &p = pending[i];
        const Claimed &claimed = settled[i];
        if (claimed.outcome == ClaimOutcome::Mine) {
            AtLeader there = NeedsLeaderCheck(p.s.stored_ms) ? LookAtLeader(c, q, p.s.seq, deadline)
                                                             : AtLeader::Stored;
            if (there != AtLeader::Stored) {
                // Gone: the consumer is told it is done with it. Not known:
                // given back, never acknowledged, since acknowledging
                // removes it from the stream.
                ReleaseClaim(c, q, claimed.claim_seq);
                if (there == AtLeader::Gone) {
                    Acknowledge(c, p.m);
                } else {
                    unanswered = true;
                    GiveBack(c, p.m);
                }
                continue;
            }
            Held h;
            h.msg = p.m;
            h.seq = p.s.seq;
            h.claim_seq = claimed.claim_seq;
            h.claimed_at = claimed.deliver_by;
            h.redelivered = claimed.takeover;
            h.ids = p.s.ids;
            h.data = p.s.data;
            h.length = p.s.length;
            q.held.push_back(h);
        } else if (claimed.outcome == ClaimOutcome::Taken) {
            // Held by another get, which removes it once delivered; should
            // that get die, the consumer offers it again once its hold is
            // over (and at once when the message is gone).
            GiveBack(c, p.m, std::max<int64_t>(claimed.hold_left_ms, kMinGiveBackMs));
        } else {
            unanswered = true;
            RememberUnknownClaim(c, q, p.claim);
            GiveBack(c, p.m);
        }
    }
    return unanswered;
}

// The consumer gave this get nothing it can take: a message it should have
// offered long since is taken from the stream. Such a message has waited
// longer than any hold and any give-back could keep it from the consumer's
// deliveries (twice the hold and 2 s): the consumer has lost track of it
// (the engine can reset a stream under a consumer that then believes it
// delivered sequences the stream has since given to new messages). It is
// taken the way gets by id take theirs, so that nothing stored stays
// undelivered whatever the consumer believes, but read at the stream's
// leader: a copy the engine has reset (the consumer's own, perhaps) may
// not hold it, and a direct get is answered by the copy nearest the
// client. Looked for once a second at
// most, and at once again after a take, since more may wait behind it.
// DQMX_RC_NO_MESSAGE when there is none (or it is not time to look again).
// Called with first_mutex held.
int32_t TakeOverdue(NatsConnection &c, NatsQueue &q, const GetRequest &request, GetResult *result,
                    Clock::time_point deadline) {
    Clock::time_point now = Clock::now();
    if (now < q.next_overdue_look)
        return DQMX_RC_NO_MESSAGE;
    q.next_overdue_look = now + kOverdueLook;
    int64_t overdue_ms = 2 * int64_t(c.settings.hold_seconds) * 1000 + 2000;
    int32_t rc = LookAndTake(c, q, QueueFilter(q.place), request, result, deadline,
                             ReadFrom::Leader, NowUnixMs() - overdue_ms);
    if (rc == DQMX_RC_NONE)
        q.next_overdue_look = Clock::now();
    return rc;
}

int32_t FirstComeGet(NatsConnection &c, NatsQueue &q, const GetRequest &request, GetResult *result,
                     Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(q.first_mutex);
    // What is held waits for the next get from when this one ends.
    struct Ended {
        std::unique_lock<std::mutex> &lock;
        NatsQueue &q;
        ~Ended() {
            if (lock.owns_lock())
                q.last_first_get = Clock::now();
        }
    } ended{lock, q};
    q.last_first_get = Clock::now();
    // What the consumer offers but cannot be taken (held elsewhere, its
    // claim unanswered) does not keep the get past its wait.
    Clock::time_point give_up = LookEnd(deadline);
    if (!EnsurePull(c, q)) {
        lock.unlock();
        return MatchedGet(c, q, request, result, deadline);
    }
    for (;;) {
        if (!c.open)
            return DQMX_RC_BAD_CONNECTION;
        while (!q.held.empty()) {
            Held h = q.held.front();
            if (Clock::now() >= h.claimed_at) {
                // Held too long to deliver safely: back to the queue.
                q.held.pop_front();
                ReleaseClaim(c, q, h.claim_seq);
                GiveBack(c, h.msg);
                continue;
            }
            if (int64_t(h.length) > request.buffer_size) {
                // It stays first: everything taken ahead goes back, in order.
                result->length = static_cast<int32_t>(h.length);
                ReleaseHeldLocked(c, q);
                return DQMX_RC_TRUNCATED;
            }
            q.held.pop_front();
            if (h.length > 0)
                std::memcpy(request.buffer, h.data, h.length);
            result->ids = h.ids;
            result->length = static_cast<int32_t>(h.length);
            result->redelivered = h.redelivered;
            if (h.redelivered)
                CountRedelivery();
            if (BrokerEventsOn())
                Event("take " + HexToken(q.name) + " " + Hex(h.ids.msg_id) + " seq=" +
                      std::to_string(h.seq) + " redelivered=" + (h.redelivered ? "1" : "0") +
                      " claim=" + std::to_string(h.claim_seq));
            Acknowledge(c, h.msg);  // which removes it from the stream
            NoteTaken(q, h.seq);
            return DQMX_RC_NONE;
        }
        std::vector<natsMsg *> fetched;
        Fetched f = Fetch(c, q, q.prefetch, 0, &fetched);
        if (f == Fetched::None) {
            int32_t rc = TakeOverdue(c, q, request, result, deadline);
            if (rc == DQMX_RC_NONE || rc == DQMX_RC_TRUNCATED)
                return rc;
        }
        if (f == Fetched::None) {
            int64_t left = MsUntil(deadline);
            if (left == 0)
                return DQMX_RC_NO_MESSAGE;
            q.prefetch = 1;
            f = Fetch(c, q, 1, std::min(left, kLongPollMs), &fetched);
            if (f == Fetched::None)
                continue;
        } else if (f == Fetched::Some && int(fetched.size()) == q.prefetch) {
            q.prefetch = std::min(2 * q.prefetch, kMaxPrefetch);  // a backlog: take more at once
        }
        if (f == Fetched::NoAnswer) {
            if (!c.open)
                return DQMX_RC_BAD_CONNECTION;
            // The consumer does not answer (its leader being elected, or
            // lost): the rest of this get reads the stream as gets by id do.
            lock.unlock();
            return MatchedGet(c, q, request, result, deadline);
        }
        bool unanswered = ClaimFetched(c, q, fetched, deadline);
        if (q.held.empty()) {
            // Nothing it offered could be taken (held by others, or copies
            // that disagree with the stream's leader).
            int32_t rc = TakeOverdue(c, q, request, result, deadline);
            if (rc == DQMX_RC_NONE || rc == DQMX_RC_TRUNCATED)
                return rc;
            if (MsUntil(give_up) == 0)
                return unanswered ? Lost(c) : DQMX_RC_NO_MESSAGE;
        }
    }
}

}  // namespace

NatsQueue::~NatsQueue() {
    for (Held &h : held)
        natsMsg_Destroy(h.msg);
    if (pull != nullptr)
        natsSubscription_Destroy(pull);
    if (wake_sub != nullptr) {
        natsSubscription_Unsubscribe(wake_sub);
        std::unique_lock<std::mutex> lock(wake_mutex);
        wake_cv.wait_for(lock, std::chrono::seconds(2), [this] { return wake_done; });
        lock.unlock();
        natsSubscription_Destroy(wake_sub);
    }
}

int32_t NatsOpen(BackendConnection &bc, const std::string &name,
                 std::shared_ptr<BackendQueue> *out) {
    auto &c = static_cast<NatsConnection &>(bc);
    if (!c.open)
        return DQMX_RC_BAD_CONNECTION;
    QueuePlace place = c.settings.stream_per_queue ? OwnStreamPlace(c.settings.stream, name)
                                                   : SharedPlace(c.settings.stream, name);
    // Its stream made, or found fit, first (the one every queue shares was
    // at the connection), and what it was then.
    StreamFound stream;
    if (int32_t rc = EnsureStream(c, place.stream, &stream))
        return rc;
    std::lock_guard<std::mutex> lock(c.queues_mutex);
    std::shared_ptr<NatsQueue> &q = c.queues[name];
    if (!q) {
        q = std::make_shared<NatsQueue>();
        q->name = name;
        q->place = place;
        q->stream_key = c.broker + "\n" + place.stream;
        q->floor = FloorOf(q->stream_key, stream, name);
    }
    *out = q;
    return DQMX_RC_NONE;
}

int32_t NatsPut(BackendConnection &bc, BackendQueue &bq, PutRequest *request) {
    auto &c = static_cast<NatsConnection &>(bc);
    auto &q = static_cast<NatsQueue &>(bq);
    if (!c.open)
        return DQMX_RC_BAD_CONNECTION;
    int64_t max_payload = natsConnection_GetMaxPayload(c.nc);
    if (request->length > size_t(INT32_MAX) - kFrameHeader ||
        (max_payload > 0 && int64_t(request->length + kFrameHeader) > max_payload))
        return DQMX_RC_BAD_LENGTH;
    if (request->assign_id && IsZero(request->ids.msg_id))
        request->ids.msg_id = NewNatsId(c);
    int64_t expires = request->expiry_ms > 0 ? NowUnixMs() + request->expiry_ms : 0;
    std::string subject = MessageSubject(q.place, request->ids);
    std::string msg_id = c.owner + "-" + std::to_string(c.next_put.fetch_add(1));
    int64_t timeout_ms = request->timeout_seconds > 0 ? int64_t(request->timeout_seconds) * 1000
                                                      : kDefaultPutTimeoutMs;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // One buffer for the frame: the caller's bytes are copied once, here.
    std::string frame(kFrameHeader + request->length, '\0');
    EncodeFrameHeader(request->ids, request->length, expires,
                      reinterpret_cast<uint8_t *>(&frame[0]));
    if (request->length > 0)
        std::memcpy(&frame[kFrameHeader], request->data, request->length);
    bool maybe_stored = false;  // an attempt went unanswered
    bool refused = false;
    for (;;) {
        if (natsConnection_Status(c.nc) == NATS_CONN_STATUS_CONNECTED) {
            std::string reply;
            uint64_t token = c.replies->NewToken(RequestDeadline(deadline), &reply);
            natsMsg *m = nullptr;
            bool sent = natsMsg_Create(&m, subject.c_str(), reply.c_str(), frame.data(),
                                       static_cast<int>(frame.size())) == NATS_OK &&
                        natsMsgHeader_Set(m, "Nats-Msg-Id", msg_id.c_str()) == NATS_OK &&
                        c.replies->Publish(token, m);
            if (m != nullptr)
                natsMsg_Destroy(m);
            Reply r = c.replies->Wait(token);
            if (sent && !r.Arrived()) {
                maybe_stored = true;
            } else if (r.Arrived() && r.Status() == 0) {
                PubAck ack = ParsePubAck(r.Data(), r.Size());
                if (ack.stored) {
                    NoteStored(q, ack.seq);
                    PublishWake(c, q, request->ids, ack.seq);
                    if (BrokerEventsOn())
                        Event("put " + HexToken(q.name) + " " + Hex(request->ids.msg_id) +
                              " seq=" + std::to_string(ack.seq));
                    return DQMX_RC_NONE;
                }
                if (ack.err_code != kClusterNotAvailable && ack.err_code != -1) {
                    refused = true;
                    break;
                }
            }
            // No responders, or the cluster between leaders: nothing stored
            // by this attempt; again.
        }
        if (!c.open)
            return DQMX_RC_BAD_CONNECTION;
        if (MsUntil(deadline) == 0)
            break;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min(kRetryPauseMs, MsUntil(deadline))));
    }
    if (maybe_stored)
        return DQMX_RC_PUT_UNCERTAIN;
    return refused ? DQMX_RC_BROKER_FAILED : DQMX_RC_UNAVAILABLE;
}

int32_t NatsGet(BackendConnection &bc, BackendQueue &bq, const GetRequest &request,
                GetResult *result) {
    auto &c = static_cast<NatsConnection &>(bc);
    auto &q = static_cast<NatsQueue &>(bq);
    if (!c.open)
        return DQMX_RC_BAD_CONNECTION;
    Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(std::max(request.wait_seconds, 0));
    int32_t rc = request.match.kind == MatchKind::First
                     ? FirstComeGet(c, q, request, result, deadline)
                     : MatchedGet(c, q, request, result, deadline);
    if (!c.open && rc != DQMX_RC_NONE && rc != DQMX_RC_TRUNCATED)
        return DQMX_RC_BAD_CONNECTION;
    return rc;
}

void ReleaseIdleHeld(NatsConnection &c, NatsQueue &q) {
    std::unique_lock<std::mutex> lock(q.first_mutex, std::try_to_lock);
    if (!lock.owns_lock() || Clock::now() - q.last_first_get < kIdleHeld)
        return;
    ReleaseHeldLocked(c, q);
    // Deliveries that came after the get that asked for them had ended.
    int pending = 0;
    if (q.pull == nullptr || natsSubscription_GetPending(q.pull, &pending, nullptr) != NATS_OK)
        return;
    for (; pending > 0; pending--) {
        natsMsg *m = nullptr;
        if (natsSubscription_NextMsg(&m, q.pull, 1) != NATS_OK)
            break;
        if (IsStatus(m))
            natsMsg_Destroy(m);
        else
            GiveBack(c, m);
    }
}

void ReleaseAllHeld(NatsConnection &c, NatsQueue &q) {
    // A first-come get in progress holds nothing while it waits for the
    // consumer; it is not waited for here.
    std::unique_lock<std::mutex> lock(q.first_mutex, std::try_to_lock);
    if (lock.owns_lock())
        ReleaseHeldLocked(c, q);
}

namespace {
const Backend kNats = {NatsConnect, NatsOpen, NatsPut, NatsGet, NatsClose, false};
}  // namespace

const Backend *NatsBackend() {
    return &kNats;
}

}  // namespace dqmx
