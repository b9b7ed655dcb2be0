/*
 * Matches answers arriving on one wildcard subscription to the requests that caused them, using a
 * number at the end of each reply subject. NewToken records a pending entry before Publish sends
 * the request. The delivery thread then runs Deliver, which either stores the answer in that entry
 * for Wait or WaitAll, or hands it to a callback left by Then. One mutex guards the pending map
 * and the stop and completion flags, and callbacks run with it released. Start has to succeed
 * before requests are made.
 */
#include "nats_replies.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace dqmx {

// With prefix "P" and a library inbox "_INBOX.abc", the text from the first dot on is kept, giving
// "P.abc".
std::string NewInbox(const std::string &prefix) {
    natsInbox *inbox = nullptr;
    if (natsInbox_Create(&inbox) != NATS_OK)
        return prefix + ".x";
    // "_INBOX.<unique>": the unique part under the prefix asked for.
    std::string made = inbox;
    natsInbox_Destroy(inbox);
    size_t dot = made.find('.');
    return prefix + (dot == std::string::npos ? "." + made : made.substr(dot));
}

Reply &Reply::operator=(Reply &&o) noexcept {
    if (this != &o) {
        // The message held so far is destroyed before the new one is taken over, so each message
        // keeps a single owner.
        if (msg != nullptr)
            natsMsg_Destroy(msg);
        msg = o.msg;
        o.msg = nullptr;
    }
    return *this;
}

Reply::~Reply() {
    if (msg != nullptr)
        natsMsg_Destroy(msg);
}

int Reply::Status() const {
    if (msg == nullptr)
        return 0;
    if (natsMsg_IsNoResponders(msg))
        return 503;
    const char *status = Header("Status");
    return status == nullptr ? 0 : std::atoi(status);
}

const char *Reply::Data() const {
    return msg == nullptr ? nullptr : natsMsg_GetData(msg);
}

size_t Reply::Size() const {
    if (msg == nullptr)
        return 0;
    int n = natsMsg_GetDataLength(msg);
    return n < 0 ? 0 : size_t(n);
}

// The returned text belongs to the message, so it must not be used after this Reply is destroyed
// or assigned to.
const char *Reply::Header(const char *key) const {
    const char *value = nullptr;
    if (msg == nullptr || natsMsgHeader_Get(msg, key, &value) != NATS_OK)
        return nullptr;
    return value;
}

bool Replies::Start(natsConnection *nc, const std::string &inbox_prefix) {
    nc_ = nc;
    // The trailing dot lets Deliver read the token straight after the prefix: in "_INBOX.abc.7"
    // the prefix is "_INBOX.abc." and the token is 7.
    prefix_ = NewInbox(inbox_prefix) + ".";
    std::string filter = prefix_ + "*";
    if (natsConnection_Subscribe(&sub_, nc, filter.c_str(), OnMessage, this) != NATS_OK) {
        sub_ = nullptr;
        return false;
    }
    // Negative limits mean no limit, so a burst of answers isn't dropped by the library for
    // queueing up.
    natsSubscription_SetPendingLimits(sub_, -1, -1);
    natsSubscription_SetOnCompleteCB(sub_, OnComplete, this);
    return true;
}

void Replies::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a waiter can't miss it between checking its condition and going to
    // sleep. Callbacks left by Then aren't run here; the next Sweep ends them whatever their
    // deadline.
    stopped_ = true;
    cv_.notify_all();
}

Replies::~Replies() {
    if (sub_ != nullptr) {
        natsSubscription_Unsubscribe(sub_);
        // The delivery thread may still be inside OnMessage: wait until the
        // subscription says it is done (bounded, should the library never
        // say so).
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(2), [this] { return completed_; });
        lock.unlock();
        natsSubscription_Destroy(sub_);
    }
}

void Replies::OnComplete(void *closure) {
    auto *self = static_cast<Replies *>(closure);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->completed_ = true;
    self->cv_.notify_all();
}

void Replies::OnMessage(natsConnection *, natsSubscription *, natsMsg *msg, void *closure) {
    static_cast<Replies *>(closure)->Deliver(msg);
}

void Replies::Deliver(natsMsg *msg) {
    const char *subject = natsMsg_GetSubject(msg);
    size_t n = prefix_.size();
    // Tokens start at 1, so 0 finds no entry and a message with a foreign subject is dropped.
    uint64_t token = 0;
    if (subject != nullptr && std::strncmp(subject, prefix_.c_str(), n) == 0)
        token = std::strtoull(subject + n, nullptr, 10);
    std::function<void(Reply)> then;
    // Takes ownership of the message, and is declared before the lock so that a dropped message is
    // destroyed after the mutex is released.
    Reply reply(msg);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pending_.find(token);
        if (it == pending_.end() || it->second.done)
            return;  // late, or not ours: dropped with `reply`
        if (it->second.then) {
            // Moved out to be called after unlocking: the mutex isn't recursive, and the callback
            // may make new requests here.
            then = std::move(it->second.then);
            pending_.erase(it);
        } else {
            it->second.reply = std::move(reply);
            it->second.done = true;
            // A waiter of several is woken by the last of them only.
            if (!it->second.batch || --it->second.batch->remaining == 0)
                cv_.notify_all();
        }
    }
    if (then)
        then(std::move(reply));
}

uint64_t Replies::NewToken(Clock::time_point deadline, std::string *reply_subject) {
    uint64_t token;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        token = next_++;
        // The entry exists before the caller can publish, so even an immediate answer finds it.
        Pending &p = pending_[token];
        p.deadline = deadline;
        p.done = stopped_;  // a stopped mux answers nothing
    }
    *reply_subject = prefix_ + std::to_string(token);
    return token;
}

bool Replies::Publish(uint64_t token, natsMsg *request) {
    if (natsConnection_PublishMsg(nc_, request) == NATS_OK)
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(token);
    if (it != pending_.end())
        it->second.done = true;  // no answer will come
    return false;
}

uint64_t Replies::Send(const std::string &subject, const std::string &body,
                       Clock::time_point deadline) {
    std::string reply;
    uint64_t token = NewToken(deadline, &reply);
    natsMsg *request = nullptr;
    bool sent = natsMsg_Create(&request, subject.c_str(), reply.c_str(), body.data(),
                               static_cast<int>(body.size())) == NATS_OK &&
                Publish(token, request);
    // Publishing leaves the request with the caller, so it is destroyed here whether or not it
    // went out.
    if (request != nullptr)
        natsMsg_Destroy(request);
    if (!sent) {
        // Called only to remove the token's entry from the map; the empty reply is discarded.
        Wait(token);
        return 0;
    }
    return token;
}

Reply Replies::Wait(uint64_t token) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = pending_.find(token);
    if (it == pending_.end())
        return Reply();
    Clock::time_point deadline = it->second.deadline;
    cv_.wait_until(lock, deadline, [&] {
        auto i = pending_.find(token);
        return stopped_ || i == pending_.end() || i->second.done;
    });
    // The mutex was released while waiting and the map may have changed, so the entry is looked up
    // again.
    it = pending_.find(token);
    if (it == pending_.end())
        return Reply();
    Reply reply = std::move(it->second.reply);
    // Erased on timeout too, which makes Deliver drop an answer that comes later.
    pending_.erase(it);
    return reply;
}

// Replies line up with `tokens` by index. For {4, 0, 5} with 4 already answered, only 5 is
// counted, so one delivery ends the wait and index 1 stays empty.
std::vector<Reply> Replies::WaitAll(const std::vector<uint64_t> &tokens) {
    std::vector<Reply> replies(tokens.size());
    std::unique_lock<std::mutex> lock(mutex_);
    auto batch = std::make_shared<Batch>();
    Clock::time_point deadline = Clock::now();
    for (uint64_t token : tokens) {
        auto it = pending_.find(token);
        if (it == pending_.end() || it->second.done)
            continue;
        it->second.batch = batch;
        batch->remaining++;
        deadline = std::max(deadline, it->second.deadline);
    }
    cv_.wait_until(lock, deadline, [&] { return stopped_ || batch->remaining == 0; });
    for (size_t i = 0; i < tokens.size(); i++) {
        auto it = pending_.find(tokens[i]);
        if (it == pending_.end())
            continue;
        replies[i] = std::move(it->second.reply);
        pending_.erase(it);
    }
    return replies;
}

// If the answer is already here or the token is unknown, `done` runs at once on the caller's
// thread. Otherwise it is stored, and Deliver or Sweep runs it later, whichever removes the entry
// first.
void Replies::Then(uint64_t token, std::function<void(Reply)> done) {
    Reply ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pending_.find(token);
        if (it == pending_.end()) {
            ready = Reply();
        } else if (!it->second.done) {
            it->second.then = std::move(done);
            return;
        } else {
            ready = std::move(it->second.reply);
            pending_.erase(it);
        }
    }
    done(std::move(ready));
}

void Replies::Sweep() {
    std::vector<std::function<void(Reply)>> expired;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Clock::time_point now = Clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            // Entries without a callback are left alone, since Wait or WaitAll removes those.
            if (it->second.then && (stopped_ || it->second.deadline <= now)) {
                expired.push_back(std::move(it->second.then));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &done : expired)
        done(Reply());
}

}  // namespace dqmx
