// The queue manager over a NATS JetStream broker. Design (why, in short):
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
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "handles.h"
#include "nats_codec.h"
#include "nats_settings.h"
#include "transport.h"

namespace dqmx {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kConnectTimeoutMs = 2000;
constexpr int64_t kDefaultPutTimeoutMs = 5000;
constexpr int64_t kRequestFloorMs = 500;  // the least a single broker request may take
constexpr int64_t kRequestCeilMs = 2000;  // the most, so a dead node is left soon
constexpr int64_t kRetryPauseMs = 100;

struct NatsConnection {
    natsConnection *nc = nullptr;
    jsCtx *js = nullptr;
    std::string stream;
    std::string id_prefix;  // random, 12 characters: unique to this connection
    std::atomic<uint64_t> next_id{1};
    std::atomic<uint64_t> next_put{1};
    std::atomic<bool> open{true};
    bool wakes_after_store = true;  // see EnsureStream
    std::mutex mutex;               // guards objects
    std::map<int32_t, std::string> objects;

    // Wake-up subscriptions a get has finished with: unsubscribed at once
    // but destroyed only seconds later. The client library (3.4) can still
    // be handing a just-arrived message to a subscription that another
    // thread destroys, and then crashes; an unsubscribed subscription that
    // still exists merely drops the message.
    std::mutex retired_mutex;
    std::deque<std::pair<std::chrono::steady_clock::time_point, natsSubscription *>> retired;

    void Retire(natsSubscription *sub) {
        natsSubscription_Unsubscribe(sub);
        auto now = std::chrono::steady_clock::now();
        std::vector<natsSubscription *> old;
        {
            std::lock_guard<std::mutex> lock(retired_mutex);
            retired.emplace_back(now, sub);
            while (!retired.empty() && now - retired.front().first > std::chrono::seconds(2)) {
                old.push_back(retired.front().second);
                retired.pop_front();
            }
        }
        for (natsSubscription *s : old)
            natsSubscription_Destroy(s);
    }

    ~NatsConnection() {
        if (nc != nullptr)
            natsConnection_Close(nc);  // no more deliveries to any subscription
        for (auto &r : retired)
            natsSubscription_Destroy(r.second);
        if (js != nullptr)
            jsCtx_Destroy(js);
        if (nc != nullptr)
            natsConnection_Destroy(nc);
    }
};

struct Registry {
    std::mutex mutex;
    std::map<int32_t, std::shared_ptr<NatsConnection>> connections;
};

Registry &TheRegistry() {
    static Registry *r = new Registry;  // never destroyed: usable until the process ends
    return *r;
}

std::shared_ptr<NatsConnection> Find(int32_t conn) {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.connections.find(conn);
    return it == r.connections.end() ? nullptr : it->second;
}

const char *GetEnv(const char *name) {
    return std::getenv(name);
}

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string RandomText(size_t n) {
    std::random_device device;
    std::string out;
    while (out.size() < n)
        out.push_back(kAlphabet[device() % 62]);
    return out;
}

std::string Counter(uint64_t v, size_t n) {
    std::string out(n, '0');
    for (size_t i = n; i-- > 0;) {
        out[i] = kAlphabet[v % 62];
        v /= 62;
    }
    return out;
}

// "DQMX", 12 random characters of the connection, 8 of its counter.
MessageId NewId(NatsConnection &c) {
    std::string text = "DQMX" + c.id_prefix + Counter(c.next_id.fetch_add(1), 8);
    MessageId id;
    std::copy(text.begin(), text.begin() + DQMX_ID_LEN, id.begin());
    return id;
}

bool IsZero(const MessageId &id) {
    return std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; });
}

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

std::string Url(const std::string &address, int32_t port, bool tls) {
    std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return std::string(tls ? "tls://" : "nats://") + host + ":" + std::to_string(port);
}

int32_t ConnectFailure(natsStatus s) {
    const char *text = nats_GetLastError(nullptr);
    if (s == NATS_CONNECTION_AUTH_FAILED ||
        (text != nullptr && std::strstr(text, "Authorization") != nullptr))
        return DQMX_RC_NOT_AUTHORIZED;
    if (s == NATS_SSL_ERROR || s == NATS_SECURE_CONNECTION_REQUIRED ||
        s == NATS_SECURE_CONNECTION_WANTED)
        return DQMX_RC_TLS_FAILED;
    return DQMX_RC_UNAVAILABLE;
}

struct OptionsHolder {
    natsOptions *opts = nullptr;
    ~OptionsHolder() {
        if (opts != nullptr)
            natsOptions_Destroy(opts);
    }
};

int32_t MakeOptions(const std::string &address, int32_t port, const std::string &user,
                    const std::string &password, const NatsSettings &settings, natsOptions **out) {
    natsOptions *o = nullptr;
    if (natsOptions_Create(&o) != NATS_OK)
        return DQMX_RC_NO_RESOURCES;
    *out = o;
    bool tls = !settings.ca_file.empty();
    std::string url = Url(address, port, tls);
    natsStatus s = natsOptions_SetURL(o, url.c_str());
    if (s == NATS_OK && (!user.empty() || !password.empty()))
        s = natsOptions_SetUserInfo(o, user.c_str(), password.c_str());
    if (s == NATS_OK)
        s = natsOptions_SetTimeout(o, kConnectTimeoutMs);
    if (s == NATS_OK)
        s = natsOptions_SetMaxReconnect(o, 120);
    if (s == NATS_OK)
        s = natsOptions_SetReconnectWait(o, 500);
    if (s == NATS_OK)
        s = natsOptions_SetFailRequestsOnDisconnect(o, true);
    // Every call waits for the broker's answer, so nothing gains from being
    // gathered by the client library's flusher: each request goes at once.
    if (s == NATS_OK)
        s = natsOptions_SetSendAsap(o, true);
    if (s != NATS_OK)
        return DQMX_RC_BAD_ADDRESS;
    if (tls) {
        if (natsOptions_SetSecure(o, true) != NATS_OK ||
            natsOptions_LoadCATrustedCertificates(o, settings.ca_file.c_str()) != NATS_OK)
            return DQMX_RC_TLS_FILE;
        if (!settings.cert_file.empty() &&
            natsOptions_LoadCertificatesChain(o, settings.cert_file.c_str(),
                                              settings.key_file.c_str()) != NATS_OK)
            return DQMX_RC_TLS_FILE;
    }
    return DQMX_RC_NONE;
}

// Creates the stream unless it exists (an existing one is used with whatever
// configuration it has). *wakes_after_store tells whether the stream
// republishes what it stores where waiting gets listen: every stream this
// library makes does; one made otherwise may not (the broker cannot add it
// later), and then waiting gets listen to the queue's own subjects instead.
int32_t EnsureStream(jsCtx *js, const NatsSettings &settings, bool *wakes_after_store) {
    jsStreamConfig cfg;
    jsStreamConfig_Init(&cfg);
    std::string subjects = settings.stream + ".>";
    const char *subject_list[1] = {subjects.c_str()};
    cfg.Name = settings.stream.c_str();
    cfg.Subjects = subject_list;
    cfg.SubjectsLen = 1;
    cfg.Storage = settings.memory_storage ? js_MemoryStorage : js_FileStorage;
    cfg.Replicas = settings.replicas;
    cfg.AllowDirect = true;
    jsRePublish wake;
    jsRePublish_Init(&wake);
    std::string wake_subjects = WakeSubject(subjects);
    wake.Source = subjects.c_str();
    wake.Destination = wake_subjects.c_str();
    cfg.RePublish = &wake;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    jsStreamInfo *info = nullptr;
    natsStatus s = js_AddStream(&info, js, &cfg, nullptr, &jerr);
    if (s != NATS_OK && jerr == JSStreamNameExistErr)
        s = js_GetStreamInfo(&info, js, cfg.Name, nullptr, &jerr);
    if (s != NATS_OK || info == nullptr || info->Config == nullptr) {
        if (info != nullptr)
            jsStreamInfo_Destroy(info);
        return DQMX_RC_BROKER_FAILED;  // JetStream off, or a configuration it refuses
    }
    const jsRePublish *has = info->Config->RePublish;
    *wakes_after_store = has != nullptr && has->Source != nullptr && has->Destination != nullptr &&
                         subjects == has->Source && wake_subjects == has->Destination &&
                         !has->HeadersOnly;
    jsStreamInfo_Destroy(info);
    return DQMX_RC_NONE;
}

int32_t NatsConnect(const std::string &address, int32_t port, const std::string &user,
                    const std::string &password, int32_t *conn) {
    NatsSettings settings;
    if (int32_t rc = ReadNatsSettings(GetEnv, &settings))
        return rc;
    OptionsHolder opts;
    if (int32_t rc = MakeOptions(address, port, user, password, settings, &opts.opts))
        return rc;
    auto c = std::make_shared<NatsConnection>();
    c->stream = settings.stream;
    c->id_prefix = RandomText(12);
    natsStatus s = natsConnection_Connect(&c->nc, opts.opts);
    if (s != NATS_OK)
        return ConnectFailure(s);
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = kDefaultPutTimeoutMs;
    if (natsConnection_JetStream(&c->js, c->nc, &jo) != NATS_OK)
        return DQMX_RC_NO_RESOURCES;
    if (int32_t rc = EnsureStream(c->js, settings, &c->wakes_after_store))
        return rc;
    int32_t handle;
    if (!NewHandle(&handle))
        return DQMX_RC_NO_RESOURCES;
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.connections.emplace(handle, std::move(c));
    *conn = handle;
    return DQMX_RC_NONE;
}

int32_t NatsOpen(int32_t conn, const std::string &name, int32_t *object) {
    std::shared_ptr<NatsConnection> c = Find(conn);
    if (!c || !c->open)
        return DQMX_RC_BAD_CONNECTION;
    if (name.empty())
        return DQMX_RC_BAD_QUEUE_NAME;
    int32_t handle;
    if (!NewHandle(&handle))
        return DQMX_RC_NO_RESOURCES;
    std::lock_guard<std::mutex> lock(c->mutex);
    c->objects.emplace(handle, name);
    *object = handle;
    return DQMX_RC_NONE;
}

// The connection and the queue name of one of its objects.
int32_t Lookup(int32_t conn, int32_t object, std::shared_ptr<NatsConnection> *c,
               std::string *queue) {
    *c = Find(conn);
    if (!*c || !(*c)->open)
        return DQMX_RC_BAD_CONNECTION;
    std::lock_guard<std::mutex> lock((*c)->mutex);
    auto it = (*c)->objects.find(object);
    if (it == (*c)->objects.end())
        return DQMX_RC_BAD_OBJECT;
    *queue = it->second;
    return DQMX_RC_NONE;
}

// What a failed broker call means for the caller: its own disconnection, or
// a broker that cannot be reached (which may pass).
int32_t Lost(const NatsConnection &c) {
    return c.open ? DQMX_RC_UNAVAILABLE : DQMX_RC_BAD_CONNECTION;
}

void Pause(int64_t ms, Clock::time_point deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, MsUntil(deadline))));
}

int32_t NatsPut(int32_t conn, int32_t object, bool assign_id, int32_t expiry_ms,
                int32_t timeout_seconds, StoredMessage *message) {
    std::shared_ptr<NatsConnection> c;
    std::string queue;
    if (int32_t rc = Lookup(conn, object, &c, &queue))
        return rc;
    if (message->data.size() > size_t(INT32_MAX) - kFrameHeader)
        return DQMX_RC_BAD_LENGTH;
    if (assign_id && IsZero(message->msg_id))
        message->msg_id = NewId(*c);
    int64_t expires = expiry_ms > 0 ? NowUnixMs() + expiry_ms : 0;
    std::string frame = EncodeFrame(*message, expires);
    std::string subject = MessageSubject(c->stream, queue, message->msg_id);
    std::string dedup = c->id_prefix + "-" + std::to_string(c->next_put.fetch_add(1));
    int64_t timeout_ms =
        timeout_seconds > 0 ? int64_t(timeout_seconds) * 1000 : kDefaultPutTimeoutMs;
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
                   StoredMessage *out, int32_t *length, uint64_t *seq_out) {
    uint64_t seq = Sequence(m);
    *seq_out = seq;
    if (seq == 0)
        return Claim::Failed;  // not an answer a broker gives
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(natsMsg_GetData(m));
    int n = natsMsg_GetDataLength(m);
    StoredMessage got;
    int64_t expires = 0;
    uint32_t data_length = 0;
    bool usable =
        n >= 0 &&
        DecodeFrameHeader(bytes, size_t(n), &got, &expires, &data_length) == FrameStatus::Ok &&
        (expires == 0 || expires > NowUnixMs());
    if (usable && int64_t(data_length) > buffer_size) {
        *length = static_cast<int32_t>(data_length);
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
    got.data.assign(bytes + kFrameHeader, bytes + kFrameHeader + data_length);
    *out = std::move(got);
    *length = static_cast<int32_t>(data_length);
    return Claim::Taken;
}

// One look at the queue: takes its first live message for `filter`.
// DQMX_RC_NO_MESSAGE when there is none, DQMX_RC_UNAVAILABLE when the broker
// did not answer.
int32_t TryTake(NatsConnection &c, const std::string &filter, int32_t buffer_size,
                Clock::time_point deadline, StoredMessage *out, int32_t *length) {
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
        switch (ClaimMessage(c, got.m, buffer_size, deadline, out, length, &seq)) {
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

int32_t NatsGet(int32_t conn, int32_t object, const MessageId *match, int32_t wait_seconds,
                int32_t buffer_size, StoredMessage *message, int32_t *length) {
    std::shared_ptr<NatsConnection> c;
    std::string queue;
    if (int32_t rc = Lookup(conn, object, &c, &queue))
        return rc;
    std::string filter =
        match != nullptr ? MessageSubject(c->stream, queue, *match) : QueueFilter(c->stream, queue);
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
        int32_t rc = TryTake(*c, filter, buffer_size, deadline, message, length);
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
            Claim claim = ClaimMessage(*c, arrived.m, buffer_size, deadline, message, length, &seq);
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

int32_t NatsDisconnect(int32_t conn) {
    std::shared_ptr<NatsConnection> c;
    {
        Registry &r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.connections.find(conn);
        if (it == r.connections.end())
            return DQMX_RC_BAD_CONNECTION;
        c = std::move(it->second);
        r.connections.erase(it);
    }
    c->open = false;
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->objects.clear();
    }
    natsConnection_Close(c->nc);  // wakes the gets waiting on it
    return DQMX_RC_NONE;
}

std::string NatsQueueName(int32_t conn, int32_t object) {
    std::shared_ptr<NatsConnection> c = Find(conn);
    if (!c)
        return std::string();
    std::lock_guard<std::mutex> lock(c->mutex);
    auto it = c->objects.find(object);
    return it == c->objects.end() ? std::string() : it->second;
}

const Transport kNats = {NatsConnect, NatsOpen, NatsPut, NatsGet, NatsDisconnect, NatsQueueName};

}  // namespace

const Transport *NatsTransport() {
    return &kNats;
}

}  // namespace dqmx
