// Claiming a stored message: how exactly one get comes to deliver it.
#ifndef DQMXAPI_NATS_CLAIMS_H
#define DQMXAPI_NATS_CLAIMS_H

#include <cstdint>
#include <functional>
#include <string>

#include "nats_backend.h"

namespace dqmx {

enum class ClaimOutcome {
    Mine,     // this connection holds the message now
    Taken,    // another get holds it, or it is gone
    Unknown,  // the broker did not answer in time: the claim may stand
};

struct Claimed {
    ClaimOutcome outcome = ClaimOutcome::Unknown;
    uint64_t claim_seq = 0;
    bool takeover = false;         // taken over from a holder whose hold ran out
    Clock::time_point deliver_by;  // Mine: the hold's end, less a margin
    int64_t hold_left_ms = 0;      // Taken: how long the standing claim still holds
};

// A claim sent but not yet answered: several go out at once and are
// finished in turn.
struct ClaimInFlight {
    std::string taker;      // this take's name in the claim record
    uint64_t seq = 0;       // the message's
    uint64_t expected = 0;  // the claim subject's last sequence it expects
    bool takeover = false;
    uint64_t token = 0;               // 0: not sent
    Clock::time_point first_sent_at;  // of this claim's first attempt
};

ClaimInFlight StartClaim(NatsConnection &c, NatsQueue &q, uint64_t seq, Clock::time_point deadline);
// Waits for the answer and, until `deadline`, does what it takes to learn
// the outcome (sending again, reading the claim, taking over a hold that
// ran out).
Claimed FinishClaim(NatsConnection &c, NatsQueue &q, ClaimInFlight claim,
                    Clock::time_point deadline);
// Claims started together, finished together: their first answers are
// waited for at once.
std::vector<Claimed> FinishClaims(NatsConnection &c, NatsQueue &q,
                                  const std::vector<ClaimInFlight> &claims,
                                  Clock::time_point deadline);
inline Claimed Claim(NatsConnection &c, NatsQueue &q, uint64_t seq, Clock::time_point deadline) {
    return FinishClaim(c, q, StartClaim(c, q, seq, deadline), deadline);
}

// A delivered message leaves the stream: in the background, tried again
// until the broker confirms it.
void RemoveDelivered(NatsConnection &c, const NatsQueue &q, uint64_t seq);
// A message nobody can use (not this library's, expired) is removed
// without a claim; a claim this connection holds on a message it did not
// deliver is given up, so that others need not wait for its hold to end.
void RemoveUnusable(NatsConnection &c, const NatsQueue &q, uint64_t seq);
// Tells the test hooks' event log that this connection gives up its claim
// `claim_seq` (ReleaseClaim does; so does whatever removes claims itself).
void NoteRelease(const NatsQueue &q, uint64_t claim_seq);
void ReleaseClaim(NatsConnection &c, const NatsQueue &q, uint64_t claim_seq);
// Claims whose outcome stayed unknown: settled by the housekeeping thread.
void RememberUnknownClaim(NatsConnection &c, NatsQueue &q, const ClaimInFlight &claim);

// True when a message stored at `stored_ms` (the broker's clock) is old
// enough that a reader may have seen it on a lagging copy after it was
// taken and its claim forgotten; such a message is looked up again at the
// stream's leader after it is claimed.
bool NeedsLeaderCheck(int64_t stored_ms);
// The leader's answer about message `seq`: still stored, gone, or not known
// (the broker did not answer).
enum class AtLeader { Stored, Gone, Unknown };
AtLeader LookAtLeader(NatsConnection &c, const NatsQueue &q, uint64_t seq,
                      Clock::time_point deadline);
// The leader's first message of `filter` from sequence `from`: Stored with
// its sequence in *seq, Gone when there is none, or not known.
AtLeader NextAtLeader(NatsConnection &c, const NatsQueue &q, const std::string &filter,
                      uint64_t from, Clock::time_point deadline, uint64_t *seq);
// The same asked in the background: `done` has the answer (from the thread
// that delivers the broker's answers, or the housekeeping thread once the
// deadline has passed).
void NextAtLeaderThen(NatsConnection &c, const NatsQueue &q, const std::string &filter,
                      uint64_t from, Clock::time_point deadline,
                      std::function<void(AtLeader, uint64_t)> done);

// Housekeeping: forgets the claims of messages that are gone.
void ForgetOldClaims(NatsConnection &c, NatsQueue &q);

}  // namespace dqmx

#endif  // DQMXAPI_NATS_CLAIMS_H
