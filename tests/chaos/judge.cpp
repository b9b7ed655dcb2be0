/*
 * Compares what the putters were told with what the getters received, then decides which side each
 * loss or duplicate is to be blamed on. Judge first gathers puts and gets by message and by stream
 * sequence, then adds drops and claims from the events, and only then looks for messages that came
 * too often, without a put, or not at all. The clues it stores with each finding feed the two
 * blame functions, which try their tests in a fixed order and return at the first that decides.
 */
#include "judge.h"

#include <set>

#include "dqmxapi.h"
#include "event_line.h"

namespace chaos {
namespace {

// All intact deliveries of one message. Two deliveries from the same sequence raise count but
// leave one entry in seqs, which is how a redelivery differs from a message stored twice. Once
// seq_unknown is set, seqs may be incomplete and is not relied on.
struct Delivered {
    int count = 0;
    int unmarked = 0;
    std::set<uint64_t> seqs;
    bool seq_unknown = false;
    std::set<uint64_t> unmarked_claims;
};

// A put that returned 0 or "uncertain" may have stored its message; any
// other reason code says it did not.
bool MayBeStored(int32_t rc) {
    return rc == 0 || rc == DQMX_RC_PUT_UNCERTAIN;
}

// With no time measured the share is 1, which also avoids a division by zero.
double Share(int64_t good, int64_t all) {
    return all > 0 ? double(good) / double(all) : 1.0;
}

// The message of a putter other than `putter` acknowledged with the nearest
// sequence above or below `seq` (acked 0: none).
Renumbered NearestOfOthers(const std::map<uint64_t, Renumbered> &by_acked, uint64_t seq, int putter,
                           bool above) {
    if (above) {
        for (auto it = by_acked.upper_bound(seq); it != by_acked.end(); ++it)
            if (it->second.key.putter != putter)
                return it->second;
    } else {
        // lower_bound gives the first entry not below seq, so stepping back before looking leaves
        // seq itself out. With entries 10, 20 and 30 and seq 20, this side starts at 10 and the
        // other at 30.
        for (auto it = by_acked.lower_bound(seq); it != by_acked.begin();) {
            --it;
            if (it->second.key.putter != putter)
                return it->second;
        }
    }
    return {};
}

}  // namespace

std::string KeyText(const Key &k) {
    return "p" + std::to_string(k.putter) + " #" + std::to_string(k.n);
}

Verdict Judge(const History &h) {
    Verdict v;
    v.unreadable_lines = h.unreadable_lines;
    // Points into h.puts, which stays unchanged throughout; if a key occurs twice, the later
    // record counts.
    std::map<Key, const PutRecord *> puts;
    // Every message named for a sequence, whether by its put's confirmation or by a delivery. More
    // than one owner means the sequence was named for two messages.
    std::map<uint64_t, std::set<Key>> seq_owners;
    int64_t put_time = 0, put_good = 0;
    for (const PutRecord &p : h.puts) {
        puts[{p.putter, p.n}] = &p;
        v.attempted++;
        if (p.rc == 0)
            v.acked++;
        else
            v.failed_by_rc[p.rc]++;
        if (p.rc == DQMX_RC_PUT_UNCERTAIN)
            v.uncertain++;
        if (p.seq != 0)
            seq_owners[p.seq].insert({p.putter, p.n});
        // Availability is weighed by time spent in calls, not by their number: 100 good puts of 10
        // ms and one failed put of 5000 ms give 1000 / 6000, about 0.17.
        put_time += p.t1 - p.t0;
        if (p.rc == 0)
            put_good += p.t1 - p.t0;
    }
    v.put_availability = Share(put_good, put_time);

    std::map<int, int64_t> drain_of;
    for (const DrainRecord &d : h.drains)
        drain_of[d.getter] = d.t;
    std::map<Key, Delivered> delivered;
    std::set<uint64_t> delivered_from;  // sequences the stream delivered messages from
    int64_t get_time = 0, get_good = 0;
    for (const GetRecord &g : h.gets) {
        v.gets_by_rc[g.rc]++;
        auto drain = drain_of.find(g.getter);
        // Gets begun after their getter saw the drain are left out of the availability. Before it,
        // an empty queue is a good answer, as the broker did reply.
        if (drain == drain_of.end() || g.t0 < drain->second) {
            get_time += g.t1 - g.t0;
            if (g.rc == 0 || g.rc == DQMX_RC_NO_MESSAGE)
                get_good += g.t1 - g.t0;
        }
        if (!g.delivered)
            continue;
        // A damaged or foreign body is not credited to any message, so an acknowledged put whose
        // only delivery was damaged is also reported as lost.
        if (g.body != BodyState::Ok) {
            v.corrupt.push_back(g);
            continue;
        }
        Key k{g.putter, g.n};
        Delivered &d = delivered[k];
        d.count++;
        if (!g.redelivered) {
            d.unmarked++;
            if (g.claim != 0)
                d.unmarked_claims.insert(g.claim);
        }
        if (g.seq != 0) {
            delivered_from.insert(g.seq);
            d.seqs.insert(g.seq);
            seq_owners[g.seq].insert(k);
        } else {
            d.seq_unknown = true;
        }
        v.deliveries++;
    }
    v.get_availability = Share(get_good, get_time);

    std::map<uint64_t, std::string> dropped;
    std::set<uint64_t> given_up;               // claims their holders released
    std::map<uint64_t, std::string> claim_of;  // a claim's sequence: the getter told it
    for (const GetRecord &g : h.gets)
        if (g.delivered && g.claim != 0)
            claim_of[g.claim] = "g" + std::to_string(g.getter);
    for (const EventRecord &e : h.events) {
        std::string word = EventWord(e.line, 0);
        if (word == "release" || word == "take")
            if (uint64_t claim = EventNumber(e.line, "claim"))
                claim_of[claim] = e.who;
        // A release that names no claim adds 0 here, which matches nothing later because
        // unmarked_claims never holds 0.
        if (word == "release")
            given_up.insert(EventNumber(e.line, "claim"));
        if (word != "drop")
            continue;
        std::string why = EventWord(e.line, 3);
        v.drops_by_why[why]++;
        if (uint64_t seq = EventNumber(e.line, "seq"))
            dropped[seq] = why;
    }

    for (const auto &[k, d] : delivered) {
        v.delivered++;
        auto put = puts.find(k);
        if (put == puts.end() || !MayBeStored(put->second->rc))
            v.never_put.push_back({k, put == puts.end() ? -1 : put->second->rc});
        else if (put->second->rc == DQMX_RC_PUT_UNCERTAIN)
            v.uncertain_delivered++;
        if (d.count > 1) {
            // One unmarked delivery is the normal first one; only those beyond it count. Three
            // deliveries with two unmarked give one unmarked and one marked duplicate.
            int unmarked = d.unmarked > 1 ? d.unmarked - 1 : 0;
            // 0 stands for unknown: a single delivery without a sequence is enough to make the
            // number of sequences uncertain.
            int sequences = d.seq_unknown ? 0 : int(d.seqs.size());
            Duplicate dup{k, d.count, unmarked, sequences};
            dup.claims = int(d.unmarked_claims.size());
            for (uint64_t claim : d.unmarked_claims)
                dup.claim_given_up = dup.claim_given_up || given_up.count(claim) != 0;
            // The set is ordered, so this is the lowest claim sequence.
            dup.first_claim = d.unmarked_claims.empty() ? 0 : *d.unmarked_claims.begin();
            dup.seq = d.seqs.size() == 1 && !d.seq_unknown ? *d.seqs.begin() : 0;
            dup.first_claim_delivered_from =
                dup.first_claim != 0 && delivered_from.count(dup.first_claim) != 0;
            v.duplicates.push_back(dup);
            v.unmarked_duplicates += unmarked;
            v.marked_duplicates += d.count - 1 - unmarked;
        }
    }
    // Acknowledged messages delivered from known sequences, by the sequence
    // their put was acknowledged with.
    std::map<uint64_t, Renumbered> by_acked;
    for (const PutRecord &p : h.puts) {
        auto d = delivered.find({p.putter, p.n});
        if (p.rc != 0 || p.seq == 0 || d == delivered.end() || d->second.seq_unknown)
            continue;
        // Not empty, since the message was delivered and each of its deliveries named a sequence.
        // The acknowledged sequence is preferred if any delivery came from it; otherwise the
        // lowest one shows the shift.
        const std::set<uint64_t> &from = d->second.seqs;
        by_acked[p.seq] = {{p.putter, p.n}, p.seq, from.count(p.seq) != 0 ? p.seq : *from.begin()};
    }
    for (const PutRecord &p : h.puts) {
        Key k{p.putter, p.n};
        // Only a put that returned 0 can be lost; an uncertain one promised nothing.
        if (p.rc != 0 || delivered.count(k) != 0)
            continue;
        Lost l{k, p.seq, false, "", {}, {}, {}, {}, {}};
        if (p.seq != 0) {
            // The first loop entered this put as an owner, so another holder shows as a second
            // entry.
            const std::set<Key> &owners = seq_owners[p.seq];
            l.seq_held_by_other = owners.size() > 1 || owners.count(k) == 0;
            for (const Key &o : owners) {
                if (o.putter != k.putter) {
                    l.also_at = o;
                } else if (!(o == k)) {
                    // Within one putter a shared sequence counts only if the two puts did not
                    // overlap in time. With this put at 100 to 110, one begun at 120 qualifies; an
                    // earlier one must have ended before 100 and also have returned 0.
                    auto other = puts.find(o);
                    if (other != puts.end() &&
                        ((other->second->t1 < p.t0 && other->second->rc == 0) ||
                         p.t1 < other->second->t0))
                        l.apart_at = o;
                }
            }
            auto drop = dropped.find(p.seq);
            if (drop != dropped.end())
                l.dropped_as = drop->second;
            auto claim = claim_of.find(p.seq);
            if (claim != claim_of.end())
                l.claim_of = claim->second;
            // Looks for the nearest delivered messages of other putters on both sides. If 104 was
            // delivered from 102 and 106 from 104, a loss at 105 lies in a stretch shifted by 2.
            // The unsigned differences wrap for a downward shift but still compare equal.
            Renumbered below = NearestOfOthers(by_acked, p.seq, k.putter, false);
            Renumbered above = NearestOfOthers(by_acked, p.seq, k.putter, true);
            // Both shifted, and by the same amount: one stretch numbered
            // apart, not two messages each stored twice.
            if (below.acked != below.delivered_from &&
                below.delivered_from - below.acked == above.delivered_from - above.acked) {
                l.renumbered_below = below;
                l.renumbered_above = above;
            }
        }
        v.lost.push_back(l);
    }
    return v;
}

// The order of the tests matters, as each one relies on those above having failed. The engine is
// blamed only where some evidence speaks against it; a loss nothing explains falls to the backend.
// Every path writes why, so it must not be null.
Blame BlameLoss(const Lost &l, const LossEvidence &e, bool engine_fault_logged, std::string *why) {
    if (l.seq == 0) {
        *why = "no stream sequence known for its put";
        return Blame::Backend;
    }
    // A removal the backend reported itself settles the case before the state of the stream is
    // considered.
    if (!l.dropped_as.empty()) {
        *why = "a get removed sequence " + std::to_string(l.seq) + " undelivered, as \"" +
               l.dropped_as + "\"";
        return Blame::Backend;
    }
    if (e.listed_lost) {
        *why = "the stream lists sequence " + std::to_string(l.seq) + " as lost";
        return Blame::Engine;
    }
    // Stays empty until something shows that the sequence went to another message or lies past the
    // end; the later tests branch on that.
    std::string record;
    if (e.holds_ours && e.copies_disagree) {
        *why = "still stored at sequence " + std::to_string(l.seq) +
               " at the leader, never delivered: a copy of the stream holds something else there";
        return Blame::Engine;
    }
    // Faults still being logged at the end excuse a missing delivery only if no other message was
    // named for the sequence, and the message is either still stored or the leader gave no answer
    // about it.
    if (e.unsettled && !l.seq_held_by_other && (e.holds_ours || e.unanswered)) {
        *why = std::string(e.holds_ours ? "still stored" : "confirmed") + " at sequence " +
               std::to_string(l.seq) +
               ", never delivered: the servers were still logging store or cluster-state faults "
               "when the drain ended, the engine never settled";
        return Blame::Engine;
    }
    // The copies do not disagree and the servers had settled, so the stream kept its promise and
    // the delivery is what failed. Below this point the message is known not to have been found at
    // its sequence.
    if (e.holds_ours) {
        *why = "still stored at sequence " + std::to_string(l.seq) + ", never delivered";
        return Blame::Backend;
    }
    if (!l.claim_of.empty()) {
        *why = "sequence " + std::to_string(l.seq) + " was acknowledged to getter " + l.claim_of +
               " for a claim as well: the broker gave one sequence to two writes";
        return Blame::Engine;
    }
    // Putter 0 marks an unset entry, here and in the tests of also_at and apart_at. Judge fills
    // both neighbours together, so testing one is enough.
    if (l.renumbered_below.key.putter != 0) {
        const Renumbered &b = l.renumbered_below, &a = l.renumbered_above;
        *why = KeyText(b.key) + " and " + KeyText(a.key) + ", on either side of sequence " +
               std::to_string(l.seq) + ", were acknowledged with " + std::to_string(b.acked) +
               " and " + std::to_string(a.acked) + " but delivered from " +
               std::to_string(b.delivered_from) + " and " + std::to_string(a.delivered_from) +
               ": the copy the getters read numbered this stretch apart from the leader";
        return Blame::Engine;
    }
    if (e.holds_claim) {
        *why = "sequence " + std::to_string(l.seq) +
               " holds a getter's claim record: the broker gave one sequence to two writes";
        return Blame::Engine;
    }
    if (e.holds_other || l.seq_held_by_other)
        record = "sequence " + std::to_string(l.seq) + " was given to another message";
    else if (e.beyond_last)
        record = "sequence " + std::to_string(l.seq) + " lies beyond the stream's last";
    // Needs both signs: a missing leader without a logged fault goes on to the backend's case
    // below.
    if (record.empty() && e.leaderless && engine_fault_logged) {
        *why = "confirmed at sequence " + std::to_string(l.seq) +
               ", never delivered: the stream had no leader when the run ended, the engine "
               "never recovered";
        return Blame::Engine;
    }
    if (record.empty()) {
        *why = (e.removed ? "removed from sequence " : "confirmed at sequence ") +
               std::to_string(l.seq) + ", never delivered" +
               (e.unanswered ? " (the leader did not answer a read of it)" : "");
        return Blame::Backend;
    }
    // Two messages named for one sequence are proof enough by themselves, so this test and the
    // next do not ask for a logged fault.
    if (l.also_at.putter != 0) {
        *why = "sequence " + std::to_string(l.seq) + " was named for " + KeyText(l.also_at) +
               " as well, another process's message: the broker gave one sequence to two";
        return Blame::Engine;
    }
    if (l.apart_at.putter != 0) {
        *why = "sequence " + std::to_string(l.seq) + " was named for #" +
               std::to_string(l.apart_at.n) +
               " as well, a message of the same process whose put did not overlap this one's: "
               "the broker gave one sequence to two";
        return Blame::Engine;
    }
    // What is left is a sequence that is taken or out of range, with no second message that proves
    // a double assignment. That counts against the engine only if a server logged a fault.
    if (!engine_fault_logged) {
        *why = record + ", but no server logged a store fault";
        return Blame::Backend;
    }
    *why = record + ": never stored as acknowledged";
    return Blame::Engine;
}

// Blames the engine for a second stored copy or for two claims standing at once, and the backend
// for the rest. Unknown sequences arrive as 0, which fails both tests and so ends at the backend.
Blame BlameDuplicate(const Duplicate &d, bool engine_fault_logged, std::string *why) {
    if (d.sequences > 1) {
        *why = "stored twice: delivered from " + std::to_string(d.sequences) +
               " sequences, though its one put sent it under one de-duplication id";
        return Blame::Engine;
    }
    // Unmarked deliveries each come from a claim stored with no claim before
    // it on that message; a second such claim while the first stood is the
    // stream's doing, unless the first claim's holder gave it up.
    bool two_claims = d.sequences == 1 && d.claims > 1 && !d.claim_given_up;
    // The first claim's sequence also delivered a message, so one sequence served two writes; this
    // needs no support from the logs.
    if (two_claims && d.first_claim_delivered_from) {
        *why =
            "two claims stood on one stored message: the stream delivered a message from "
            "sequence " +
            std::to_string(d.first_claim) +
            " as well, which it had acknowledged the first claim with";
        return Blame::Engine;
    }
    // Without that direct proof, two claims count against the engine only with a logged fault or a
    // first claim known to be overwritten.
    if (two_claims && (engine_fault_logged || d.first_claim_overwritten)) {
        *why =
            "two claims stood on one stored message: the stream stored a first claim again "
            "after acknowledging claim " +
            std::to_string(d.first_claim);
        return Blame::Engine;
    }
    *why = d.sequences == 1 ? "delivered twice from one stored message"
                            : "delivered twice (no stream sequences known)";
    return Blame::Backend;
}

}  // namespace chaos
