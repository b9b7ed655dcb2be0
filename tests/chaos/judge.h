// The verdict on a fault test's history: what was put and acknowledged,
// what was delivered, and what breaks the broker's promises (an
// acknowledged message never delivered, a second delivery without its mark,
// a delivery of something never put or changed on its way). Pure: the
// broker's own record and the servers' logs come in from outside, so the
// rules below are tested without a broker.
//
// Who is to blame. A loss or an unmarked duplicate is the engine's rather
// than the backend's only when the broker's own record shows the engine
// broke its word:
// - a loss: the stream lists the sequence as lost; or the acknowledged
//   sequence holds, or was given to, another message, or lies beyond the
//   stream's last, and a server logged a store or cluster-state fault in
//   the same run; or the broker named that sequence for a message of
//   another putter too (in its answer to that putter's put, or in a
//   delivery of it), or for a getter's claim (its takes and releases name
//   the claims it was acknowledged), logged or not: each process hears
//   only its own answers, so two processes told one sequence for two
//   writes is the broker contradicting itself. Within one process a mixed-up answer could
//   be the backend's, and stays so, unless the two puts did not overlap and
//   the earlier was acknowledged (its answer came before it ended, so it
//   cannot have been taken for the later one's). And a loss whose nearest
//   neighbours in the stream on either side, messages of other putters,
//   were each delivered from another sequence than their put was
//   acknowledged with, shifted by the same amount (so not two messages each
//   stored twice): the copy the getters read numbered that stretch
//   apart from the leader, so a take, which removes by sequence, removed
//   another message than the one it read. And a message confirmed but never
//   delivered while the replicated stream ends the run with no leader, a
//   fault logged: the engine never recovered, so nothing could be
//   delivered, nor the record read. And a message the leader still holds
//   while a copy of the stream holds something else at its sequence: the
//   consumer and the reads that copy answers never offer it. And a message
//   still stored, or whose sequence the stream's leader did not answer a
//   read of, while the servers were still logging store or cluster-state
//   faults when the drain ended: the engine never settled after the faults
//   were healed, so the takes it had to store went unanswered or refused.
//   (One the stream no longer holds stays the backend's.)
// - a duplicate: it was delivered from two stream sequences, so the stream
//   stored it twice though its one put sent it under one de-duplication id
//   (every send of a put carries the same one); or, with a fault logged,
//   each delivery was confirmed by a claim of its own that the stream
//   stored as the first on that message, the earlier never given up by its
//   holder, so the stream lost an acknowledged claim or stored one against
//   its condition; with no fault logged as well when the first claim's
//   sequence now holds another write.
// Everything else is the backend's.
#ifndef CHAOS_JUDGE_H
#define CHAOS_JUDGE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "history.h"

namespace chaos {

// A message by its putter and number.
struct Key {
    int putter = 0;
    int64_t n = 0;
    bool operator<(const Key &o) const { return putter != o.putter ? putter < o.putter : n < o.n; }
    bool operator==(const Key &o) const { return putter == o.putter && n == o.n; }
};

// "p2 #17": putter 2's 17th message.
std::string KeyText(const Key &k);

// A message the stream acknowledged at one sequence and delivered from
// another.
struct Renumbered {
    Key key;
    uint64_t acked = 0, delivered_from = 0;
};

struct Lost {
    Key key;
    uint64_t seq = 0;                // the sequence its put was confirmed with (0: unknown)
    bool seq_held_by_other = false;  // another message's put or take named the same sequence
    std::string dropped_as;          // why a get removed its sequence undelivered, if one did
    Key also_at;  // another putter's message the broker named at that sequence (putter 0: none)
    // A message of the same putter the broker named at that sequence, whose
    // put ended before this one was sent or was sent after this one ended
    // (putter 0: none).
    Key apart_at;
    // The getter ("g2") the broker acknowledged a claim with that sequence
    // (empty: none).
    std::string claim_of;
    // The nearest acknowledged and delivered messages of other putters
    // below and above that sequence, when both were delivered from another
    // sequence than their put was acknowledged with, by the same shift
    // (putter 0: not so).
    Renumbered renumbered_below, renumbered_above;
};

struct Duplicate {
    Key key;
    int deliveries = 0;
    int unmarked = 0;   // deliveries without the redelivery mark beyond the first
    int sequences = 0;  // distinct stream sequences it was delivered from (0 when unknown)
    int claims = 0;     // distinct claims its unmarked deliveries were confirmed with
    bool claim_given_up = false;  // one of those claims was given up by its holder
    uint64_t first_claim = 0;     // the earliest of them
    uint64_t seq = 0;             // the stream sequence, when it was delivered from one
    // A message was delivered from the first claim's sequence: the stream
    // gave the sequence it acknowledged the claim with to a message as well.
    bool first_claim_delivered_from = false;
    // Evidence from the stream, filled in by the caller: the first claim's
    // sequence now holds another write (a claim on another message, or a
    // message), so the stream gave the sequence it acknowledged the claim
    // with to something else.
    bool first_claim_overwritten = false;
};

struct NeverPut {
    Key key;
    int32_t put_rc = -1;  // the put's reason code, -1 when it was never put at all
};

struct Verdict {
    int64_t attempted = 0, acked = 0, uncertain = 0;
    std::map<int32_t, int64_t> failed_by_rc;  // every reason code but 0
    int64_t delivered = 0;                    // distinct messages delivered intact
    int64_t deliveries = 0;                   // every intact delivery
    int64_t uncertain_delivered = 0;
    std::vector<Lost> lost;
    std::vector<Duplicate> duplicates;
    int64_t marked_duplicates = 0, unmarked_duplicates = 0;
    std::vector<NeverPut> never_put;
    std::vector<GetRecord> corrupt;  // bodies changed on their way, or not ours
    std::map<int32_t, int64_t> gets_by_rc;
    std::map<std::string, int64_t> drops_by_why;  // messages the backend removed undelivered
    // Share of the time spent in calls (before the drain, for gets) that went
    // to calls that succeeded; a get that found the queue empty succeeded.
    double put_availability = 0, get_availability = 0;
    int unreadable_lines = 0;
};

Verdict Judge(const History &h);

enum class Blame { Backend, Engine };

// What the broker's record says about a lost message's sequence.
struct LossEvidence {
    bool listed_lost = false;      // in the stream's list of lost sequences
    bool holds_ours = false;       // the sequence holds this very message now
    bool removed = false;          // no message at the sequence, which the stream did reach
    bool holds_other = false;      // the sequence holds another message now
    bool holds_claim = false;      // ... and that is a getter's claim record
    bool beyond_last = false;      // past the stream's last sequence
    bool leaderless = false;       // the replicated stream had no leader when the run was judged
    bool copies_disagree = false;  // a copy of the stream holds something else at the sequence
    bool unanswered = false;       // the stream's leader did not answer a read of the sequence
    bool unsettled = false;  // servers still logged store or cluster faults when the drain ended
};

Blame BlameLoss(const Lost &l, const LossEvidence &e, bool engine_fault_logged, std::string *why);
Blame BlameDuplicate(const Duplicate &d, bool engine_fault_logged, std::string *why);

}  // namespace chaos

#endif  // CHAOS_JUDGE_H
