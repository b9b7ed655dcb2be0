// The simulator's serving loop: workers that each take a request's first
// fragment off the queue, gather the rest of that request and answer it;
// and running them in threads of their own.
#include "simulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "answers.h"
#include "dqmxapi.h"
#include "replay.h"
#include "users_table.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/packet_gatherer.h"

namespace simulator {
namespace {

constexpr int32_t kPollSeconds = 1;      // a stop is seen within this
constexpr int32_t kFragmentSeconds = 5;  // wait for the rest of a request
constexpr int32_t kMaxRequestBytes = 64 << 20;

bool GrowRequestBuffer(char **data, int32_t *size, int32_t needed) {
    void *bigger = realloc(*data, static_cast<size_t>(needed));
    if (bigger == nullptr)
        return false;
    *data = static_cast<char *>(bigger);
    *size = needed;
    return true;
}

// What the workers of one simulator share. The configuration, the users
// and the replay's recordings are only read once the workers run; the
// replay guards what it counts.
struct Shared {
    SimConfig config;
    UsersTable users;
    std::unique_ptr<ReplayState> replay;  // null: answer by the simulator's own rules
    std::atomic<long> served{0};          // requests taken off the queue
    std::atomic<long> claimed{0};         // with max_requests: taken, or being waited for
    std::atomic<bool> strict_stopped{false};
};

// One worker: a connection of its own, and what it gathers a request in.
struct Worker {
    Shared *shared = nullptr;
    int32_t conn = -1;
    int32_t request_queue = -1;
    std::map<std::string, int32_t> reply_queues;  // opened on first use
    char *request = nullptr;                      // the gathered request
    int32_t request_size = 0;
    std::vector<char> fragment = std::vector<char>(vrsqwire::kGetBufferSize);
};

// What an error says of a middleware reason code.
std::string ReasonIn(const SimConfig &c, int32_t reason) {
    if (c.describe_reason != nullptr)
        return ": " + c.describe_reason(reason, c.address, c.port);
    return " (reason " + std::to_string(reason) + ")";
}

bool Connect(Worker &w, std::string *error) {
    const SimConfig &config = w.shared->config;
    int32_t completion = 0, reason = 0;
    DQMX_Connx(config.address.c_str(), config.port, config.mw_user.c_str(),
               config.mw_password.c_str(), &w.conn, &completion, &reason);
    if (completion == DQMX_CC_FAILED) {
        *error = "cannot connect to the queue manager at " + config.address + ":" +
                 std::to_string(config.port) + ReasonIn(config, reason);
        return false;
    }
    vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc(config.request_queue.c_str());
    DQMX_Open(w.conn, od.bytes, DQMX_OPEN_OPTIONS, &w.request_queue, &completion, &reason);
    if (completion == DQMX_CC_FAILED) {
        *error = "cannot open the request queue " + config.request_queue + ReasonIn(config, reason);
        return false;
    }
    return true;
}

void Disconnect(Worker &w) {
    int32_t completion = 0, reason = 0;
    if (w.conn != -1)
        DQMX_Disconn(&w.conn, 0, &completion, &reason);
    w.conn = -1;
    free(w.request);
    w.request = nullptr;
    w.request_size = 0;
}

int32_t GetInto(Worker &w, vrsqwire::MsgDesc &md, int32_t match, int32_t wait, int32_t size,
                char *buffer, int32_t *delivered) {
    vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, wait);
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_MATCH, match);
    int32_t completion = 0, reason = 0;
    DQMX_Get(w.conn, w.request_queue, md.bytes, gmo.bytes, size, buffer, delivered, &completion,
             &reason);
    if (completion != DQMX_CC_FAILED)
        return 0;
    return reason != 0 ? reason : -1;
}

// One get into w.fragment, with `match` (a DQMX_MATCH_ value) against `md`;
// the middleware's reason code on failure, else 0. A message too large for
// any fragment would stay first on the queue and hold up whatever comes
// behind it, so it is taken off all the same and reported as
// DQMX_RC_TRUNCATED (`*delivered` its length). The message taken then may
// be another one that fits (a competing get took the large one first): it
// is delivered as usual.
int32_t Get(Worker &w, vrsqwire::MsgDesc &md, int32_t match, int32_t wait, int32_t *delivered) {
    int32_t reason =
        GetInto(w, md, match, wait, vrsqwire::kGetBufferSize, w.fragment.data(), delivered);
    if (reason != DQMX_RC_TRUNCATED)
        return reason;
    if (*delivered > kMaxRequestBytes)
        return DQMX_RC_NO_RESOURCES;  // left where it is; the caller pauses
    std::vector<char> large(static_cast<size_t>(*delivered));
    reason = GetInto(w, md, match, 0, *delivered, large.data(), delivered);
    if (reason != 0)
        return reason;
    if (*delivered > vrsqwire::kGetBufferSize)
        return DQMX_RC_TRUNCATED;
    memcpy(w.fragment.data(), large.data(), static_cast<size_t>(*delivered));
    return 0;
}

int32_t ReplyQueue(Worker &w, const std::string &name) {
    auto open = w.reply_queues.find(name);
    if (open != w.reply_queues.end())
        return open->second;
    vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc(name.c_str());
    int32_t object = -1, completion = 0, reason = 0;
    DQMX_Open(w.conn, od.bytes, DQMX_OPEN_OPTIONS, &object, &completion, &reason);
    if (completion == DQMX_CC_FAILED)
        return -1;
    w.reply_queues[name] = object;
    return object;
}

// Takes what is left of a dropped request (its message id in `md`) off the
// queue, so that its fragments do not stay there for ever, until none has
// come for a poll interval. False when the connection is gone.
bool DropRest(Worker &w, vrsqwire::MsgDesc &md) {
    for (;;) {
        int32_t delivered = 0;
        int32_t reason = Get(w, md, DQMX_MATCH_MSG_ID, kPollSeconds, &delivered);
        if (reason == DQMX_RC_BAD_CONNECTION)
            return false;
        if (reason != 0 && reason != DQMX_RC_TRUNCATED)
            return true;
    }
}

// Gathers the rest of the request whose first fragment is in w.fragment and
// answers it. Returns false when the connection is gone or a strict replay
// stops.
bool ServeRequest(Worker &w, vrsqwire::MsgDesc &md, int32_t delivered) {
    Shared &s = *w.shared;
    vrsqwire::PacketGatherer g = vrsqwire::StartPacket(vrsqwire::kFlagLast, true, true, 0);
    g.max_length = kMaxRequestBytes;
    const vrsqwire::PacketBuffer buffer{&w.request, &w.request_size, GrowRequestBuffer};
    vrsqwire::GatherStatus status;
    while ((status = vrsqwire::FeedFragment(g, w.fragment.data(), delivered, buffer)) ==
           vrsqwire::GatherStatus::NeedMore) {
        int32_t reason = Get(w, md, DQMX_MATCH_MSG_ID, kFragmentSeconds, &delivered);
        if (reason == DQMX_RC_BAD_CONNECTION)
            return false;
        if (reason != 0) {
            fprintf(stderr, "platform-sim: request incomplete (reason %d), dropped\n", reason);
            return DropRest(w, md);
        }
    }
    if (status != vrsqwire::GatherStatus::Packet) {
        fprintf(stderr, "platform-sim: malformed request (%d), dropped\n",
                static_cast<int>(status));
        return DropRest(w, md);
    }

    vrsqwire::MsgHeader request;
    vrsqwire::ParseHeader(request, w.request);
    // The gathered header carries the packet's length; the body is behind it.
    const int body_length = g.length - vrsqwire::kHeaderSize;
    Answer answer =
        s.replay ? ReplayAnswer(*s.replay, s.users, request, w.request, g.length)
                 : AnswerRequest(s.users, request, w.request + vrsqwire::kHeaderSize, body_length);
    if (answer.stop)
        s.strict_stopped = true;
    if (!answer.send)
        return !answer.stop;

    char reply[DQMX_QNAME_LEN + 1] = {};
    memcpy(reply, md.bytes + DQMX_MD_REPLY_QUEUE, DQMX_QNAME_LEN);
    int32_t queue = ReplyQueue(w, reply);
    int32_t reason =
        queue == -1 ? -1 : PutAnswer(w.conn, queue, request, md.bytes + DQMX_MD_MSG_ID, answer);
    if (reason == DQMX_RC_BAD_CONNECTION)
        return false;
    if (reason != 0)
        fprintf(stderr, "platform-sim: cannot answer on %s (reason %d)\n", reply, reason);
    return !answer.stop;
}

// With max_requests, a worker claims a request before it waits for one, so
// that the workers together never take more than the limit. False when the
// limit is reached or the other workers' claims make it up.
bool ClaimRequest(Shared &s) {
    const long limit = s.config.max_requests;
    if (limit <= 0)
        return true;
    long claimed = s.claimed.load();
    while (claimed < limit) {
        if (s.claimed.compare_exchange_weak(claimed, claimed + 1))
            return true;
    }
    return false;
}

void ReleaseClaim(Shared &s) {
    if (s.config.max_requests > 0)
        --s.claimed;
}

void Serve(Worker &w, const std::atomic<bool> &stop) {
    Shared &s = *w.shared;
    // A strict replay that stopped stops every worker.
    while (!stop.load() && !s.strict_stopped.load()) {
        if (!ClaimRequest(s))
            break;
        vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
        vrsqwire::SetFragmentCorrelId(md, 0);
        int32_t delivered = 0;
        int32_t reason = Get(w, md, DQMX_MATCH_CORREL_ID, kPollSeconds, &delivered);
        if (reason != 0)
            ReleaseClaim(s);
        if (reason == DQMX_RC_NO_MESSAGE)
            continue;
        if (reason == DQMX_RC_BAD_CONNECTION)
            break;
        if (reason == DQMX_RC_TRUNCATED) {
            fprintf(stderr,
                    "platform-sim: a message of %d bytes, larger than any fragment, dropped\n",
                    delivered);
            continue;
        }
        if (reason != 0) {
            // Not expected from the queue manager; do not spin on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        ++s.served;
        if (!ServeRequest(w, md, delivered))
            break;
    }
}

int WorkerCount(const SimConfig &config) {
    if (!config.replay.trace_files.empty())
        return 1;
    if (config.workers <= 0)
        return DefaultWorkers();
    return config.workers < kMaxWorkers ? config.workers : kMaxWorkers;
}

}  // namespace

// A simulator and its workers; each worker is served by a thread of its own
// (RunSimulator serves the first in the calling thread).
struct Simulator {
    Shared shared;
    std::vector<std::unique_ptr<Worker>> workers;
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};  // workers whose thread has not returned yet
    std::vector<std::thread> threads;
};

namespace {

void DisconnectAll(Simulator &sim) {
    for (auto &w : sim.workers)
        Disconnect(*w);
}

// Loads the users (and the traces to replay) and connects every worker; on
// a failure nothing stays connected.
bool Prepare(Simulator &sim, const SimConfig &config, std::string *error) {
    Shared &s = sim.shared;
    s.config = config;
    if (!LoadUsers(config, &s.users, error))
        return false;
    if (!config.replay.trace_files.empty()) {
        s.replay = LoadReplay(config.replay, !config.users_file.empty(), error);
        if (!s.replay)
            return false;
    }
    const int count = WorkerCount(config);
    for (int i = 0; i < count; ++i) {
        sim.workers.push_back(std::make_unique<Worker>());
        sim.workers.back()->shared = &s;
        if (!Connect(*sim.workers.back(), error)) {
            DisconnectAll(sim);
            return false;
        }
    }
    return true;
}

void JoinThreads(Simulator &sim) {
    for (std::thread &t : sim.threads)
        t.join();
    sim.threads.clear();
}

// Stops the workers' threads and waits for them: closing a copy of each
// worker's connection ends its serving loop, and wakes its waiting get at
// once rather than at the end of its wait.
void StopThreads(Simulator &sim) {
    for (auto &w : sim.workers) {
        int32_t conn = w->conn, completion = 0, reason = 0;
        DQMX_Disconn(&conn, 0, &completion, &reason);
    }
    JoinThreads(sim);
    for (auto &w : sim.workers)
        w->conn = -1;
}

// Starts a thread for each worker from `first` on, serving until `stop`.
// False, with those started stopped again (a worker whose connection is
// closed stops), when the system has no thread to give.
bool StartThreads(Simulator &sim, size_t first, const std::atomic<bool> &stop, std::string *error) {
    try {
        for (size_t i = first; i < sim.workers.size(); ++i) {
            Worker *w = sim.workers[i].get();
            ++sim.running;
            try {
                sim.threads.emplace_back([w, &stop, &sim] {
                    Serve(*w, stop);
                    --sim.running;
                });
            } catch (...) {
                --sim.running;
                throw;
            }
        }
        return true;
    } catch (const std::system_error &e) {
        *error = std::string("cannot start a worker thread: ") + e.what();
        StopThreads(sim);
        return false;
    }
}

}  // namespace

int DefaultWorkers() {
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0)
        return 1;
    return cores < kMaxDefaultWorkers ? static_cast<int>(cores) : kMaxDefaultWorkers;
}

void TakeMwPasswordFromEnvironment(SimConfig *config) {
    const char *password = std::getenv(kMwPasswordVariable);
    if (password != nullptr)
        config->mw_password = password;
}

Simulator *StartSimulator(const SimConfig &config, std::string *error) {
    auto *sim = new Simulator;
    if (!Prepare(*sim, config, error)) {
        delete sim;
        return nullptr;
    }
    if (!StartThreads(*sim, 0, sim->stop, error)) {
        DisconnectAll(*sim);
        delete sim;
        return nullptr;
    }
    return sim;
}

void StopSimulator(Simulator *sim) {
    if (sim == nullptr)
        return;
    sim->stop = true;
    StopThreads(*sim);
    DisconnectAll(*sim);
    delete sim;
}

bool SimulatorEnded(const Simulator *sim) {
    return sim->running == 0;
}

long RequestsServed(const Simulator *sim) {
    return sim->shared.served;
}

long UnmatchedRequests(const Simulator *sim) {
    return sim->shared.replay ? sim->shared.replay->unmatched.load() : 0;
}

bool StoppedStrict(const Simulator *sim) {
    return sim->shared.strict_stopped;
}

int RunSimulator(const SimConfig &config, const std::atomic<bool> &stop, std::string *error) {
    Simulator sim;
    if (!Prepare(sim, config, error))
        return 1;
    if (!StartThreads(sim, 1, stop, error)) {
        DisconnectAll(sim);
        return 1;
    }
    if (config.on_serving != nullptr)
        config.on_serving(config);
    Serve(*sim.workers[0], stop);
    JoinThreads(sim);
    DisconnectAll(sim);
    if (sim.shared.strict_stopped) {
        *error = "stopped at a request that matches no recorded one (strict replay)";
        return 1;
    }
    return 0;
}

}  // namespace simulator
