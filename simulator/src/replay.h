// The replaying simulator's side of a request: finding the recorded answer
// for it, by the rules of replay_settings.h, and counting what matched
// nothing.
#ifndef PLATFORM_SIM_REPLAY_H
#define PLATFORM_SIM_REPLAY_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "answers.h"
#include "recorded_exchanges.h"
#include "replay_settings.h"
#include "users_table.h"
#include "vrsqwire/msg_header.h"

namespace simulator {

// ByContent: where a request was recorded, and how often it came since.
struct Occurrences {
    std::vector<size_t> recorded;  // indexes into ReplayState::recorded, in order
    size_t asked = 0;
};

struct ReplayState {
    ReplaySettings settings;
    bool users_file = false;                 // logins and logouts by the users table
    std::vector<RecordedExchange> recorded;  // the files in the order given
    std::vector<std::string> keys;           // MatchKey or FunctionKey of each request

    std::mutex mutex;                           // guards what follows
    std::map<std::string, Occurrences> by_key;  // ByContent
    size_t next = 0;                            // InOrder: the request due
    std::atomic<long> unmatched{0};
};

// The state that replays `recorded` by `settings`. `users_file` tells
// whether logins and logouts go by a users file.
std::unique_ptr<ReplayState> BuildReplayState(const ReplaySettings &settings, bool users_file,
                                              std::vector<RecordedExchange> recorded);

// Reads the trace files of `settings`, each damaged record reported on
// standard error. Null, with the reason in `error`, when a file cannot be
// read or leaves no request.
std::unique_ptr<ReplayState> LoadReplay(const ReplaySettings &settings, bool users_file,
                                        std::string *error);

// The answer to the gathered request `message` of `length` bytes (its
// header parsed in `request`): the recorded packets, the users table's
// answer to a login or logout, or for a request that matches nothing the
// unmatched answer, with its line on standard error (and `stop` set when
// strict).
Answer ReplayAnswer(ReplayState &state, const UsersTable &users, const vrsqwire::MsgHeader &request,
                    const char *message, int length);

}  // namespace simulator

#endif  // PLATFORM_SIM_REPLAY_H
