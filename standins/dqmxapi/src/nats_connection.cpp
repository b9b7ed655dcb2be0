// Setting up a connection to the broker: the options (address, login,
// TLS, reconnection), the stream that holds every queue, the ids a
// connection gives its messages; closing it; and the housekeeping thread
// that finishes what gets leave to the background.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nats_backend.h"
#include "nats_claims.h"
#include "nats_codec.h"
#include "nats_probe.h"
#include "nats_settings.h"
#include "testing.h"

namespace dqmx {
namespace {

constexpr int64_t kConnectTimeoutMs = 2000;
constexpr int64_t kDefaultPutTimeoutMs = 5000;
constexpr int64_t kRequestFloorMs = 500;  // the least a single broker request may take
constexpr int64_t kRequestCeilMs = 2000;  // the most, so a dead node is left soon
// The de-duplication window the stream must keep at least: a put is sent
// again within its time-out, which the puts' default keeps well inside.
constexpr int64_t kLeastDuplicateWindowNs = 30LL * 1000 * 1000 * 1000;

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

std::string Url(const std::string &address, int32_t port, bool tls) {
    std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return std::string(tls ? "tls://" : "nats://") + host + ":" + std::to_string(port);
}

int32_t ConnectFailure(natsStatus s, const std::string &text) {
    if (s == NATS_CONNECTION_AUTH_FAILED || text.find("Authorization") != std::string::npos)
        return DQMX_RC_NOT_AUTHORIZED;
    if (s == NATS_SSL_ERROR || s == NATS_SECURE_CONNECTION_REQUIRED ||
        s == NATS_SECURE_CONNECTION_WANTED)
        return DQMX_RC_TLS_FAILED;
    return DQMX_RC_UNAVAILABLE;
}

// The client library's connect, which has no bound of its own once a peer
// has answered (one that sends a server's first line and then nothing holds
// it for as long as it likes), run in a thread of its own and waited for
// until `deadline`. One not done by then is left to end by itself and
// close what it made.
struct ConnectAttempt {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    natsStatus status = NATS_OK;
    std::string error;
    natsConnection *nc = nullptr;
};

int32_t ConnectBounded(natsOptions *opts, Clock::time_point deadline, natsConnection **out) {
    auto attempt = std::make_shared<ConnectAttempt>();
    try {
        std::thread([attempt, opts] {
            natsConnection *nc = nullptr;
            natsStatus s = natsConnection_Connect(&nc, opts);
            const char *text = s == NATS_OK ? nullptr : nats_GetLastError(nullptr);
            natsOptions_Destroy(opts);
            std::lock_guard<std::mutex> lock(attempt->mutex);
            if (attempt->abandoned) {
                if (nc != nullptr)
                    natsConnection_Destroy(nc);
                return;
            }
            attempt->status = s;
            attempt->error = text != nullptr ? text : "";
            attempt->nc = nc;
            attempt->done = true;
            attempt->cv.notify_all();
        }).detach();
    } catch (...) {
        natsOptions_Destroy(opts);
        return DQMX_RC_NO_RESOURCES;
    }
    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (!attempt->cv.wait_until(lock, deadline, [&] { return attempt->done; })) {
        attempt->abandoned = true;
        return DQMX_RC_UNAVAILABLE;
    }
    if (attempt->status != NATS_OK)
        return ConnectFailure(attempt->status, attempt->error);
    *out = attempt->nc;
    return DQMX_RC_NONE;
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

// What is wrong with an existing stream for holding the queues, or null.
const char *StreamProblem(const jsStreamConfig &have, const std::string &subjects) {
    if (have.Retention != js_WorkQueuePolicy)
        return "its retention is not workqueue";
    bool covered = false;
    for (int i = 0; i < have.SubjectsLen; i++)
        covered = covered || (have.Subjects[i] != nullptr && subjects == have.Subjects[i]);
    if (!covered)
        return "its subjects do not include <stream>.>";
    if (!have.AllowDirect)
        return "it does not allow direct gets";
    if (have.DenyDelete)
        return "it denies deleting messages";
    if (have.DenyPurge)
        return "it denies purging";
    if (have.Sealed)
        return "it is sealed";
    if (have.MaxMsgsPerSubject > 0)
        return "it keeps a limited number of messages per subject";
    if (have.Duplicates > 0 && have.Duplicates < kLeastDuplicateWindowNs)
        return "its duplicate window is under 30 seconds";
    if (have.RePublish != nullptr)
        return "it republishes what it stores";
    return nullptr;
}

// Creates the stream unless it exists; an existing one must be fit to hold
// the queues (StreamProblem): else DQMX_RC_BROKER_FAILED, with the reason
// on standard error (the reason code alone would not say which setting).
// It is looked up before it is made, so that a user whom the broker's
// permissions let see a stream but not make one (the platform's) can use it.
// *found: what it is.
int32_t FindOrMakeStream(jsCtx *js, const NatsSettings &settings, const std::string &name,
                         StreamFound *found) {
    jsStreamConfig cfg;
    jsStreamConfig_Init(&cfg);
    std::string subjects = name + ".>";
    const char *subject_list[1] = {subjects.c_str()};
    cfg.Name = name.c_str();
    cfg.Subjects = subject_list;
    cfg.SubjectsLen = 1;
    cfg.Retention = js_WorkQueuePolicy;
    cfg.Storage = settings.memory_storage ? js_MemoryStorage : js_FileStorage;
    cfg.Replicas = settings.replicas;
    cfg.AllowDirect = true;
    cfg.Duplicates = 2LL * 60 * 1000 * 1000 * 1000;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    jsStreamInfo *info = nullptr;
    natsStatus s = js_GetStreamInfo(&info, js, cfg.Name, nullptr, &jerr);
    if (s != NATS_OK) {
        info = nullptr;
        s = js_AddStream(&info, js, &cfg, nullptr, &jerr);
        if (s != NATS_OK) {
            // Made meanwhile by another connection, perhaps: looked at again.
            info = nullptr;
            s = js_GetStreamInfo(&info, js, cfg.Name, nullptr, &jerr);
        }
    }
    if (s != NATS_OK || info == nullptr || info->Config == nullptr) {
        if (info != nullptr)
            jsStreamInfo_Destroy(info);
        return DQMX_RC_BROKER_FAILED;  // JetStream off, a configuration it refuses, or denied
    }
    const char *problem = StreamProblem(*info->Config, subjects);
    found->created = info->Created;
    found->last_seq = info->State.LastSeq;
    jsStreamInfo_Destroy(info);
    if (problem != nullptr) {
        std::fprintf(stderr, "dqmxapi: the stream %s cannot hold the queues: %s\n", name.c_str(),
                     problem);
        return DQMX_RC_BROKER_FAILED;
    }
    return DQMX_RC_NONE;
}

void Housekeep(NatsConnection *c) {
    std::unique_lock<std::mutex> lock(c->work_mutex);
    while (!c->stopping) {
        c->work_cv.wait_for(lock, std::chrono::milliseconds(100));
        if (c->stopping)
            break;
        std::vector<std::function<void()>> due;
        Clock::time_point now = Clock::now();
        while (!c->work.empty() && c->work.begin()->first <= now) {
            due.push_back(std::move(c->work.begin()->second));
            c->work.erase(c->work.begin());
        }
        lock.unlock();
        for (auto &job : due)
            job();
        c->replies->Sweep();
        std::vector<std::shared_ptr<NatsQueue>> queues;
        {
            std::lock_guard<std::mutex> q_lock(c->queues_mutex);
            for (auto &entry : c->queues)
                queues.push_back(entry.second);
        }
        for (auto &q : queues) {
            ReleaseIdleHeld(*c, *q);
            ForgetOldClaims(*c, *q);
            CheckFloor(*c, *q);
        }
        lock.lock();
    }
}

}  // namespace

int32_t EnsureStream(NatsConnection &c, const std::string &name, StreamFound *found) {
    StreamFound stream;
    bool ready = false;
    {
        std::lock_guard<std::mutex> lock(c.queues_mutex);
        auto it = c.streams_ready.find(name);
        ready = it != c.streams_ready.end();
        if (ready)
            stream = it->second;
    }
    if (!ready) {
        if (int32_t rc = FindOrMakeStream(c.js, c.settings, name, &stream))
            return rc;
        std::lock_guard<std::mutex> lock(c.queues_mutex);
        c.streams_ready.emplace(name, stream);
    }
    if (found != nullptr)
        *found = stream;
    return DQMX_RC_NONE;
}

MessageId NewNatsId(NatsConnection &c) {
    std::string text = "DQMX" + c.owner + Counter(c.next_id.fetch_add(1), 8);
    MessageId id;
    std::copy(text.begin(), text.begin() + DQMX_ID_LEN, id.begin());
    return id;
}

int32_t Lost(const NatsConnection &c) {
    return c.open ? DQMX_RC_UNAVAILABLE : DQMX_RC_BAD_CONNECTION;
}

int64_t NowUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t MsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max<int64_t>(0, left.count());
}

Clock::time_point RequestDeadline(Clock::time_point deadline) {
    int64_t ms = std::min(kRequestCeilMs, std::max(kRequestFloorMs, MsUntil(deadline)));
    return std::min(Clock::now() + std::chrono::milliseconds(ms), LastCallBy(deadline));
}

Clock::time_point LastCallBy(Clock::time_point deadline) {
    return deadline + std::chrono::milliseconds(kRequestCeilMs);
}

void Event(const std::string &line) {
    if (BrokerEventsOn())
        BrokerEvent(line);
}

void NatsConnection::Later(std::function<void()> job, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(work_mutex);
    if (stopping)
        return;
    work.emplace(Clock::now() + delay, std::move(job));
    work_cv.notify_all();
}

int32_t NatsConnect(const ConnectRequest &request, std::shared_ptr<BackendConnection> *out) {
    NatsSettings settings;
    if (int32_t rc = ReadNatsSettings(GetEnv, &settings))
        return rc;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    // The broker's first line says whether it asks for a login: the user
    // and password go to one that does, and never over a link without TLS
    // unless the setting allows it.
    ServerAsks asks;
    if (!ProbeServer(request.address, request.port, deadline, &asks))
        return DQMX_RC_UNAVAILABLE;
    bool login = asks.auth_required && (!request.user.empty() || !request.password.empty());
    if (login && settings.ca_file.empty() && !settings.allow_plain_password)
        return DQMX_RC_PLAIN_PASSWORD;
    auto c = std::make_shared<NatsConnection>();
    c->settings = settings;
    c->owner = RandomText(12);
    c->broker = request.address + ":" + std::to_string(request.port);
    if (login && !request.user.empty())
        c->inbox_prefix = "_INBOX." + HexToken(request.user);
    OptionsHolder opts;
    if (int32_t rc = MakeOptions(request.address, request.port, login ? request.user : "",
                                 login ? request.password : "", settings, &opts.opts))
        return rc;
    if (natsOptions_SetCustomInboxPrefix(opts.opts, c->inbox_prefix.c_str()) != NATS_OK)
        return DQMX_RC_NO_RESOURCES;
    natsOptions *handed = opts.opts;
    opts.opts = nullptr;  // the connecting thread frees them
    if (int32_t rc = ConnectBounded(handed, deadline, &c->nc))
        return rc;
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = kDefaultPutTimeoutMs;
    if (natsConnection_JetStream(&c->js, c->nc, &jo) != NATS_OK)
        return DQMX_RC_NO_RESOURCES;
    // One stream for every queue: found or made now. A stream for each
    // queue is found or made when the queue is opened.
    if (!settings.stream_per_queue) {
        if (int32_t rc = EnsureStream(*c, settings.stream))
            return rc;
    }
    if (!c->replies->Start(c->nc, c->inbox_prefix))
        return DQMX_RC_NO_RESOURCES;
    c->housekeeper = std::thread(Housekeep, c.get());
    *out = std::move(c);
    return DQMX_RC_NONE;
}

void NatsClose(BackendConnection &bc) {
    auto &c = static_cast<NatsConnection &>(bc);
    c.open = false;
    {
        std::lock_guard<std::mutex> lock(c.work_mutex);
        c.stopping = true;
        c.work.clear();
        c.work_cv.notify_all();
    }
    if (c.housekeeper.joinable())
        c.housekeeper.join();
    std::vector<std::shared_ptr<NatsQueue>> queues;
    {
        std::lock_guard<std::mutex> lock(c.queues_mutex);
        for (auto &entry : c.queues)
            queues.push_back(entry.second);
    }
    // What first-come gets took ahead goes back at once; gets waiting for a
    // wake-up are told the connection is gone.
    for (auto &q : queues) {
        ReleaseAllHeld(c, *q);
        std::lock_guard<std::mutex> lock(q->wake_mutex);
        for (WakeWaiter *w : q->waiters) {
            w->woken = true;
            w->cv.notify_all();
        }
    }
    natsConnection_FlushTimeout(c.nc, 500);
    c.replies->Stop();
    natsConnection_Close(c.nc);  // wakes the gets waiting on it
}

NatsConnection::~NatsConnection() {
    if (housekeeper.joinable()) {  // never started serving: Close was not called
        {
            std::lock_guard<std::mutex> lock(work_mutex);
            stopping = true;
            work_cv.notify_all();
        }
        housekeeper.join();
    }
    if (nc != nullptr)
        natsConnection_Close(nc);  // no more deliveries to any subscription
    queues.clear();                // their subscriptions, before the connection goes
    replies.reset();
    if (js != nullptr)
        jsCtx_Destroy(js);
    if (nc != nullptr)
        natsConnection_Destroy(nc);
}

}  // namespace dqmx
