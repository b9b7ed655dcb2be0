// The simulator's serving loop: take a request off the queue, gather it,
// answer it; and running that loop in a thread of its own.
#include "simulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

struct Server {
    SimConfig config;
    UsersTable users;
    int32_t conn = -1;
    int32_t request_queue = -1;
    std::map<std::string, int32_t> reply_queues;  // opened on first use
    char *request = nullptr;                      // the gathered request
    int32_t request_size = 0;
    std::vector<char> fragment = std::vector<char>(vrsqwire::kGetBufferSize);
    std::atomic<long> served{0};          // read by other threads
    std::unique_ptr<ReplayState> replay;  // null: answer by the simulator's own rules
    std::atomic<bool> strict_stopped{false};
};

// What an error says of a middleware reason code.
std::string ReasonIn(const SimConfig &c, int32_t reason) {
    if (c.describe_reason != nullptr)
        return ": " + c.describe_reason(reason, c.address, c.port);
    return " (reason " + std::to_string(reason) + ")";
}

bool Connect(Server &s, std::string *error) {
    int32_t completion = 0, reason = 0;
    DQMX_Connx(s.config.address.c_str(), s.config.port, s.config.mw_user.c_str(),
               s.config.mw_password.c_str(), &s.conn, &completion, &reason);
    if (completion == DQMX_CC_FAILED) {
        *error = "cannot connect to the queue manager at " + s.config.address + ":" +
                 std::to_string(s.config.port) + ReasonIn(s.config, reason);
        return false;
    }
    vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc(s.config.request_queue.c_str());
    DQMX_Open(s.conn, od.bytes, DQMX_OPEN_OPTIONS, &s.request_queue, &completion, &reason);
    if (completion == DQMX_CC_FAILED) {
        *error =
            "cannot open the request queue " + s.config.request_queue + ReasonIn(s.config, reason);
        return false;
    }
    return true;
}

void Disconnect(Server &s) {
    int32_t completion = 0, reason = 0;
    if (s.conn != -1)
        DQMX_Disconn(&s.conn, 0, &completion, &reason);
    s.conn = -1;
    free(s.request);
    s.request = nullptr;
    s.request_size = 0;
}

// One get; the middleware's reason code on failure, else 0.
int32_t Get(Server &s, vrsqwire::MsgDesc &md, bool match, int32_t wait, int32_t *delivered) {
    vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, wait);
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_MATCH, match ? DQMX_MATCH_MSG_ID : DQMX_MATCH_NONE);
    int32_t completion = 0, reason = 0;
    DQMX_Get(s.conn, s.request_queue, md.bytes, gmo.bytes, vrsqwire::kGetBufferSize,
             s.fragment.data(), delivered, &completion, &reason);
    if (completion != DQMX_CC_FAILED)
        return 0;
    return reason != 0 ? reason : -1;
}

int32_t ReplyQueue(Server &s, const std::string &name) {
    auto open = s.reply_queues.find(name);
    if (open != s.reply_queues.end())
        return open->second;
    vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc(name.c_str());
    int32_t object = -1, completion = 0, reason = 0;
    DQMX_Open(s.conn, od.bytes, DQMX_OPEN_OPTIONS, &object, &completion, &reason);
    if (completion == DQMX_CC_FAILED)
        return -1;
    s.reply_queues[name] = object;
    return object;
}

// Gathers the rest of the request whose first fragment is in s.fragment and
// answers it. Returns false when the connection is gone.
bool ServeRequest(Server &s, vrsqwire::MsgDesc &md, int32_t delivered) {
    vrsqwire::PacketGatherer g = vrsqwire::StartPacket(vrsqwire::kFlagLast, true, true, 0);
    g.max_length = kMaxRequestBytes;
    const vrsqwire::PacketBuffer buffer{&s.request, &s.request_size, GrowRequestBuffer};
    vrsqwire::GatherStatus status;
    while ((status = vrsqwire::FeedFragment(g, s.fragment.data(), delivered, buffer)) ==
           vrsqwire::GatherStatus::NeedMore) {
        int32_t reason = Get(s, md, true, kFragmentSeconds, &delivered);
        if (reason == DQMX_RC_BAD_CONNECTION)
            return false;
        if (reason != 0) {
            fprintf(stderr, "platform-sim: request incomplete (reason %d), dropped\n", reason);
            return true;
        }
    }
    if (status != vrsqwire::GatherStatus::Packet) {
        fprintf(stderr, "platform-sim: malformed request (%d), dropped\n",
                static_cast<int>(status));
        return true;
    }

    vrsqwire::MsgHeader request;
    vrsqwire::ParseHeader(request, s.request);
    // The gathered header carries the packet's length; the body is behind it.
    const int body_length = g.length - vrsqwire::kHeaderSize;
    Answer answer =
        s.replay ? ReplayAnswer(*s.replay, s.users, request, s.request, g.length)
                 : AnswerRequest(s.users, request, s.request + vrsqwire::kHeaderSize, body_length);
    if (answer.stop)
        s.strict_stopped = true;
    if (!answer.send)
        return !answer.stop;

    char reply[DQMX_QNAME_LEN + 1] = {};
    memcpy(reply, md.bytes + DQMX_MD_REPLY_QUEUE, DQMX_QNAME_LEN);
    int32_t queue = ReplyQueue(s, reply);
    int32_t reason =
        queue == -1 ? -1 : PutAnswer(s.conn, queue, request, md.bytes + DQMX_MD_MSG_ID, answer);
    if (reason == DQMX_RC_BAD_CONNECTION)
        return false;
    if (reason != 0)
        fprintf(stderr, "platform-sim: cannot answer on %s (reason %d)\n", reply, reason);
    return !answer.stop;
}

void Serve(Server &s, const std::atomic<bool> &stop) {
    while (!stop.load()) {
        if (s.config.max_requests > 0 && s.served >= s.config.max_requests)
            break;
        vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
        int32_t delivered = 0;
        int32_t reason = Get(s, md, false, kPollSeconds, &delivered);
        if (reason == DQMX_RC_NO_MESSAGE)
            continue;
        if (reason == DQMX_RC_BAD_CONNECTION)
            break;
        if (reason != 0) {
            // Not expected from the queue manager; do not spin on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        ++s.served;
        if (!ServeRequest(s, md, delivered))
            break;
    }
}

bool Prepare(Server &s, const SimConfig &config, std::string *error) {
    s.config = config;
    if (!LoadUsers(config, &s.users, error))
        return false;
    if (!config.replay.trace_files.empty()) {
        s.replay = LoadReplay(config.replay, !config.users_file.empty(), error);
        if (!s.replay)
            return false;
    }
    if (!Connect(s, error)) {
        Disconnect(s);
        return false;
    }
    return true;
}

}  // namespace

struct Simulator {
    Server server;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};  // the serving thread has returned
    std::thread thread;
};

void TakeMwPasswordFromEnvironment(SimConfig *config) {
    const char *password = std::getenv(kMwPasswordVariable);
    if (password != nullptr)
        config->mw_password = password;
}

Simulator *StartSimulator(const SimConfig &config, std::string *error) {
    auto *sim = new Simulator;
    if (!Prepare(sim->server, config, error)) {
        delete sim;
        return nullptr;
    }
    sim->thread = std::thread([sim] {
        Serve(sim->server, sim->stop);
        sim->ended = true;
    });
    return sim;
}

void StopSimulator(Simulator *sim) {
    if (sim == nullptr)
        return;
    sim->stop = true;
    // Closing a copy of the connection wakes the serving thread's get now
    // rather than at the end of its wait.
    int32_t conn = sim->server.conn, completion = 0, reason = 0;
    DQMX_Disconn(&conn, 0, &completion, &reason);
    sim->thread.join();
    sim->server.conn = -1;
    Disconnect(sim->server);
    delete sim;
}

bool SimulatorEnded(const Simulator *sim) {
    return sim->ended;
}

long RequestsServed(const Simulator *sim) {
    return sim->server.served;
}

long UnmatchedRequests(const Simulator *sim) {
    return sim->server.replay ? sim->server.replay->unmatched.load() : 0;
}

bool StoppedStrict(const Simulator *sim) {
    return sim->server.strict_stopped;
}

int RunSimulator(const SimConfig &config, const std::atomic<bool> &stop, std::string *error) {
    Server s;
    if (!Prepare(s, config, error))
        return 1;
    if (config.on_serving != nullptr)
        config.on_serving(config);
    Serve(s, stop);
    Disconnect(s);
    if (s.strict_stopped) {
        *error = "stopped at a request that matches no recorded one (strict replay)";
        return 1;
    }
    return 0;
}

}  // namespace simulator
