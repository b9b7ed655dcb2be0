// The queues over a NATS JetStream broker. Design (why, in short):
//
// - One stream (DQMX_NATS_STREAM) holds every queue; a message's subject is
//   <stream>.<queue hex>.<id hex> (nats_codec.h), so a queue is a subject
//   filter and a get by id is one exact subject.
// - A put is a JetStream publish that returns only once the broker has
//   stored the message (its acknowledgement); each put carries a
//   de-duplication id, so a publish retried after a lost acknowledgement
//   (while the client moves to another node) is stored once.
// - A get reads the first message of its filter (direct get, next by
//   subject) and claims it by deleting that sequence: the broker deletes a
//   sequence once, so exactly one getter wins it; a getter that loses goes
//   on a few sequences further, at random, so that competing getters spread
//   over the queue rather than all reach for the same next message. A
//   message too large for the buffer is not deleted: it stays first in its
//   queue. The same path serves first-come gets on a shared queue and gets
//   by id, so the two may mix on one queue and no message is ever held by a
//   consumer that died. (A pull consumer per queue might claim faster under
//   heavy competition, but it holds delivered messages until they are
//   acknowledged or time out, which a truncated get or a get by id on the
//   same queue cannot share.)
// - A get that may wait subscribes to its filter's wake-up subjects before
//   its first look and, finding nothing, sleeps until a message arrives
//   there or its wait ends: no polling.
//   The stream republishes each message there once it has stored it, with
//   its sequence, so a woken get claims it by one delete, with no look. (A
//   stream made elsewhere without that: the get listens to the queue's own
//   subjects, where a message shows before it is stored, and looks again
//   after short pauses.)
// - While the broker cannot be reached, puts and gets retry every 100 ms
//   until their time is up, then fail with DQMX_RC_UNAVAILABLE; the client
//   library reconnects by itself, also to another node of a cluster.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "nats_backend.h"
#include "nats_codec.h"

namespace dqmx {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kDefaultPutTimeoutMs = 5000;
constexpr int64_t kRequestFloorMs = 500;  // the least a single broker request may take
constexpr int64_t kRequestCeilMs = 2000;  // the most, so a dead node is left soon
constexpr int64_t kRetryPauseMs = 100;

int64_t NowUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t MsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max<int64_t>(0, left.count());
}

int64_t RequestWait(Clock::time_point deadline) {
    return std::min(kRequestCeilMs, std::max(kRequestFloorMs, MsUntil(deadline)));
}

// What a failed broker call means for the caller: its own disconnection, or
// a broker that cannot be reached (which may pass).
int32_t Lost(const NatsConnection &c) {
    return c.open ? DQMX_RC_UNAVAILABLE : DQMX_RC_BAD_CONNECTION;
}

void Pause(int64_t ms, Clock::time_point deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, MsUntil(deadline))));
}

}  // namespace

int32_t NatsOpen(BackendConnection &bc, const std::string &name,
                 std::shared_ptr<BackendQueue> *out) {
    auto &c = static_cast<NatsConnection &>(bc);
    if (!c.open)
        return DQMX_RC_BAD_CONNECTION;
    auto q = std::make_shared<NatsQueue>();
    q->name = name;
    *out = std::move(q);
    return DQMX_RC_NONE;
}

int32_t NatsPut(BackendConnection &bc, BackendQueue &bq, PutRequest *request) {
    NatsConnection *c = &static_cast<NatsConnection &>(bc);
    const std::string &queue = static_cast<NatsQueue &>(bq).name;
    if (!c->open)
        return DQMX_RC_BAD_CONNECTION;
    if (request->length > size_t(INT32_MAX) - kFrameHeader)
        return DQMX_RC_BAD_LENGTH;
    if (request->assign_id && IsZero(request->ids.msg_id))
        request->ids.msg_id = NewNatsId(*c);
    int64_t expires = request->expiry_ms > 0 ? NowUnixMs() + request->expiry_ms : 0;
    std::string frame = EncodeFrame(request->ids, request->data, request->length, expires);
    std::string subject = MessageSubject(c->stream, queue, request->ids.msg_id);
    std::string dedup = c->id_prefix + "-" + std::to_string(c->next_put.fetch_add(1));
    int64_t timeout_ms = request->timeout_seconds > 0 ? int64_t(request->timeout_seconds) * 1000
                                                      : kDefaultPutTimeoutMs;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        jsPubOptions po;
        jsPubOptions_Init(&po);
        po.MaxWait = RequestWait(deadline);
        po.MsgId = dedup.c_str();
        jsPubAck *ack = nullptr;
        jsErrCode jerr = static_cast<jsErrCode>(0);
        natsStatus s = js_Publish(&ack, c->js, subject.c_str(), frame.data(),
                                  static_cast<int>(frame.size()), &po, &jerr);
        if (ack != nullptr)
            jsPubAck_Destroy(ack);
        if (s == NATS_OK)
            return DQMX_RC_NONE;
        if (!c->open)
            return DQMX_RC_BAD_CONNECTION;
        if (s == NATS_MAX_PAYLOAD)
            return DQMX_RC_BAD_LENGTH;
        // Anything else may pass (a node lost, a leader being elected): the
        // same publish again, stored once thanks to its de-duplication id.
        if (MsUntil(deadline) == 0)
            return jerr != 0 ? DQMX_RC_BROKER_FAILED : DQMX_RC_UNAVAILABLE;
        Pause(kRetryPauseMs, deadline);
    }
}

namespace {

// The stream sequence a direct get answered with, from its header (0 when
// it has none that can be read).
uint64_t Sequence(natsMsg *m) {
    const char *v = nullptr;
    if (natsMsgHeader_Get(m, "Nats-Sequence", &v) != NATS_OK)
        return 0;
    return ParseSequence(v);
}

struct MsgHolder {
    natsMsg *m = nullptr;
    ~MsgHolder() {
        if (m != nullptr)
            natsMsg_Destroy(m);
    }
};

enum class Claim { Taken, Truncated, Lost, Dropped, Failed };

// Claims the stored message `m` (a direct get's answer or a wake-up, both
// carrying its stream sequence) by deleting it. Taken: it is in *out.
// Truncated: it is larger than `buffer_size` and stays, its length in
// *length. Lost: another getter deleted it first. Dropped: nobody can use it
// (not ours, or expired), so it was deleted. Failed: no usable answer from
// the broker.
Claim ClaimMessage(NatsConnection &c, natsMsg *m, int32_t buffer_size, Clock::time_point deadline,
                   uint8_t *buffer, GetResult *out, uint64_t *seq_out) {
    uint64_t seq = Sequence(m);
    *seq_out = seq;
    if (seq == 0)
        return Claim::Failed;  // not an answer a broker gives
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(natsMsg_GetData(m));
    int n = natsMsg_GetDataLength(m);
    MessageIds got;
    int64_t expires = 0;
    uint32_t data_length = 0;
    bool usable =
        n >= 0 &&
        DecodeFrameHeader(bytes, size_t(n), &got, &expires, &data_length) == FrameStatus::Ok &&
        (expires == 0 || expires > NowUnixMs());
    if (usable && int64_t(data_length) > buffer_size) {
        out->length = static_cast<int32_t>(data_length);
        return Claim::Truncated;
    }
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = RequestWait(deadline);
    jsErrCode jerr = static_cast<jsErrCode>(0);
    natsStatus s = js_DeleteMsg(c.js, c.stream.c_str(), seq, &jo, &jerr);
    if (s != NATS_OK)
        return jerr == JSSequenceNotFoundErr || jerr == JSStreamMsgDeleteFailed ? Claim::Lost
                                                                                : Claim::Failed;
    if (!usable)
        return Claim::Dropped;
    if (data_length > 0)
        std::memcpy(buffer, bytes + kFrameHeader, data_length);
    out->ids = got;
    out->length = static_cast<int32_t>(data_length);
    return Claim::Taken;
}

// One look at the queue: takes its first live message for `filter`.
// DQMX_RC_NO_MESSAGE when there is none, DQMX_RC_UNAVAILABLE when the broker
// did not answer.
int32_t TryTake(NatsConnection &c, const std::string &filter, int32_t buffer_size,
                Clock::time_point deadline, uint8_t *buffer, GetResult *out) {
    // A getter that loses a claim goes on a few messages further (at
    // random), so that competing getters spread over the queue instead of
    // all reaching for the same next message; once it has skipped, "none
    // left" sends it back to the start, where what it skipped still waits.
    uint64_t from = 0;
    bool skipped = false;
    for (;;) {
        jsOptions jo;
        jsOptions_Init(&jo);
        jo.Wait = RequestWait(deadline);
        jsDirectGetMsgOptions dg;
        jsDirectGetMsgOptions_Init(&dg);
        dg.Sequence = from;
        dg.NextBySubject = filter.c_str();
        MsgHolder got;
        natsStatus s = js_DirectGetMsg(&got.m, c.js, c.stream.c_str(), &jo, &dg);
        if (s == NATS_NOT_FOUND && skipped) {
            from = 0;
            skipped = false;
            continue;
        }
        if (s == NATS_NOT_FOUND)
            return DQMX_RC_NO_MESSAGE;
        if (s != NATS_OK)
            return Lost(c);
        uint64_t seq = 0;
        switch (ClaimMessage(c, got.m, buffer_size, deadline, buffer, out, &seq)) {
            case Claim::Taken:
                return DQMX_RC_NONE;
            case Claim::Truncated:
                return DQMX_RC_TRUNCATED;
            case Claim::Failed:
                return Lost(c);
            case Claim::Dropped:
                from = seq + 1;
                break;
            case Claim::Lost: {
                thread_local std::minstd_rand jitter{std::random_device{}()};
                uint64_t jump = jitter() % 8;
                from = seq + 1 + jump;
                skipped = skipped || jump > 0;
                break;
            }
        }
    }
}

// A get's wake-up subscription, retired by the connection when the get ends.
struct SubHolder {
    NatsConnection &c;
    natsSubscription *sub = nullptr;
    explicit SubHolder(NatsConnection &connection) : c(connection) {}
    ~SubHolder() {
        if (sub != nullptr)
            c.Retire(sub);
    }
};

}  // namespace

int32_t NatsGet(BackendConnection &bc, BackendQueue &bq, const GetRequest &request,
                GetResult *result) {
    NatsConnection *c = &static_cast<NatsConnection &>(bc);
    const std::string &queue = static_cast<NatsQueue &>(bq).name;
    if (!c->open)
        return DQMX_RC_BAD_CONNECTION;
    if (request.match.kind == MatchKind::CorrelId)
        return DQMX_RC_BROKER_FAILED;  // not yet over the broker
    int32_t wait_seconds = request.wait_seconds;
    int32_t buffer_size = request.buffer_size;
    std::string filter = request.match.kind == MatchKind::MsgId
                             ? MessageSubject(c->stream, queue, request.match.id)
                             : QueueFilter(c->stream, queue);
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(std::max(wait_seconds, 0));
    // A get that may wait subscribes before its first look. The broker
    // handles a connection's requests in order, so the subscription is in
    // place before that look: a message stored after it wakes us. (In a
    // cluster the subscription reaches the other nodes a moment later; a
    // wake-up missed then is made good by the look when the wait ends.)
    SubHolder wake(*c);
    std::string wake_filter = c->wakes_after_store ? WakeSubject(filter) : filter;
    if (wait_seconds > 0 &&
        natsConnection_SubscribeSync(&wake.sub, c->nc, wake_filter.c_str()) != NATS_OK) {
        wake.sub = nullptr;  // none was made
    }
    int woken_early = 0;
    for (;;) {
        int32_t rc = TryTake(*c, filter, buffer_size, deadline, request.buffer, result);
        if (rc != DQMX_RC_NO_MESSAGE && rc != DQMX_RC_UNAVAILABLE)
            return rc;
        int64_t left = MsUntil(deadline);
        if (left == 0)
            return rc;
        if (rc == DQMX_RC_UNAVAILABLE) {
            Pause(kRetryPauseMs, deadline);
            continue;
        }
        if (wake.sub == nullptr) {
            // Subscribing failed (the connection is down, say): again, then
            // look once more.
            if (natsConnection_SubscribeSync(&wake.sub, c->nc, wake_filter.c_str()) != NATS_OK) {
                wake.sub = nullptr;  // none was made
                if (!c->open)
                    return DQMX_RC_BAD_CONNECTION;
                Pause(kRetryPauseMs, deadline);
            }
            continue;
        }
        // Woken by a stream that shows a message before it has stored it:
        // looks again after 0.1, 0.2, 0.4 ... 12.8 ms, then sleeps again.
        if (woken_early > 0 && woken_early <= 8) {
            auto pause = std::chrono::microseconds(100 << (woken_early - 1));
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
            woken_early++;
            continue;
        }
        MsgHolder arrived;
        natsStatus s = natsSubscription_NextMsg(&arrived.m, wake.sub, left);
        if (s == NATS_OK && !c->wakes_after_store) {
            woken_early = 1;
        } else if (s == NATS_OK) {
            // Stored, and here with its sequence: claimed at once. When that
            // does not take it (another getter won it), the get looks at the
            // queue again.
            uint64_t seq = 0;
            Claim claim =
                ClaimMessage(*c, arrived.m, buffer_size, deadline, request.buffer, result, &seq);
            if (claim == Claim::Taken)
                return DQMX_RC_NONE;
            if (claim == Claim::Truncated)
                return DQMX_RC_TRUNCATED;
        } else if (s == NATS_CONNECTION_CLOSED || s == NATS_INVALID_SUBSCRIPTION) {
            if (!c->open)
                return DQMX_RC_BAD_CONNECTION;
            Pause(kRetryPauseMs, deadline);
        }
        // A time-out goes round once more: the look after it still takes a
        // message stored meanwhile.
    }
}

namespace {
const Backend kNats = {NatsConnect, NatsOpen, NatsPut, NatsGet, NatsClose, false};
}  // namespace

const Backend *NatsBackend() {
    return &kNats;
}

}  // namespace dqmx
