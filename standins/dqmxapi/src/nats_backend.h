// The queue manager over a NATS JetStream broker, in two halves:
// nats_connection.cpp sets a connection up (options, TLS, login, the
// stream, message ids) and closes it; nats_queue.cpp is the queues'
// behaviour (put, take, wait). The design is in nats_queue.cpp's opening
// comment and dqmxapi.h.
#ifndef DQMXAPI_NATS_BACKEND_H
#define DQMXAPI_NATS_BACKEND_H

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "backend.h"

namespace dqmx {

struct NatsConnection : BackendConnection {
    natsConnection *nc = nullptr;
    jsCtx *js = nullptr;
    std::string stream;
    std::string id_prefix;  // random, 12 characters: unique to this connection
    std::atomic<uint64_t> next_id{1};
    std::atomic<uint64_t> next_put{1};
    std::atomic<bool> open{true};
    bool wakes_after_store = true;  // see EnsureStream

    // Wake-up subscriptions a get has finished with: unsubscribed at once
    // but destroyed only seconds later. The client library (3.4) can still
    // be handing a just-arrived message to a subscription that another
    // thread destroys, and then crashes; an unsubscribed subscription that
    // still exists merely drops the message.
    std::mutex retired_mutex;
    std::deque<std::pair<std::chrono::steady_clock::time_point, natsSubscription *>> retired;
    void Retire(natsSubscription *sub);

    ~NatsConnection() override;
};

struct NatsQueue : BackendQueue {
    std::string name;
};

// nats_connection.cpp
int32_t NatsConnect(const ConnectRequest &request, std::shared_ptr<BackendConnection> *out);
void NatsClose(BackendConnection &c);
// A new message id of the connection: "DQMX", its 12 random characters and
// 8 of its counter.
MessageId NewNatsId(NatsConnection &c);

// nats_queue.cpp
int32_t NatsOpen(BackendConnection &c, const std::string &name, std::shared_ptr<BackendQueue> *out);
int32_t NatsPut(BackendConnection &c, BackendQueue &q, PutRequest *request);
int32_t NatsGet(BackendConnection &c, BackendQueue &q, const GetRequest &request,
                GetResult *result);

}  // namespace dqmx

#endif  // DQMXAPI_NATS_BACKEND_H
