// The serving side of the broker transport: a host serves its process's
// service table on the broker.
//
// - Each service has two subscriptions: the queue group on
//   "GVAPI.svc.<name>", shared by every host of the service (the broker
//   hands each call to one of them), and "GVAPI.host.<id>.svc.<name>", on
//   which the later calls of a transaction this host holds reach it. Each
//   subscription runs its calls in a thread of its own, one at a time.
// - A call is run by RunService, as an in-process call is, and answered on
//   the reply subject it came with. A notice goes to that subject when the
//   host takes the call and every 200 ms while it runs (a thread of the
//   host's), so the caller can tell a slow host from a lost one.
// - Another thread asks, every half second, the client of each transaction
//   the host holds whether its session still holds it; a client that says
//   no, or cannot be reached for longer than GVAPI_LOST_CLIENT_TIMEOUT, has
//   its transaction aborted.
// - The service table may change while the host serves: SyncHosts brings
//   every host's subscriptions to what the table holds, and waits until the
//   broker knows them.
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "broker.h"
#include "call_codec.h"
#include "nats_link.h"
#include "state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kNoticeEvery = std::chrono::milliseconds(200);
constexpr auto kLivenessEvery = std::chrono::milliseconds(500);
constexpr int64_t kLivenessWaitMs = 400;
constexpr int64_t kDrainMs = 10000;

}  // namespace

struct gvapi_host;

namespace gvapi {
namespace {

// What a subscription's callback needs: its host and what it serves.
struct Subscription {
    gvapi_host *host;
    std::string service;  // empty: the control subscription
    bool direct;          // the transaction subject rather than the queue group
    natsSubscription *sub = nullptr;
};

struct InFlight {
    std::string reply;
    Clock::time_point last_notice;
};

}  // namespace
}  // namespace gvapi

struct gvapi_host {
    natsConnection *nc = nullptr;
    std::string id;
    gvapi::BrokerSettings settings;
    int64_t max_payload = 0;

    std::mutex mu;
    // Every subscription's closure, kept until the host goes (a callback may
    // run on one until its subscription completes); the live ones by service.
    std::vector<std::unique_ptr<gvapi::Subscription>> closures;
    std::map<std::string, std::pair<gvapi::Subscription *, gvapi::Subscription *>> services;
    gvapi::Subscription *control = nullptr;
    std::map<uint64_t, gvapi::InFlight> in_flight;

    // Subscriptions not yet completed: none once no callback can run.
    std::mutex done_mu;
    std::condition_variable done_cv;
    int subscriptions = 0;

    uint64_t next_call = 1;

    std::atomic<bool> stopping{false};
    std::mutex sleep_mu;
    std::condition_variable sleep_cv;
    std::thread notices;
    std::thread liveness;
};

namespace gvapi {
namespace {

struct Hosts {
    std::mutex mu;
    std::set<gvapi_host *> live;
};

Hosts &GetHosts() {
    static Hosts *h = new Hosts;
    return *h;
}

void Publish(gvapi_host *h, const char *subject, const std::string &payload) {
    natsConnection_Publish(h->nc, subject, payload.data(), static_cast<int>(payload.size()));
}

void OnCall(natsConnection *, natsSubscription *, natsMsg *msg, void *closure) {
    auto *sub = static_cast<Subscription *>(closure);
    gvapi_host *h = sub->host;
    const char *reply_to = natsMsg_GetReply(msg);
    if (reply_to == nullptr) {  // nobody waits for it
        natsMsg_Destroy(msg);
        return;
    }
    std::string reply(reply_to);
    try {
        CallMessage call;
        int r = DecodeCall(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)),
                           &call);
        // The subject named the service: a call naming another is no call of
        // ours, nor one in a transaction whose client cannot be asked.
        if (r == GVAPI_OK &&
            (!call.in.has_service || call.in.service != sub->service ||
             (!call.in.transaction.empty() && !IsClientSubject(call.client_subject)))) {
            r = GVAPI_EBADMSG;
        }
        if (r < 0) {
            Publish(h, reply.c_str(), EncodeResult(h->id, r));
            natsMsg_Destroy(msg);
            return;
        }
        uint64_t token;
        {
            std::lock_guard<std::mutex> lock(h->mu);
            token = h->next_call++;
            h->in_flight[token] = InFlight{reply, Clock::now()};
        }
        // Told at once, so that a host that dies from here on is seen lost.
        Publish(h, reply.c_str(), EncodeNotice(h->id));
        gvapi_reply answer;
        TxOrigin origin{h, call.client_subject};
        r = RunService(call.in, origin, !sub->direct, &answer);
        {
            std::lock_guard<std::mutex> lock(h->mu);
            h->in_flight.erase(token);
        }
        std::string out = EncodeAnswer(h->id, r, answer);
        if (static_cast<int64_t>(out.size()) > h->max_payload) {
            out = EncodeResult(h->id, GVAPI_ETOOBIG);
        }
        Publish(h, reply.c_str(), out);
    } catch (...) {
        Publish(h, reply.c_str(), EncodeResult(h->id, GVAPI_ENOMEM));
    }
    natsMsg_Destroy(msg);
}

void OnControl(natsConnection *, natsSubscription *, natsMsg *msg, void *closure) {
    gvapi_host *h = static_cast<Subscription *>(closure)->host;
    const char *reply = natsMsg_GetReply(msg);
    if (reply != nullptr) {
        try {
            Control kind;
            std::string name;
            int r = DecodeControl(natsMsg_GetData(msg),
                                  static_cast<size_t>(natsMsg_GetDataLength(msg)), &kind, &name);
            if (r == GVAPI_OK && kind != Control::kPing) {
                r = EndTransaction(name, kind == Control::kCommit);
            }
            Publish(h, reply, EncodeResult(h->id, r));
        } catch (...) {
            Publish(h, reply, EncodeResult(h->id, GVAPI_ENOMEM));
        }
    }
    natsMsg_Destroy(msg);
}

void OnSubscriptionDone(void *closure) {
    gvapi_host *h = static_cast<Subscription *>(closure)->host;
    std::lock_guard<std::mutex> lock(h->done_mu);
    --h->subscriptions;
    h->done_cv.notify_all();
}

// Under h->mu.
Subscription *Subscribe(gvapi_host *h, const std::string &service, bool direct) {
    h->closures.push_back(std::make_unique<Subscription>(Subscription{h, service, direct}));
    Subscription *sub = h->closures.back().get();
    natsStatus s;
    natsMsgHandler handler = service.empty() ? OnControl : OnCall;
    if (service.empty()) {
        s = natsConnection_Subscribe(&sub->sub, h->nc, HostControlSubject(h->id).c_str(), handler,
                                     sub);
    } else if (direct) {
        s = natsConnection_Subscribe(&sub->sub, h->nc, HostServiceSubject(h->id, service).c_str(),
                                     handler, sub);
    } else {
        s = natsConnection_QueueSubscribe(&sub->sub, h->nc, ServiceSubject(service).c_str(),
                                          kQueueGroup, handler, sub);
    }
    if (s == NATS_OK) {
        s = natsSubscription_SetOnCompleteCB(sub->sub, OnSubscriptionDone, sub);
    }
    if (s != NATS_OK) {
        natsSubscription_Destroy(sub->sub);
        sub->sub = nullptr;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(h->done_mu);
    ++h->subscriptions;
    return sub;
}

// The client library keeps the subscription while a call runs on it.
void Unsubscribe(Subscription *sub) {
    natsSubscription_Unsubscribe(sub->sub);
    natsSubscription_Destroy(sub->sub);
    sub->sub = nullptr;
}

// Brings one host's subscriptions to the table's names; waits until the
// broker knows them.
int SyncHost(gvapi_host *h, const std::set<std::string> &names) {
    int r = GVAPI_OK;
    {
        std::lock_guard<std::mutex> lock(h->mu);
        for (auto it = h->services.begin(); it != h->services.end();) {
            if (names.count(it->first) == 0) {
                Unsubscribe(it->second.first);
                Unsubscribe(it->second.second);
                it = h->services.erase(it);
            } else {
                ++it;
            }
        }
        for (const std::string &name : names) {
            if (h->services.count(name) != 0) {
                continue;
            }
            Subscription *group = Subscribe(h, name, false);
            Subscription *direct = group ? Subscribe(h, name, true) : nullptr;
            if (direct == nullptr) {
                if (group != nullptr) {
                    Unsubscribe(group);
                }
                r = GVAPI_EBROKER;
                continue;
            }
            h->services[name] = {group, direct};
        }
    }
    if (natsConnection_FlushTimeout(h->nc, kConnectTimeoutMs) != NATS_OK) {
        r = GVAPI_EBROKER;
    }
    return r;
}

std::set<std::string> ServiceNames() {
    State &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    std::set<std::string> names;
    for (const auto &entry : st.services) {
        names.insert(entry.first);
    }
    return names;
}

// Sleeps for `d`, or until the host stops: false once it stops.
bool Nap(gvapi_host *h, Clock::duration d) {
    std::unique_lock<std::mutex> lock(h->sleep_mu);
    return !h->sleep_cv.wait_for(lock, d, [h] { return h->stopping.load(); });
}

// One round of notices: to every call at work since the last one.
void SendDueNotices(gvapi_host *h, const std::string &notice) {
    std::vector<std::string> due;
    {
        auto now = Clock::now();
        std::lock_guard<std::mutex> lock(h->mu);
        for (auto &entry : h->in_flight) {
            if (now - entry.second.last_notice >= kNoticeEvery) {
                entry.second.last_notice = now;
                due.push_back(entry.second.reply);
            }
        }
    }
    for (const std::string &reply : due) {
        Publish(h, reply.c_str(), notice);
    }
}

// One round of questions to the clients of the host's transactions.
void AskClients(gvapi_host *h, int64_t lost_ms) {
    for (const TxWatch &w : TransactionsOfHost(h)) {
        natsMsg *answer = nullptr;
        natsStatus s =
            natsConnection_Request(&answer, h->nc, w.client_subject.c_str(), w.transaction.data(),
                                   static_cast<int>(w.transaction.size()), kLivenessWaitMs);
        if (s == NATS_OK) {
            bool holds = natsMsg_GetDataLength(answer) == 1 && natsMsg_GetData(answer)[0] == '1';
            natsMsg_Destroy(answer);
            if (holds) {
                TouchTransaction(w.transaction);
            } else {
                EndTransaction(w.transaction, false);
            }
        } else if (w.quiet_ms > lost_ms) {
            EndTransaction(w.transaction, false);
        }
    }
}

// The host's two threads. A round that runs out of memory is tried again at
// the next.
void SendNotices(gvapi_host *h) {
    std::string notice = EncodeNotice(h->id);
    while (Nap(h, std::chrono::milliseconds(50))) {
        try {
            SendDueNotices(h, notice);
        } catch (...) {
        }
    }
}

void WatchClients(gvapi_host *h) {
    int64_t lost_ms = static_cast<int64_t>(h->settings.lost_client_timeout_s) * 1000;
    while (Nap(h, kLivenessEvery)) {
        try {
            AskClients(h, lost_ms);
        } catch (...) {
        }
    }
}

const char *GetEnv(const char *name) {
    return getenv(name);
}

void FreeHost(gvapi_host *h) {
    if (h->nc != nullptr) {
        natsConnection_Destroy(h->nc);
    }
    delete h;
}

}  // namespace

void SyncHosts() {
    try {
        std::set<std::string> names = ServiceNames();
        Hosts &hosts = GetHosts();
        std::lock_guard<std::mutex> lock(hosts.mu);
        for (gvapi_host *h : hosts.live) {
            SyncHost(h, names);
        }
    } catch (...) {
        // Out of memory: the hosts serve what they served; the next change
        // of the table brings them up to date.
    }
}

}  // namespace gvapi

using namespace gvapi;

extern "C" int gvapi_host_start(const char *address, int port, gvapi_host **host) {
    if (host == nullptr) {
        return GVAPI_EINVAL;
    }
    *host = nullptr;
    try {
        auto *h = new gvapi_host;
        int r = ReadBrokerSettings(GetEnv, true, &h->settings);
        std::string at = address != nullptr && *address != '\0' ? address : h->settings.address;
        if (r == GVAPI_OK) {
            r = NatsConnect(at, port != 0 ? port : h->settings.port, h->settings, &h->nc);
        }
        if (r < 0) {
            FreeHost(h);
            return r;
        }
        h->id = RandomName(16);
        h->max_payload = natsConnection_GetMaxPayload(h->nc);
        {
            std::lock_guard<std::mutex> lock(h->mu);
            h->control = Subscribe(h, "", false);
        }
        Hosts &hosts = GetHosts();
        {
            std::lock_guard<std::mutex> lock(hosts.mu);
            r = h->control == nullptr ? GVAPI_EBROKER : SyncHost(h, ServiceNames());
            if (r == GVAPI_OK) {
                hosts.live.insert(h);
            }
        }
        if (r < 0) {
            h->stopping = true;
            gvapi_host_stop(h);
            return r;
        }
        h->notices = std::thread(SendNotices, h);
        h->liveness = std::thread(WatchClients, h);
        *host = h;
        return GVAPI_OK;
    } catch (...) {
        return GVAPI_ENOMEM;
    }
}

extern "C" int gvapi_host_stop(gvapi_host *h) {
    if (h == nullptr) {
        return GVAPI_OK;
    }
    {
        Hosts &hosts = GetHosts();
        std::lock_guard<std::mutex> lock(hosts.mu);
        hosts.live.erase(h);
    }
    {
        std::lock_guard<std::mutex> lock(h->sleep_mu);
        h->stopping = true;
    }
    h->sleep_cv.notify_all();
    if (h->notices.joinable()) {
        h->notices.join();
    }
    if (h->liveness.joinable()) {
        h->liveness.join();
    }
    // Draining takes no further calls and lets those at hand finish; the
    // subscriptions then complete, and their closures go.
    if (natsConnection_DrainTimeout(h->nc, kDrainMs) != NATS_OK) {
        natsConnection_Close(h->nc);
    }
    {
        std::unique_lock<std::mutex> lock(h->done_mu);
        h->done_cv.wait_for(lock, std::chrono::milliseconds(kDrainMs + 2000),
                            [h] { return h->subscriptions == 0; });
    }
    natsConnection_Close(h->nc);
    {
        std::lock_guard<std::mutex> lock(h->mu);
        for (auto &closure : h->closures) {
            natsSubscription_Destroy(closure->sub);
            closure->sub = nullptr;
        }
    }
    AbortTransactionsOfHost(h);
    FreeHost(h);
    return GVAPI_OK;
}
