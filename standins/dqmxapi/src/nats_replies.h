// Requests to the broker whose answers come back on the connection's own
// inbox, so that several can be in flight at once (the claims of a batch,
// a claim beside a read) and some can be left to finish in the background
// (removing a message once it was delivered). One subscription per
// connection, on "<inbox>.*"; each request a token of its own.
#ifndef DQMXAPI_NATS_REPLIES_H
#define DQMXAPI_NATS_REPLIES_H

#include <nats/nats.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dqmx {

using Clock = std::chrono::steady_clock;

// An answer: the broker's message (owned), or none when the request failed
// to go out or its time ran out.
struct Reply {
    natsMsg *msg = nullptr;
    Reply() = default;
    explicit Reply(natsMsg *m) : msg(m) {}
    Reply(Reply &&o) noexcept : msg(o.msg) { o.msg = nullptr; }
    Reply &operator=(Reply &&o) noexcept;
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    ~Reply();

    bool Arrived() const { return msg != nullptr; }
    // The broker's status line code (404, 408, 503 ...) or 0 for none.
    int Status() const;
    const char *Data() const;
    size_t Size() const;
    const char *Header(const char *key) const;  // null when absent
};

// A new inbox subject under `prefix`: "<prefix>.<unique>".
std::string NewInbox(const std::string &prefix);

class Replies {
  public:
    // Subscribes on a new inbox under `inbox_prefix` ("_INBOX", or the
    // connection's own); false when it cannot.
    bool Start(natsConnection *nc, const std::string &inbox_prefix);
    // Stops answering: waiting requests end without an answer.
    void Stop();
    ~Replies();

    // A request in two steps: a token and the reply subject it answers on,
    // then the request (made with that reply subject) published: true when
    // it went out. A token whose request was not sent must be dropped with
    // Wait (which then returns no answer at once).
    uint64_t NewToken(Clock::time_point deadline, std::string *reply_subject);
    bool Publish(uint64_t token, natsMsg *request);
    // Both steps for a request of `body` on `subject`: its token, or 0 when
    // it could not be sent.
    uint64_t Send(const std::string &subject, const std::string &body, Clock::time_point deadline);
    // Waits for the answer to `token` until its deadline.
    Reply Wait(uint64_t token);
    // Waits for the answers to all of `tokens` (0 for one not sent, which
    // gets none) until the last of their deadlines, woken once.
    std::vector<Reply> WaitAll(const std::vector<uint64_t> &tokens);
    // The answer to `token` goes to `done` instead (from the delivery
    // thread, or with no answer once its deadline has passed: see Sweep).
    void Then(uint64_t token, std::function<void(Reply)> done);
    // Ends the requests whose deadline has passed; returns their callbacks'
    // work to the caller's thread.
    void Sweep();

  private:
    // Answers a waiter of several requests still waits for.
    struct Batch {
        size_t remaining = 0;
    };
    struct Pending {
        Clock::time_point deadline;
        Reply reply;
        bool done = false;
        std::function<void(Reply)> then;
        std::shared_ptr<Batch> batch;  // set while WaitAll waits for it
    };
    static void OnMessage(natsConnection *, natsSubscription *, natsMsg *msg, void *closure);
    static void OnComplete(void *closure);
    void Deliver(natsMsg *msg);

    natsConnection *nc_ = nullptr;
    natsSubscription *sub_ = nullptr;
    std::string prefix_;  // "<inbox>."
    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t next_ = 1;
    bool stopped_ = false;
    bool completed_ = false;
    std::map<uint64_t, Pending> pending_;
};

}  // namespace dqmx

#endif  // DQMXAPI_NATS_REPLIES_H
