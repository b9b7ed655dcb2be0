/*
 * Decides what answers a request while recorded traces are replayed. At the start the exchanges
 * are loaded and each gets a key; later the same kind of key is made from each incoming request
 * and looked up, either by content or against the one request that is due. The lookups advance
 * counters in the shared ReplayState and so run under its mutex. What they find is handed out as a
 * pointer into the state's list of exchanges, which these functions leave unchanged once it is
 * built. Logins and logouts can fall to the users table instead.
 */
#include "replay.h"

#include <cstdio>

#include "replay_rules.h"
#include "vrsqwire/session_requests.h"

namespace simulator {
namespace {

bool IsSession(const std::string &message) {
    vrsqwire::MsgHeader h;
    vrsqwire::ParseHeader(h, message.c_str());
    return vrsqwire::IsSessionRequest(h.MsgClass, h.MsgCode);
}

// Recorded and incoming requests must both get their keys here, under the same settings, or equal
// requests would not compare equal.
std::string Key(const ReplaySettings &settings, const std::string &message) {
    return settings.match == ReplayMatch::InOrder ? FunctionKey(message) : MatchKey(message);
}

std::string Where(const RecordedExchange &e) {
    vrsqwire::MsgHeader h;
    vrsqwire::ParseHeader(h, e.request.c_str());
    return e.file + " at byte " + std::to_string(e.offset) + " (FuncID \"" +
           PrintableText(h.FuncID) + "\")";
}

// The recorded request that agrees with `key` over the most leading bytes
// (the first of equals), and where they part.
size_t Nearest(const ReplayState &state, const std::string &key, size_t *differs_at) {
    size_t best = 0;
    size_t best_at = 0;
    for (size_t i = 0; i < state.keys.size(); ++i) {
        size_t at = FirstDifference(key, state.keys[i]);
        // With keys that first differ from this one at bytes 12, 40 and 40, the result is index 1
        // and `differs_at` is 40.
        if (i == 0 || at > best_at) {
            best = i;
            best_at = at;
        }
    }
    *differs_at = best_at;
    return best;
}

// Why a request in recorded order is not the one due.
std::string OutOfOrder(const ReplayState &state, const std::string &key) {
    if (state.next >= state.recorded.size()) {
        return "comes after all " + std::to_string(state.recorded.size()) +
               " recorded requests were answered";
    }
    size_t at = FirstDifference(key, state.keys[state.next]);
    return "is not the request due, recorded in " + Where(state.recorded[state.next]) +
           "; they first differ at " + DescribeOffset(at);
}

// The unmatched answer: the request's header with the RetCode of the
// settings, no body; nothing for a request sent one way.
Answer Unmatched(ReplayState &state, const vrsqwire::MsgHeader &request, int length,
                 const std::string &why) {
    // Runs after the lookup has released the mutex; the counter is atomic for that reason.
    ++state.unmatched;
    Answer a;
    a.ret_code = state.settings.unmatched_ret_code;
    // A request sent one way is still counted and reported, and under strict it still stops the
    // simulator; only the answer is left out.
    a.send = !vrsqwire::IsOneWay(request.MsgMode);
    a.stop = state.settings.strict;
    std::string done = a.send ? "answered with RetCode " + std::to_string(a.ret_code)
                              : std::string("not answered (sent one way)");
    if (a.stop)
        done += "; stopping (strict)";
    fprintf(stderr, "platform-sim: replay: a request (FuncID \"%s\", %d bytes) %s; %s\n",
            PrintableText(request.FuncID).c_str(), length, why.c_str(), done.c_str());
    return a;
}

// The answer points to `e` and does not copy it, so the ReplayState must outlive the answer. An
// exchange without packets, such as a request sent one way, sends nothing.
Answer Recorded(const RecordedExchange &e) {
    Answer a;
    a.recorded = &e;
    a.send = !e.packets.empty();
    return a;
}

// ByContent: the answer recorded for this occurrence of the request, or
// null when it matches none (`why` then says how).
const RecordedExchange *FindByContent(ReplayState &state, const std::string &key, bool session,
                                      std::string *why) {
    // Held to the end of the function, because the count of occurrences is read and raised in one
    // step.
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.by_key.find(key);
    if (found == state.by_key.end()) {
        // `why` stays empty here: the caller passes such a login or logout to the users table and
        // does not look at it.
        if (session)
            return nullptr;
        size_t at = 0;
        size_t nearest = Nearest(state, key, &at);
        *why = "matches no recorded request; the nearest, recorded in " +
               Where(state.recorded[nearest]) + ", first differs at " + DescribeOffset(at);
        return nullptr;
    }
    Occurrences &o = found->second;
    // `n` counts from 0. For a request recorded twice, the first two calls get n = 0 and 1 and
    // their own answers; the third gets n = 2 and then either repeats the last answer or fails as
    // "time 3". The count rises on failures too.
    size_t n = o.asked++;
    if (n < o.recorded.size())
        return &state.recorded[o.recorded[n]];
    // A login or logout that fails here is still answered, by the users table.
    if (!state.settings.fail_after_last)
        return &state.recorded[o.recorded.back()];
    *why = "was recorded " + std::to_string(o.recorded.size()) + " time(s), first in " +
           Where(state.recorded[o.recorded.front()]) + ", and comes now for time " +
           std::to_string(n + 1);
    return nullptr;
}

// InOrder: the request due, when this one has its function.
const RecordedExchange *FindInOrder(ReplayState &state, const std::string &key, std::string *why) {
    std::lock_guard<std::mutex> lock(state.mutex);
    // `next` moves on only when the function agrees. A request out of order leaves the due one in
    // place, so that one can still arrive and match later.
    if (state.next < state.recorded.size() && state.keys[state.next] == key)
        return &state.recorded[state.next++];
    *why = OutOfOrder(state, key);
    return nullptr;
}

}  // namespace

std::unique_ptr<ReplayState> BuildReplayState(const ReplaySettings &settings, bool users_file,
                                              std::vector<RecordedExchange> recorded) {
    auto state = std::make_unique<ReplayState>();
    state->settings = settings;
    state->users_file = users_file;
    // Keeps `keys` and `recorded` in step: keys[i] belongs to recorded[i]. A skipped login or
    // logout must therefore be left out of both.
    for (RecordedExchange &e : recorded) {
        // With a users file the recorded logins and logouts are not used.
        if (users_file && IsSession(e.request))
            continue;
        state->keys.push_back(Key(settings, e.request));
        // Stores the index this exchange is about to get, so it has to run before the push_back
        // into `recorded`. A request recorded at indexes 0 and 3 ends up with the list 0, 3 under
        // one key.
        if (settings.match == ReplayMatch::ByContent)
            state->by_key[state->keys.back()].recorded.push_back(state->recorded.size());
        state->recorded.push_back(std::move(e));
    }
    return state;
}

std::unique_ptr<ReplayState> LoadReplay(const ReplaySettings &settings, bool users_file,
                                        std::string *error) {
    std::vector<RecordedExchange> recorded;
    for (const std::string &path : settings.trace_files) {
        std::vector<std::string> notes;
        bool read = ReadRecordedTrace(path, &recorded, &notes, error);
        // Printed before the result is tested, so that the notes on a file that fails are shown as
        // well.
        for (const std::string &note : notes)
            fprintf(stderr, "platform-sim: replay: %s\n", note.c_str());
        if (!read)
            return nullptr;
    }
    // Each file read without error adds at least one exchange, so the list is empty only when no
    // file was named.
    if (recorded.empty()) {
        *error = "no trace file to replay";
        return nullptr;
    }
    return BuildReplayState(settings, users_file, std::move(recorded));
}

Answer ReplayAnswer(ReplayState &state, const UsersTable &users, const vrsqwire::MsgHeader &request,
                    const char *message, int length) {
    const bool session = vrsqwire::IsSessionRequest(request.MsgClass, request.MsgCode);
    auto by_users = [&] {
        return AnswerRequest(users, request, message + vrsqwire::kHeaderSize,
                             length - vrsqwire::kHeaderSize);
    };
    // Must come before any lookup: BuildReplayState left the recorded logins and logouts out, so
    // in recorded order they would be compared with a request that is not theirs.
    if (session && state.users_file)
        return by_users();

    // Takes the length as given, so bytes of value zero inside the message do not cut it short.
    const std::string gathered(message, static_cast<size_t>(length));
    const std::string key = Key(state.settings, gathered);
    std::string why;
    const RecordedExchange *e = state.settings.match == ReplayMatch::InOrder
                                    ? FindInOrder(state, key, &why)
                                    : FindByContent(state, key, session, &why);
    if (e != nullptr)
        return Recorded(*e);
    // A login or logout that none recorded is the users table's.
    if (session)
        return by_users();
    return Unmatched(state, request, length, why);
}

}  // namespace simulator
