// The C entry points of the simulated platform, over the simulator core.
#include "vrsqsim.h"

#include <cstdio>
#include <new>
#include <string>

#include "simulator.h"

// Only the sizes are compared, terminating zero included, so a new name of the same length has to
// be carried over to the C header by hand.
static_assert(sizeof VRSQSIM_DEMO_USER == sizeof simulator::kDefaultDemoUser,
              "the C header names the simulator's demo user");
static_assert(sizeof VRSQSIM_DEMO_PASSWORD == sizeof simulator::kDefaultDemoPassword,
              "the C header names the simulator's demo password");
static_assert(VRSQSIM_REPLAY_NOT_RECORDED == simulator::kRetNotRecorded,
              "the C header names the replay's RetCode for a request not recorded");
// A change to either constant stops the build here until the C header is brought in line.
static_assert(simulator::kMaxDefaultWorkers == 8 && simulator::kMaxWorkers == 64,
              "the C header names the simulator's worker counts");

// The handle behind the C interface. It owns its Simulator, which vrsqsim_stop ends before it
// deletes the handle.
struct vrsqsim {
    simulator::Simulator *sim;
};

namespace {

// Cuts the message to the caller's buffer and ends it with a zero; with a null or zero-sized
// buffer the message is dropped.
void SetError(char *error, size_t error_size, const std::string &why) {
    if (error != nullptr && error_size > 0)
        snprintf(error, error_size, "%s", why.c_str());
}

// A new replay flag has to be added here as well, or ReplaySettingsOf refuses it as unknown.
constexpr int kReplayFlags =
    VRSQSIM_REPLAY_IN_ORDER | VRSQSIM_REPLAY_FAIL_AFTER_LAST | VRSQSIM_REPLAY_STRICT;

// The replay settings of vrsqsim_start_replay's arguments; false, with the
// reason, for arguments it refuses.
bool ReplaySettingsOf(const char *const *trace_files, int trace_count, int flags,
                      int unmatched_ret_code, simulator::ReplaySettings *settings,
                      std::string *why) {
    if (trace_files == nullptr || trace_count <= 0) {
        *why = "no trace file to replay";
        return false;
    }
    // Files are added as they are checked, so a refusal can leave some of them in settings; the
    // caller then gives up the whole config.
    for (int i = 0; i < trace_count; ++i) {
        if (trace_files[i] == nullptr) {
            *why = "trace file " + std::to_string(i) + " is null";
            return false;
        }
        settings->trace_files.push_back(trace_files[i]);
    }
    // The message shows just the unknown bits, not the flags as passed.
    if ((flags & ~kReplayFlags) != 0) {
        *why = "unknown replay flags " + std::to_string(flags & ~kReplayFlags);
        return false;
    }
    if (unmatched_ret_code < -99999 || unmatched_ret_code > 999999) {
        *why = "the RetCode for a request not recorded is not from -99999 to 999999";
        return false;
    }
    settings->match = (flags & VRSQSIM_REPLAY_IN_ORDER) != 0 ? simulator::ReplayMatch::InOrder
                                                             : simulator::ReplayMatch::ByContent;
    settings->fail_after_last = (flags & VRSQSIM_REPLAY_FAIL_AFTER_LAST) != 0;
    settings->strict = (flags & VRSQSIM_REPLAY_STRICT) != 0;
    settings->unmatched_ret_code = unmatched_ret_code;
    return true;
}

// Starts the simulator of `config` with the connection arguments of the C
// interface.
vrsqsim *Start(simulator::SimConfig &config, const char *address, int port,
               const char *request_queue, const char *users_file, char *error, size_t error_size) {
    // Checked before the assignments below, since a std::string cannot be assigned from a null
    // pointer. A null users_file is allowed and leaves the config's own value.
    if (address == nullptr || request_queue == nullptr) {
        SetError(error, error_size, "no queue manager address or request queue");
        return nullptr;
    }
    try {
        config.address = address;
        config.port = port;
        config.request_queue = request_queue;
        if (users_file != nullptr)
            config.users_file = users_file;
        std::string why;
        simulator::Simulator *sim = simulator::StartSimulator(config, &why);
        if (sim == nullptr) {
            SetError(error, error_size, why);
            return nullptr;
        }
        // A failed allocation has to come back as null here, where the running simulator can still
        // be stopped; an exception would reach the handler below, which no longer has sim.
        vrsqsim *out = new (std::nothrow) vrsqsim{sim};
        if (out == nullptr) {
            simulator::StopSimulator(sim);
            SetError(error, error_size, "out of memory");
        }
        return out;
    } catch (const std::exception &e) {
        SetError(error, error_size, e.what());
        return nullptr;
    }
}

}  // namespace

vrsqsim *vrsqsim_start(const char *address, int port, const char *request_queue,
                       const char *users_file, char *error, size_t error_size) {
    // No exception may leave a C entry point. Start catches its own, so this handler covers the
    // building of the config.
    try {
        simulator::SimConfig config;
        return Start(config, address, port, request_queue, users_file, error, error_size);
    } catch (const std::exception &e) {
        SetError(error, error_size, e.what());
        return nullptr;
    }
}

// WorkerCount settles the number: zero or less means one worker per core up to 8, and anything
// above 64 becomes 64. On a machine with 4 cores, 0 gives 4 workers.
vrsqsim *vrsqsim_start_with_workers(const char *address, int port, const char *request_queue,
                                    const char *users_file, int workers, char *error,
                                    size_t error_size) {
    try {
        simulator::SimConfig config;
        config.workers = workers;
        return Start(config, address, port, request_queue, users_file, error, error_size);
    } catch (const std::exception &e) {
        SetError(error, error_size, e.what());
        return nullptr;
    }
}

// Setting trace files makes WorkerCount return 1, so a replay answers its requests one after
// another on a single connection.
vrsqsim *vrsqsim_start_replay(const char *address, int port, const char *request_queue,
                              const char *const *trace_files, int trace_count,
                              const char *users_file, int flags, int unmatched_ret_code,
                              char *error, size_t error_size) {
    try {
        simulator::SimConfig config;
        std::string why;
        if (!ReplaySettingsOf(trace_files, trace_count, flags, unmatched_ret_code, &config.replay,
                              &why)) {
            SetError(error, error_size, why);
            return nullptr;
        }
        return Start(config, address, port, request_queue, users_file, error, error_size);
    } catch (const std::exception &e) {
        SetError(error, error_size, e.what());
        return nullptr;
    }
}

// Returns once the workers' threads have ended and their connections are closed. The handle must
// not be used afterwards, not even by a count call in another thread.
void vrsqsim_stop(vrsqsim *sim) {
    if (sim == nullptr)
        return;
    simulator::StopSimulator(sim->sim);
    delete sim;
}

// The count is atomic, so it can be read while the workers run.
long vrsqsim_requests_served(const vrsqsim *sim) {
    return sim == nullptr ? 0 : simulator::RequestsServed(sim->sim);
}

// Also 0 for a simulator started without a replay.
long vrsqsim_unmatched_requests(const vrsqsim *sim) {
    return sim == nullptr ? 0 : simulator::UnmatchedRequests(sim->sim);
}
