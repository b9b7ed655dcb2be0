// The checker's rules on small histories: what counts as lost, duplicated
// or never put, and when the engine rather than the backend is blamed. A
// checker that passes a broken run would hide every fault the run exists
// to find.
#include "judge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "chaos_message.h"
#include "dqmxapi.h"
#include "engine_log.h"
#include "history.h"

namespace chaos {
namespace {

// Leaves every put with the default times spanning 0 to 1, so two puts of one putter overlap
// unless the test gives times. A test that names none therefore can't satisfy the rule for two
// puts that ran apart.
PutRecord Put(int putter, int64_t n, int32_t rc, uint64_t seq, int64_t t0 = 0, int64_t t1 = 1) {
    PutRecord r;
    r.putter = putter;
    r.n = n;
    r.rc = rc;
    r.seq = seq;
    r.t0 = t0;
    r.t1 = t1;
    return r;
}

// The getter is fixed at 1, which is the "g1" of the event lines. A test about claims sets the
// claim itself afterwards, since this helper leaves that field at its default.
GetRecord Got(int putter, int64_t n, uint64_t seq, bool redelivered = false,
              BodyState body = BodyState::Ok) {
    GetRecord r;
    r.getter = 1;
    r.delivered = true;
    r.putter = putter;
    r.n = n;
    r.seq = seq;
    r.redelivered = redelivered;
    r.body = body;
    return r;
}

// Stands for any get that brought no message, including one that found the queue empty, which the
// availability figures count as a success. It is getter 1 here too, so a drain entry for getter 1
// applies to it.
GetRecord Failed(int32_t rc, int64_t t0, int64_t t1) {
    GetRecord r;
    r.getter = 1;
    r.rc = rc;
    r.t0 = t0;
    r.t1 = t1;
    return r;
}

// Five puts cover the outcomes: #1 acknowledged and delivered, #2 acknowledged only, #3 uncertain
// and never seen, #4 uncertain but delivered, #5 refused. Only #2 was promised and missed; #3 may
// never have been stored, so its absence proves nothing.
TEST(Judge, AnAcknowledgedPutNeverDeliveredIsLostAnUncertainOneIsNot) {
    History h;
    h.puts = {Put(1, 1, 0, 10), Put(1, 2, 0, 11), Put(1, 3, DQMX_RC_PUT_UNCERTAIN, 0),
              Put(1, 4, DQMX_RC_PUT_UNCERTAIN, 0), Put(1, 5, DQMX_RC_UNAVAILABLE, 0)};
    h.gets = {Got(1, 1, 10), Got(1, 4, 13)};
    Verdict v = Judge(h);
    EXPECT_EQ(v.attempted, 5);
    EXPECT_EQ(v.acked, 2);
    EXPECT_EQ(v.uncertain, 2);
    // An assertion that ends the test, because the lines after it index the first element and
    // would read past an empty vector.
    ASSERT_EQ(v.lost.size(), 1u);
    EXPECT_EQ(v.lost[0].key.n, 2);
    EXPECT_EQ(v.lost[0].seq, 11u);
    EXPECT_FALSE(v.lost[0].seq_held_by_other);
    // This is #4: an uncertain put may have been stored, so its delivery is counted here and
    // doesn't make it a message never put.
    EXPECT_EQ(v.uncertain_delivered, 1);
    EXPECT_TRUE(v.never_put.empty());
    // Uncertain puts are counted twice over, in their own total and under their reason code. The
    // codes other than 0 thus sum to 2 + 1 = 3, the five attempts less the two acknowledged.
    EXPECT_EQ((v.failed_by_rc[DQMX_RC_PUT_UNCERTAIN]), 2);
    EXPECT_EQ((v.failed_by_rc[DQMX_RC_UNAVAILABLE]), 1);
}

// Putters 1 and 2 are both told sequence 20, and only putter 2's message is delivered from it, so
// putter 1's is lost with its sequence held by another. Putter 2's second message was acknowledged
// at 21, which a drop event removed.
TEST(Judge, ALostMessagesSequenceIsTiedToWhatTheEventsSayOfIt) {
    History h;
    h.puts = {Put(1, 1, 0, 20), Put(2, 1, 0, 20), Put(2, 2, 0, 21)};
    h.gets = {Got(2, 1, 20)};
    // The drop is tied to the lost message by sequence alone: 21 matches the put acknowledged at
    // 21. The drop at 30 matches no put and still counts in the totals by reason, where "extra=1"
    // must not become part of the reason.
    h.events = {{"g1", 5, "drop 4348414f53 seq=21 foreign"},
                {"g1", 6, "drop 4348414f53 seq=30 expired extra=1"}};
    Verdict v = Judge(h);
    ASSERT_EQ(v.lost.size(), 2u);
    EXPECT_TRUE(v.lost[0].seq_held_by_other);
    EXPECT_EQ(v.lost[0].dropped_as, "");
    EXPECT_EQ(v.lost[1].dropped_as, "foreign");
    EXPECT_EQ(v.drops_by_why["foreign"], 1);
    EXPECT_EQ(v.drops_by_why["expired"], 1);
}

// A refused or failed put promises that nothing was stored, so a delivery of its message is as
// wrong as one of a message nobody put. The put's reason code tells the two apart, with -1 for the
// message of putter 3 that has no put record.
TEST(Judge, DeliveriesOfWhatNoPutMayHaveStoredAreNeverPut) {
    History h;
    h.puts = {Put(1, 1, DQMX_RC_UNAVAILABLE, 0), Put(1, 2, DQMX_RC_BROKER_FAILED, 0)};
    h.gets = {Got(1, 1, 5), Got(1, 2, 6), Got(3, 9, 7)};
    Verdict v = Judge(h);
    ASSERT_EQ(v.never_put.size(), 3u);
    EXPECT_EQ(v.never_put[0].put_rc, DQMX_RC_UNAVAILABLE);
    EXPECT_EQ(v.never_put[1].put_rc, DQMX_RC_BROKER_FAILED);
    EXPECT_EQ(v.never_put[2].put_rc, -1);
}

// One unmarked delivery is allowed wherever it falls in the order, since getters may return in
// another order than the broker delivered. For false, true, false there are two unmarked
// deliveries, one of them allowed, which leaves one unmarked duplicate and one marked.
TEST(Judge, OnlyOneDeliveryOfAMessageMayGoUnmarked) {
    struct Case {
        const char *name;
        std::vector<bool> marks;  // the redelivery mark of each delivery, in order
        int64_t marked, unmarked;
    } cases[] = {
        {"once", {false}, 0, 0},
        {"again, marked", {false, true}, 1, 0},
        {"the mark on the first to return", {true, false}, 1, 0},
        {"again, unmarked", {false, false}, 0, 1},
        {"three times, one unmarked beyond the first", {false, true, false}, 1, 1},
    };
    for (const Case &c : cases) {
        History h;
        h.puts = {Put(1, 1, 0, 3)};
        // Each delivery names sequence 3, the one the put was confirmed with, so the cases differ
        // in their marks and in nothing else.
        for (bool m : c.marks)
            h.gets.push_back(Got(1, 1, 3, m));
        Verdict v = Judge(h);
        EXPECT_EQ(v.marked_duplicates, c.marked) << c.name;
        EXPECT_EQ(v.unmarked_duplicates, c.unmarked) << c.name;
        EXPECT_TRUE(v.lost.empty()) << c.name;
    }
}

// A changed body does not fulfil the acknowledged put: the message shows up among the corrupt and
// among the lost, while the count of intact deliveries stays at 0.
TEST(Judge, ACorruptBodyIsNeitherADeliveryNorMissed) {
    History h;
    h.puts = {Put(1, 1, 0, 3)};
    h.gets = {Got(1, 1, 3, false, BodyState::Corrupt)};
    Verdict v = Judge(h);
    EXPECT_EQ(v.corrupt.size(), 1u);
    EXPECT_EQ(v.deliveries, 0);
    EXPECT_EQ(v.lost.size(), 1u);
}

// Puts: 100 of the 400 units spent in calls succeeded, giving 0.25. Gets: the empty-queue call
// counts as 1000 good units against 1000 failed ones, giving 0.5.
TEST(Judge, AvailabilityIsTheShareOfCallTimeThatSucceededBeforeTheDrain) {
    History h;
    h.puts = {Put(1, 1, 0, 1, 0, 100), Put(1, 2, DQMX_RC_UNAVAILABLE, 0, 100, 400)};
    h.gets = {Failed(DQMX_RC_NO_MESSAGE, 0, 1000), Failed(DQMX_RC_UNAVAILABLE, 1000, 2000),
              Failed(DQMX_RC_UNAVAILABLE, 5000, 9000)};
    h.gets.push_back(Got(1, 1, 1));
    // Getter 1 starts draining at 4000, so its failed call from 5000 to 9000 is left out. Counted
    // in, it would pull the share down to 1000 of 6000.
    h.drains = {{1, 4000}};
    Verdict v = Judge(h);
    EXPECT_DOUBLE_EQ(v.put_availability, 0.25);
    EXPECT_DOUBLE_EQ(v.get_availability, 0.5);
}

// Each row sets up one state of the broker's record and says who is blamed. A listed loss, a claim
// record at the sequence and a disagreeing copy convict the engine without a log; the other engine
// rows need a logged fault as well.
TEST(Judge, TheEngineIsBlamedOnlyWhereItsOwnRecordShowsIt) {
    // Names what the record shows in a row. Nothing leaves all the evidence flags false, which
    // also stands for a sequence the record says nothing about.
    enum Shows {
        Nothing,
        ListedLost,
        HoldsOurs,
        HoldsOther,
        HoldsClaim,
        BeyondLast,
        Leaderless,
        CopiesDisagree,
        Unanswered,
        StoredUnsettled,
        UnansweredUnsettled,
        RemovedUnsettled
    };
    struct Case {
        const char *name;
        uint64_t seq;
        bool held_by_other_in_history;
        Shows record;
        bool logged;
        Blame blame;
    } cases[] = {
        {"no sequence known", 0, false, Nothing, true, Blame::Backend},
        {"removed, never delivered", 7, false, Nothing, true, Blame::Backend},
        {"listed lost by the stream", 7, false, ListedLost, false, Blame::Engine},
        {"still stored, though another message named its sequence", 7, true, HoldsOurs, true,
         Blame::Backend},
        {"the sequence holds another message", 7, false, HoldsOther, true, Blame::Engine},
        {"the sequence taken as another message", 7, true, Nothing, true, Blame::Engine},
        {"beyond the last sequence", 7, false, BeyondLast, true, Blame::Engine},
        {"the record contradicts the ack, but no log", 7, false, HoldsOther, false, Blame::Backend},
        {"the sequence holds a getter's claim record, no log", 7, false, HoldsClaim, false,
         Blame::Engine},
        {"no leader at the end, a fault logged", 7, false, Leaderless, true, Blame::Engine},
        {"still stored, but a copy holds another message there", 7, false, CopiesDisagree, false,
         Blame::Engine},
        {"no leader at the end, but no log", 7, false, Leaderless, false, Blame::Backend},
        {"its read unanswered", 7, false, Unanswered, true, Blame::Backend},
        {"still stored, the engine still faulting as the drain ended", 7, false, StoredUnsettled,
         true, Blame::Engine},
        {"its read unanswered, the engine still faulting as the drain ended", 7, false,
         UnansweredUnsettled, true, Blame::Engine},
        {"removed while the engine was still faulting", 7, false, RemovedUnsettled, true,
         Blame::Backend},
        {"still stored and the engine faulting, but another message named its sequence", 7, true,
         StoredUnsettled, true, Blame::Backend},
    };
    for (const Case &c : cases) {
        // Filled by position, so a field added to or moved within Lost must be matched here. The
        // last five stay empty, which keeps the evidence from other messages and claims out of
        // this table and leaves the decision to the record, the log and the flag.
        Lost l{{1, 1}, c.seq, c.held_by_other_in_history, "", {}, {}, {}, {}, {}};
        LossEvidence e;
        e.listed_lost = c.record == ListedLost;
        e.holds_ours = c.record == HoldsOurs;
        // A claim record is also something other than our message, so holds_claim comes with
        // holds_other, as the struct describes it.
        e.holds_other = c.record == HoldsOther || c.record == HoldsClaim;
        e.holds_claim = c.record == HoldsClaim;
        e.beyond_last = c.record == BeyondLast;
        e.leaderless = c.record == Leaderless;
        // A disagreeing copy matters while the leader still holds the message, so this state sets
        // both flags. The old value is kept in the expression because a plain assignment would
        // clear what HoldsOurs set above.
        e.holds_ours = e.holds_ours || c.record == CopiesDisagree;
        e.copies_disagree = c.record == CopiesDisagree;
        // The three unsettled rows differ only in what the leader says of the sequence: still
        // stored, unanswered, or removed. The first two fall to the engine; a removed message was
        // taken by someone, so it stays the backend's.
        e.unsettled = c.record == StoredUnsettled || c.record == UnansweredUnsettled ||
                      c.record == RemovedUnsettled;
        e.holds_ours = e.holds_ours || c.record == StoredUnsettled;
        e.unanswered = c.record == Unanswered || c.record == UnansweredUnsettled;
        e.removed = c.record == RemovedUnsettled;
        std::string why;
        EXPECT_EQ(BlameLoss(l, e, c.logged, &why), c.blame) << c.name;
        // A reason is owed for either verdict, the backend's included.
        EXPECT_FALSE(why.empty()) << c.name;
    }
    // A get that removed the sequence itself is the backend's doing, whatever
    // the stream says.
    std::string why;
    // The strongest evidence against the engine, a listed loss with a fault logged, is set against
    // a get that dropped the sequence as "foreign". The drop must win, so it has to be weighed
    // before the list.
    LossEvidence listed;
    listed.listed_lost = true;
    EXPECT_EQ(BlameLoss({{1, 1}, 7, false, "foreign", {}, {}, {}, {}, {}}, listed, true, &why),
              Blame::Backend);
    // The numbers are two deliveries, one of them unmarked beyond the first, from two stream
    // sequences. Two sequences are enough with or without a logged fault.
    EXPECT_EQ(BlameDuplicate({{1, 1}, 2, 1, 2}, true, &why), Blame::Engine);
    EXPECT_EQ(BlameDuplicate({{1, 1}, 2, 1, 2}, false, &why), Blame::Engine)
        << "one put, one de-duplication id, stored twice";
    // The same duplicate from a single sequence and with no claims known: a logged fault alone
    // does not move the blame to the engine.
    EXPECT_EQ(BlameDuplicate({{1, 1}, 2, 1, 1}, true, &why), Blame::Backend);
}

// One sequence confirmed for two messages: the engine's, logged or not, only
// when the two came from different processes.
// Within one process, a reply to one put taken for another's could name one
// sequence for both; not so when one of the two puts ended before the other
// was sent.
TEST(Judge, OneSequenceNamedForTwoMessagesIsTheEnginesWhenNoReplyCouldCross) {
    enum When { kOverlapping, kBefore, kAfter };  // the other's put beside the lost one's
    struct Case {
        const char *name;
        int other_putter;
        bool other_delivered;  // else: the other's put was confirmed with it
        When when;
        Blame blame;
        // An unanswered put ends without its reply, which could still arrive during the next put
        // and be taken for that one's. Ending earlier therefore clears the backend only when the
        // earlier put was acknowledged.
        bool other_unanswered = false;  // the other's put went unanswered ("uncertain")
    } cases[] = {
        {"another process's put confirmed with it", 2, false, kOverlapping, Blame::Engine},
        {"another process's message delivered from it", 2, true, kOverlapping, Blame::Engine},
        {"the same process's put confirmed with it", 1, false, kOverlapping, Blame::Backend},
        {"the same process's message delivered from it", 1, true, kOverlapping, Blame::Backend},
        {"the same process's earlier put confirmed with it", 1, false, kBefore, Blame::Engine},
        {"the same process's earlier message delivered from it", 1, true, kBefore, Blame::Engine},
        {"the same process's later put confirmed with it", 1, false, kAfter, Blame::Engine},
        {"the same process's later message delivered from it", 1, true, kAfter, Blame::Engine},
        {"the same process's earlier message, its put unanswered, delivered from it", 1, true,
         kBefore, Blame::Backend, true},
    };
    for (const Case &c : cases) {
        History h;
        // The times give three layouts. Before: the other put runs 0 to 1 and the lost one 5 to 6.
        // After: the reverse. Overlapping: the lost one runs 0 to 6 around the other's 0 to 1.
        int64_t lost_t0 = c.when == kBefore ? 5 : 0, lost_t1 = c.when == kAfter ? 1 : 6;
        int64_t other_t0 = c.when == kAfter ? 5 : 0, other_t1 = c.when == kAfter ? 6 : 1;
        // The lost message is always confirmed with 7. The other put is confirmed with 7 as well,
        // or with 8 when only its delivery is to name 7, or with nothing when it went unanswered.
        h.puts = {Put(1, 1, 0, 7, lost_t0, lost_t1),
                  c.other_unanswered
                      ? Put(c.other_putter, 2, DQMX_RC_PUT_UNCERTAIN, 0, other_t0, other_t1)
                      : Put(c.other_putter, 2, 0, c.other_delivered ? 8 : 7, other_t0, other_t1)};
        // The other message is delivered in every row, which leaves the first as the single loss
        // the assertion below expects.
        h.gets = {Got(c.other_putter, 2, 7)};
        Verdict v = Judge(h);
        ASSERT_EQ(v.lost.size(), 1u) << c.name;
        std::string why;
        // Empty evidence and no logged fault, so the verdict can rest only on what Judge drew from
        // the history.
        EXPECT_EQ(BlameLoss(v.lost[0], LossEvidence{}, false, &why), c.blame) << c.name;
        EXPECT_NE(why.find("sequence 7"), std::string::npos) << c.name << ": " << why;
    }
}

// The getters' copy of the stream numbered a stretch apart from the leader's
// acknowledgements: a loss inside it is the engine's, shown by other
// putters' messages on both sides.
TEST(Judge, ALossInsideAStretchTheCopyNumberedApartIsTheEngines) {
    struct Case {
        const char *name;
        int below_putter, above_putter;
        // The shift is the delivered sequence less the acknowledged one. Delivered from 6 and 10
        // gives +1 on both sides, from 4 and 8 gives -1 on both; 6 and 12 gives +1 and +3, which
        // shows no common renumbering.
        uint64_t below_from, above_from;  // acknowledged with 5 and 9
        Blame blame;
    } cases[] = {
        {"both neighbours delivered one further on", 2, 3, 6, 10, Blame::Engine},
        {"neighbours of one other putter, delivered one back", 2, 2, 4, 8, Blame::Engine},
        {"only the one below renumbered", 2, 3, 6, 9, Blame::Backend},
        {"only the one above renumbered", 2, 3, 5, 10, Blame::Backend},
        {"renumbered neighbours of the same putter only", 1, 1, 6, 10, Blame::Backend},
        {"both renumbered, but by different shifts", 2, 3, 6, 12, Blame::Backend},
    };
    for (const Case &c : cases) {
        // The loss at 7 sits between neighbours acknowledged at 5 and 9. If message #2 at 8
        // counted, it would be the nearest above with a shift of 0, and the rows that blame the
        // engine would fail.
        History h;
        // The lost message's own putter put #2 right after it, delivered
        // where it was acknowledged: not a neighbour that counts for it.
        h.puts = {Put(1, 1, 0, 7), Put(1, 2, 0, 8), Put(c.below_putter, 3, 0, 5),
                  Put(c.above_putter, 4, 0, 9)};
        h.gets = {Got(1, 2, 8), Got(c.below_putter, 3, c.below_from),
                  Got(c.above_putter, 4, c.above_from)};
        Verdict v = Judge(h);
        ASSERT_EQ(v.lost.size(), 1u) << c.name;
        std::string why;
        EXPECT_EQ(BlameLoss(v.lost[0], LossEvidence{}, false, &why), c.blame) << c.name;
        EXPECT_NE(why.find("sequence 7"), std::string::npos) << c.name << ": " << why;
    }
}

// A lost message's sequence acknowledged to a getter for a claim too: two
// processes told one sequence for two writes.
TEST(Judge, ASequenceAlsoGivenToAClaimIsTheEngines) {
    // A claim's sequence can reach the history by a release event, a take event or the claim field
    // of a delivery, and each must be found on its own. The last row has claims at 9 and 8, so a
    // claim merely close to 7 proves nothing.
    struct Case {
        const char *name;
        std::vector<std::string> events;
        uint64_t delivery_claim;  // the claim of another message's delivery
        Blame blame;
    } cases[] = {
        {"a claim released with it", {"release 5155 claim=7"}, 0, Blame::Engine},
        {"a claim a get reported with it",
         {"take 5155 AA seq=3 redelivered=0 claim=7"},
         0,
         Blame::Engine},
        {"a delivery's claim", {}, 7, Blame::Engine},
        {"claims at other sequences only", {"release 5155 claim=9"}, 8, Blame::Backend},
    };
    for (const Case &c : cases) {
        History h;
        // The second message is put and delivered at 3, so it is not lost itself and only carries
        // the claim under test.
        h.puts = {Put(1, 1, 0, 7), Put(1, 2, 0, 3)};
        GetRecord g = Got(1, 2, 3);
        g.claim = c.delivery_claim;
        h.gets = {g};
        for (const std::string &line : c.events)
            h.events.push_back({"g2", 5, line});
        Verdict v = Judge(h);
        ASSERT_EQ(v.lost.size(), 1u) << c.name;
        std::string why;
        EXPECT_EQ(BlameLoss(v.lost[0], LossEvidence{}, false, &why), c.blame) << c.name;
        EXPECT_NE(why.find("sequence 7"), std::string::npos) << c.name << ": " << why;
    }
}

// One stored message delivered twice unmarked: the engine's only when each
// delivery came from a claim of its own and the first was never given up.
TEST(Judge, TwoStandingClaimsOnOneMessageAreTheEngines) {
    // The first delivery is always confirmed by claim 30. A second claim of 31 makes two claims on
    // one message; a second of 30 means a single claim was handed out twice, which no fault or
    // overwriting turns into the engine's doing.
    struct Case {
        const char *name;
        std::vector<std::string> events;
        uint64_t second_claim;
        bool fault_logged;
        bool overwritten;  // the first claim's sequence holds another write now
        Blame blame;
        bool message_at_first_claim = false;  // another message delivered from its sequence
    } cases[] = {
        {"two claims, the first never given up", {}, 31, true, false, Blame::Engine},
        {"the same, no fault logged", {}, 31, false, false, Blame::Backend},
        {"no fault logged, the first claim's sequence overwritten",
         {},
         31,
         false,
         true,
         Blame::Engine},
        {"the first given up by its holder",
         {"release 4351 claim=30"},
         31,
         true,
         true,
         Blame::Backend},
        {"one claim delivered twice", {}, 30, true, true, Blame::Backend},
        {"no fault logged, a message delivered from the first claim's sequence",
         {},
         31,
         false,
         false,
         Blame::Engine,
         true},
        {"the same, but the first given up by its holder",
         {"release 4351 claim=30"},
         31,
         false,
         false,
         Blame::Backend,
         true},
    };
    for (const Case &c : cases) {
        History h;
        // Both deliveries come from sequence 10, so the rule for a message stored twice cannot
        // apply and the claims alone decide.
        h.puts.push_back(Put(1, 1, 0, 10, 1, 2));
        GetRecord first = Got(1, 1, 10, false, BodyState::Ok);
        first.claim = 30;
        GetRecord second = first;
        second.claim = c.second_claim;
        h.gets = {first, second};
        // Message 2 is acknowledged at 12 but delivered from 30, the first claim's own sequence.
        // Judge can see that conflict in the history, so the row needs neither a logged fault nor
        // the overwritten flag.
        if (c.message_at_first_claim) {
            h.puts.push_back(Put(1, 2, 0, 12, 1, 2));
            h.gets.push_back(Got(1, 2, 30));
        }
        // The release comes from "g1", the getter of both deliveries, so it counts as the holder
        // giving up its own claim.
        for (const std::string &e : c.events)
            h.events.push_back({"g1", 5, e});
        Verdict v = Judge(h);
        ASSERT_EQ(v.duplicates.size(), 1u) << c.name;
        EXPECT_EQ(v.duplicates[0].seq, 10u) << c.name;
        // Judge works from the history alone and cannot know what the stream holds now, so the
        // caller sets this between judging and blaming. The test plays that caller.
        v.duplicates[0].first_claim_overwritten = c.overwritten;
        std::string why;
        EXPECT_EQ(BlameDuplicate(v.duplicates[0], c.fault_logged, &why), c.blame)
            << c.name << ": " << why;
    }
}

// The servers' logs: only the lines that report a store or replicated-state
// fault count, each with the time it was written.
TEST(EngineLog, FaultLinesAreFoundWithTheirTimes) {
    // Four lines are written and three count: the change of leader is ordinary news, while the
    // line without a time still reports a fault and must not be skipped.
    std::string path = ::testing::TempDir() + "chaos_engine_log_test.log";
    std::FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "[41] 2026/12/25 05:51:53.554527 [WRN] Error applying entries to 'X': stream store EOF\n"
        "[41] 2026/12/25 05:51:53.600000 [INF] JetStream cluster new stream leader\n"
        "[41] 2026/12/25 05:54:19.098231 [WRN] Resetting stream cluster state for 'X'\n"
        "Resetting stream cluster state, with no time\n",
        f);
    std::fclose(f);
    std::vector<EngineFaultLine> faults = EngineFaultLines({path});
    // Removed before the first check on the result, so a failed assertion leaves no file behind.
    std::remove(path.c_str());
    ASSERT_EQ(faults.size(), 3u);
    // The fault field holds the matched phrase, not the whole log line.
    EXPECT_EQ(faults[0].fault, "stream store EOF");
    EXPECT_EQ(faults[1].fault, "Resetting stream cluster state");
    // The expected time is built with mktime, so the log's times are taken as local time and the
    // test holds in any time zone. Months count from 0, hence 11 for December, and -1 lets the
    // library decide on daylight saving.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 25;
    t.tm_hour = 5;
    t.tm_min = 54;
    t.tm_sec = 19;
    t.tm_isdst = -1;
    // The fraction .098231 becomes 98 ms, cut off rather than rounded.
    EXPECT_EQ(faults[1].unix_ms, int64_t(std::mktime(&t)) * 1000 + 98);
    // From 05:51:53.554 to 05:54:19.098 is 2 min 25.544 s, or 145544 ms. Rounding .554527 up to
    // 555 would give 145543.
    EXPECT_EQ(faults[1].unix_ms - faults[0].unix_ms, 145544);
    // Zero marks a fault whose line carried no readable time.
    EXPECT_EQ(faults[2].unix_ms, 0);
}

// One record of each kind is written and read into the same History, so the sizes below also show
// that each line landed in its own list. Fields are set away from their usual values, so one
// dropped on the way would show.
TEST(History, EveryLineReadsBackAsWritten) {
    History h;
    PutRecord p = Put(3, 42, DQMX_RC_PUT_UNCERTAIN, 99, 5, 6);
    GetRecord g = Got(3, 42, 99, true, BodyState::Corrupt);
    g.claim = 120;
    GetRecord none = Failed(DQMX_RC_NO_MESSAGE, 7, 8);
    for (const std::string &line :
         {FormatPut(p), FormatGet(g), FormatGet(none), FormatDrain({2, 77}),
          FormatEvent({"g2", 78, "drop 4351 seq=5 foreign"})})
        EXPECT_TRUE(ReadHistoryLine(line, &h)) << line;
    // A line cut short is refused as a whole: it adds no half-filled put, leaving the count at 1,
    // and is counted as unreadable.
    EXPECT_FALSE(ReadHistoryLine("put 3 42", &h));
    ASSERT_EQ(h.puts.size(), 1u);
    EXPECT_EQ(h.puts[0].seq, 99u);
    ASSERT_EQ(h.gets.size(), 2u);
    EXPECT_TRUE(h.gets[0].redelivered);
    EXPECT_EQ(h.gets[0].body, BodyState::Corrupt);
    EXPECT_EQ(h.gets[0].claim, 120u);
    EXPECT_FALSE(h.gets[1].delivered);
    // The event's text contains spaces, so the reader must keep everything to the end of the line
    // rather than one word.
    EXPECT_EQ(h.events[0].line, "drop 4351 seq=5 foreign");
    EXPECT_EQ(h.unreadable_lines, 1);
}

TEST(Message, ABodyReadsBackOnlyUnchanged) {
    std::string body = MessageBody(7, 123456);
    int putter = 0;
    int64_t n = 0;
    // The putter and number come back through the captured variables, which the checks after the
    // first read rely on.
    auto read = [&](const std::string &b) {
        return ReadBody(reinterpret_cast<const uint8_t *>(b.data()), b.size(), &putter, &n);
    };
    EXPECT_EQ(read(body), BodyState::Ok);
    EXPECT_EQ(putter, 7);
    EXPECT_EQ(n, 123456);
    std::string flipped = body;
    // One changed bit in the middle must be enough to fail the check, as must the loss of the last
    // byte below.
    flipped[body.size() / 2] ^= 1;
    EXPECT_EQ(read(flipped), BodyState::Corrupt);
    EXPECT_EQ(read(body.substr(0, body.size() - 1)), BodyState::Corrupt);
    // A body that was never one of ours is told apart from one of ours that was damaged.
    EXPECT_EQ(read("hello"), BodyState::Foreign);
    // Both numbers are padded with zeros, the putter to 2 digits and the message number to 15,
    // which makes this id 24 characters long.
    EXPECT_EQ(MessageId(7, 123456), "CHAOSp07n000000000123456");
}

}  // namespace
}  // namespace chaos
