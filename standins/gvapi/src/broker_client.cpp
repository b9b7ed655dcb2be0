// The calling side of the broker transport: sessions' links to the broker,
// their calls and transaction ends.
//
// - The sessions of a process that reach one address and port (with the
//   same settings) share one connection; it closes with the last of them.
//   One whose broker is away answers no new session.
// - Each connection listens for the answers to its calls on
//   "_INBOX.<id>.*": a call registers a waiter under a number of its own,
//   sends with "_INBOX.<id>.<number>" to answer to, and waits for its answer
//   alone. An answer whose waiter has gone (its call ended) is dropped, so a
//   late answer is never taken for a later call's.
// - A host sends a notice when it takes a call and every 200 ms while it
//   works on it (see broker_host.cpp); a call that has heard one and then
//   hears nothing for a second has lost its host. A call also ends as soon
//   as its connection to the broker is down.
// - Each connection answers hosts that ask whether one of its sessions still
//   holds a transaction ("GVAPI.client.<id>"), so that a host can end the
//   transactions of clients that died or went away.
#include <nats/nats.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "broker.h"
#include "call_codec.h"
#include "nats_link.h"
#include "state.h"

namespace gvapi {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSlice = std::chrono::milliseconds(100);         // how often a waiting call looks up
constexpr auto kHostSilence = std::chrono::milliseconds(1000);  // a host silent this long is lost
constexpr int64_t kCloseWaitMs = 5000;

struct Waiter {
    std::condition_variable cv;
    std::deque<natsMsg *> msgs;
};

struct Connection {
    natsConnection *nc = nullptr;
    std::string key;  // in the pool
    std::string id;
    std::string reply_prefix;
    std::string liveness_subject;
    int64_t max_payload = 0;
    natsSubscription *replies = nullptr;
    natsSubscription *liveness = nullptr;

    std::mutex mu;
    std::condition_variable closed_cv;
    int subscriptions_done = 0;
    std::map<uint64_t, Waiter *> waiters;
    uint64_t next = 1;
    std::map<std::string, std::string> open_tx;  // session uid -> its transaction
    int users = 0;
};

struct Pool {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<Connection>> connections;
};

Pool &GetPool() {
    static Pool *p = new Pool;
    return *p;
}

void OnReply(natsConnection *, natsSubscription *, natsMsg *msg, void *closure) {
    auto *c = static_cast<Connection *>(closure);
    const char *tail = natsMsg_GetSubject(msg) + c->reply_prefix.size();
    uint64_t token = 0;
    for (; *tail != '\0'; ++tail) {
        char ch = *tail;
        if (ch < '0' || ch > '9' || token > UINT64_MAX / 10) {
            natsMsg_Destroy(msg);
            return;
        }
        token = token * 10 + static_cast<uint64_t>(ch - '0');
    }
    std::lock_guard<std::mutex> lock(c->mu);
    auto it = c->waiters.find(token);
    if (it == c->waiters.end()) {
        natsMsg_Destroy(msg);
        return;
    }
    try {
        it->second->msgs.push_back(msg);
    } catch (...) {
        natsMsg_Destroy(msg);  // the call sees no answer: it ends at its time-out
        return;
    }
    it->second->cv.notify_one();
}

// A host asks whether the session of a transaction ("<uid>.<n>") still
// holds it: "1" or "0".
void OnLiveness(natsConnection *nc, natsSubscription *, natsMsg *msg, void *closure) {
    auto *c = static_cast<Connection *>(closure);
    const char *reply = natsMsg_GetReply(msg);
    try {
        if (reply != nullptr) {
            std::string name(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
            std::string uid = name.substr(0, name.find('.'));
            bool holds;
            {
                std::lock_guard<std::mutex> lock(c->mu);
                auto it = c->open_tx.find(uid);
                holds = it != c->open_tx.end() && it->second == name;
            }
            natsConnection_PublishString(nc, reply, holds ? "1" : "0");
        }
    } catch (...) {
        // Unanswered: the host asks again.
    }
    natsMsg_Destroy(msg);
}

void OnSubscriptionDone(void *closure) {
    auto *c = static_cast<Connection *>(closure);
    std::lock_guard<std::mutex> lock(c->mu);
    ++c->subscriptions_done;
    c->closed_cv.notify_all();
}

// Closes the connection once no callback can run any more on it.
void CloseConnection(Connection *c) {
    int subscriptions = (c->replies != nullptr) + (c->liveness != nullptr);
    natsConnection_Close(c->nc);
    {
        std::unique_lock<std::mutex> lock(c->mu);
        c->closed_cv.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs),
                              [&] { return c->subscriptions_done >= subscriptions; });
    }
    natsSubscription_Destroy(c->replies);
    natsSubscription_Destroy(c->liveness);
    natsConnection_Destroy(c->nc);
    c->nc = nullptr;
}

int Subscribe(Connection *c, const std::string &subject, natsMsgHandler handler,
              natsSubscription **sub) {
    if (natsConnection_Subscribe(sub, c->nc, subject.c_str(), handler, c) != NATS_OK ||
        natsSubscription_SetOnCompleteCB(*sub, OnSubscriptionDone, c) != NATS_OK) {
        return GVAPI_EBROKER;
    }
    return GVAPI_OK;
}

int OpenConnection(const Endpoint &at, const BrokerSettings &settings,
                   std::shared_ptr<Connection> *out) {
    auto c = std::make_shared<Connection>();
    int r = NatsConnect(at.address, at.port, settings, &c->nc);
    if (r < 0) {
        return r;
    }
    c->id = RandomName(16);
    c->reply_prefix = "_INBOX." + c->id + ".";
    c->liveness_subject = ClientSubject(c->id);
    c->max_payload = natsConnection_GetMaxPayload(c->nc);
    r = Subscribe(c.get(), c->reply_prefix + "*", OnReply, &c->replies);
    if (r == GVAPI_OK) {
        r = Subscribe(c.get(), c->liveness_subject, OnLiveness, &c->liveness);
    }
    // Known to the broker before the first call's answer comes back.
    if (r == GVAPI_OK && natsConnection_FlushTimeout(c->nc, kConnectTimeoutMs) != NATS_OK) {
        r = GVAPI_EBROKER;
    }
    if (r < 0) {
        CloseConnection(c.get());
        return r;
    }
    *out = std::move(c);
    return GVAPI_OK;
}

bool Connected(const Connection &c) {
    return natsConnection_Status(c.nc) == NATS_CONN_STATUS_CONNECTED;
}

// What one exchange brought back.
struct Exchanged {
    int result = GVAPI_OK;  // the transport's failure, or the answer's result
    AnswerMessage answer;
    bool no_responders = false;
};

// Sends `payload` to `subject` and waits for its answer until `deadline`,
// watching, when `watch_host`, the notices of the host that works on it.
// *host gets the id of the host that answered or sent a notice.
Exchanged Exchange(Connection &c, const std::string &subject, const std::string &payload,
                   Clock::time_point deadline, bool watch_host, std::string *host) {
    Exchanged out;
    if (!Connected(c)) {
        out.result = GVAPI_EBROKER;
        return out;
    }
    if (static_cast<int64_t>(payload.size()) > c.max_payload) {
        out.result = GVAPI_ETOOBIG;
        return out;
    }
    Waiter waiter;
    uint64_t token;
    {
        std::lock_guard<std::mutex> lock(c.mu);
        token = c.next++;
        c.waiters[token] = &waiter;
    }
    std::string reply = c.reply_prefix + std::to_string(token);
    natsStatus s = natsConnection_PublishRequest(c.nc, subject.c_str(), reply.c_str(),
                                                 payload.data(), static_cast<int>(payload.size()));
    if (s != NATS_OK) {
        out.result = s == NATS_MAX_PAYLOAD ? GVAPI_ETOOBIG : GVAPI_EBROKER;
    }
    bool heard = false;
    Clock::time_point last_heard;
    std::unique_lock<std::mutex> lock(c.mu);
    while (s == NATS_OK) {
        auto until = std::min(deadline, Clock::now() + kSlice);
        waiter.cv.wait_until(lock, until, [&] { return !waiter.msgs.empty(); });
        if (waiter.msgs.empty()) {
            auto now = Clock::now();
            if (!Connected(c)) {
                out.result = GVAPI_EBROKER;
            } else if (watch_host && heard && now - last_heard > kHostSilence) {
                out.result = GVAPI_EHOSTLOST;
            } else if (now >= deadline) {
                out.result = GVAPI_ETIMEDOUT;
            } else {
                continue;
            }
            break;
        }
        natsMsg *msg = waiter.msgs.front();
        waiter.msgs.pop_front();
        lock.unlock();
        AnswerMessage answer;
        int r = GVAPI_OK;
        if (natsMsg_IsNoResponders(msg)) {
            out.no_responders = true;
        } else {
            r = DecodeAnswer(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)),
                             &answer);
            if (r == GVAPI_OK && !IsId(answer.host)) {
                r = GVAPI_EBADMSG;
            }
        }
        natsMsg_Destroy(msg);
        lock.lock();
        if (out.no_responders) {
            break;
        }
        if (r < 0) {
            out.result = r;
            break;
        }
        *host = answer.host;
        if (answer.notice) {
            heard = true;
            last_heard = Clock::now();
            if (last_heard >= deadline) {
                out.result = GVAPI_ETIMEDOUT;
                break;
            }
            continue;
        }
        out.result = answer.result;
        out.answer = std::move(answer);
        break;
    }
    c.waiters.erase(token);
    for (natsMsg *m : waiter.msgs) {
        natsMsg_Destroy(m);
    }
    return out;
}

}  // namespace

struct BrokerLink {
    std::shared_ptr<Connection> connection;
    std::string uid;
    int timeout_s = GVAPI_DEFAULT_CALL_TIMEOUT;
};

namespace {

Clock::time_point Deadline(const BrokerLink &link) {
    return Clock::now() + std::chrono::seconds(link.timeout_s);
}

// One user fewer: the last one closes it.
void ReleaseConnection(const std::shared_ptr<Connection> &c) {
    Pool &pool = GetPool();
    {
        std::lock_guard<std::mutex> lock(pool.mu);
        if (--c->users > 0) {
            return;
        }
        pool.connections.erase(c->key);
    }
    CloseConnection(c.get());
}

std::string PoolKey(const Endpoint &at, const BrokerSettings &s) {
    std::string key;
    for (const std::string *part :
         {&at.address, &s.user, &s.password, &s.ca_file, &s.cert_file, &s.key_file}) {
        key += std::to_string(part->size()) + ":" + *part;
    }
    return key + std::to_string(at.port);
}

}  // namespace

int BrokerOpen(const unsigned char *table, const BrokerSettings &settings, const std::string &uid,
               BrokerLink **link, std::string *remote) {
    *link = nullptr;
    int last = GVAPI_EBROKER;
    Pool &pool = GetPool();
    for (const Endpoint &at : Endpoints(table, settings)) {
        std::string key = PoolKey(at, settings);
        std::shared_ptr<Connection> c;
        {
            std::lock_guard<std::mutex> lock(pool.mu);
            auto it = pool.connections.find(key);
            if (it != pool.connections.end()) {
                c = it->second;
                ++c->users;
            }
        }
        if (c == nullptr) {
            // Connecting takes up to 2 seconds: not under the pool's lock.
            // Two sessions that connect at once may make two connections;
            // the second to finish joins the first's and closes its own.
            std::shared_ptr<Connection> made;
            last = OpenConnection(at, settings, &made);
            if (last < 0) {
                continue;
            }
            std::unique_lock<std::mutex> lock(pool.mu);
            auto it = pool.connections.find(key);
            if (it == pool.connections.end()) {
                made->key = key;
                pool.connections[key] = made;
                c = made;
            } else {
                c = it->second;
            }
            ++c->users;
            lock.unlock();
            if (c != made) {
                CloseConnection(made.get());
            }
        }
        if (!Connected(*c)) {
            last = GVAPI_EBROKER;  // there, but the broker is away
            ReleaseConnection(c);
            continue;
        }
        auto *l = new BrokerLink;
        l->connection = c;
        l->uid = uid;
        l->timeout_s = settings.call_timeout_s;
        *remote = at.address;
        *link = l;
        return GVAPI_OK;
    }
    return last;
}

void BrokerClose(BrokerLink *link) {
    {
        Connection &c = *link->connection;
        std::lock_guard<std::mutex> lock(c.mu);
        c.open_tx.erase(link->uid);  // erasing allocates nothing
    }
    ReleaseConnection(link->connection);
    delete link;
}

int BrokerCall(BrokerLink *link, const CallInput &in, const std::string &tx_host,
               gvapi_reply *reply, std::string *host) {
    // What no host can serve is not asked for: as in process, no such service.
    if (!in.has_service || in.service.empty() || in.service.size() > GVAPI_SVC_NAME_MAX) {
        return GVAPI_ENOENT;
    }
    Connection &c = *link->connection;
    std::string payload =
        EncodeCall(in, in.transaction.empty() ? std::string() : c.liveness_subject);
    std::string subject =
        tx_host.empty() ? ServiceSubject(in.service) : HostServiceSubject(tx_host, in.service);
    Exchanged x = Exchange(c, subject, payload, Deadline(*link), true, host);
    if (x.no_responders) {
        if (tx_host.empty()) {
            return GVAPI_ENOENT;
        }
        // The transaction's host does not serve the service: it may be gone,
        // or serve others still.
        std::string ignored;
        Exchanged ping = Exchange(c, HostControlSubject(tx_host), EncodeControl(Control::kPing, ""),
                                  Deadline(*link), false, &ignored);
        return ping.no_responders || ping.result < 0 ? GVAPI_EHOSTLOST : GVAPI_ENOENT;
    }
    reply->data = std::move(x.answer.reply.data);
    reply->files = std::move(x.answer.reply.files);
    reply->echo_code = std::move(x.answer.reply.echo_code);
    return x.result;
}

int BrokerEnd(BrokerLink *link, const std::string &host, const std::string &transaction,
              bool commit) {
    std::string ignored;
    Exchanged x = Exchange(*link->connection, HostControlSubject(host),
                           EncodeControl(commit ? Control::kCommit : Control::kAbort, transaction),
                           Deadline(*link), false, &ignored);
    return x.no_responders ? GVAPI_EHOSTLOST : x.result;
}

// May throw std::bad_alloc (its callers catch it).
void BrokerSetTransaction(BrokerLink *link, const std::string &transaction) {
    Connection &c = *link->connection;
    std::lock_guard<std::mutex> lock(c.mu);
    if (transaction.empty()) {
        c.open_tx.erase(link->uid);
    } else {
        c.open_tx[link->uid] = transaction;
    }
}

}  // namespace gvapi
