// Claims. A get delivers a stored message only once it holds its claim: a
// record on "<stream>._C.<queue>.<sequence>", published with the header
// Nats-Expected-Last-Subject-Sequence so that the broker stores it only when
// that subject holds no claim yet (0), or, to take over a hold that ran out,
// exactly the claim it replaces. The broker orders these, so at any time at
// most one claim of a message stands.
//
// The outcome can always be learnt. Each claim carries a de-duplication id
// of its own (owner, message, expected claim), so sending it again after a
// lost answer (a time-out, a reconnection, a leader being elected) either
// stores it once or is told it is a duplicate of the one already stored,
// which is then ours. Should the broker answer that another claim stands,
// the claim subject's last record names its owner: this connection (an
// earlier attempt of ours, stored) or another. Until one of these answers
// comes, the outcome is unknown and the message is not delivered; the
// claim is settled later (given up when it turns out ours) or, failing
// that, its hold runs out.
//
// A claim holds for DQMX_NATS_HOLD_SECONDS from when it was stored. The
// holder delivers the message only within that time (less a margin) and
// then removes the message; once a hold has run out and the message is
// still there (the holder died, or lost the broker before it could remove
// it), any get may take it over, and delivers it marked as possibly
// delivered before. That is the only way one message is delivered twice.
//
// Claims of messages that are gone are forgotten by purging the queue's
// claim subjects below the queue's first live sequence as seen a minute
// before: any claim below it is of a message removed earlier still, and a
// reader that might still hold such a message is one that read a lagging
// copy of the stream, which the leader check (NeedsLeaderCheck) catches.
#include "nats_claims.h"

#include <algorithm>
#include <memory>

#include "nats_codec.h"
#include "nats_floor.h"
#include "testing.h"

namespace dqmx {
namespace {

// JetStream's codes for the answers a claim meets.
constexpr int kWrongLastSequence = 10071;
constexpr int kSequenceNotFound = 10057;

// A holder stops delivering this long before its hold ends (at most 2 s,
// a quarter of a short hold), for the time the claim took to be stored and
// the clocks' disagreement.
int64_t HoldMarginMs(int64_t hold_ms) {
    return std::min<int64_t>(2000, hold_ms / 4);
}
// Claims are forgotten this long after their message was seen gone.
constexpr auto kForgetAfter = std::chrono::seconds(60);
constexpr int64_t kLeaderCheckAgeMs = 30000;
constexpr auto kGcInterval = std::chrono::seconds(10);
constexpr int64_t kRetryPauseMs = 100;

std::string ClaimMsgId(const ClaimInFlight &claim) {
    return claim.taker + "." + std::to_string(claim.seq) + "." + std::to_string(claim.expected);
}

uint64_t SendClaim(NatsConnection &c, NatsQueue &q, const ClaimInFlight &claim,
                   Clock::time_point deadline) {
    std::string reply;
    uint64_t token = c.replies->NewToken(RequestDeadline(deadline), &reply);
    ClaimRecord record;
    record.owner = claim.taker;
    record.hold_ms = int64_t(c.settings.hold_seconds) * 1000;
    record.takeover = claim.takeover;
    std::string body = EncodeClaim(record);
    std::string subject = ClaimSubject(q.place, claim.seq);
    std::string expected = std::to_string(claim.expected);
    std::string msg_id = ClaimMsgId(claim);
    natsMsg *m = nullptr;
    bool sent =
        natsMsg_Create(&m, subject.c_str(), reply.c_str(), body.data(),
                       static_cast<int>(body.size())) == NATS_OK &&
        natsMsgHeader_Set(m, "Nats-Expected-Last-Subject-Sequence", expected.c_str()) == NATS_OK &&
        natsMsgHeader_Set(m, "Nats-Msg-Id", msg_id.c_str()) == NATS_OK &&
        c.replies->Publish(token, m);
    if (m != nullptr)
        natsMsg_Destroy(m);
    if (!sent) {
        c.replies->Wait(token);  // drops it
        return 0;
    }
    return token;
}

// The claim that stands on message `seq`, as the stream's leader has it.
// False when the broker did not answer; *found false when no claim stands.
struct StandingClaim {
    bool found = false;
    uint64_t claim_seq = 0;
    int64_t stored_ms = 0;
    ClaimRecord record;
};

// Read from the stream's leader, which is where a claim's condition is
// checked: a copy that lags, or one that disagrees with the leader after
// the engine reset it, would name a claim the leader does not have, and a
// takeover against it would be refused for as long as that copy answers.
bool ReadClaim(NatsConnection &c, NatsQueue &q, uint64_t seq, Clock::time_point deadline,
               StandingClaim *out) {
    std::string subject = ClaimSubject(q.place, seq);
    jsOptions o;
    jsOptions_Init(&o);
    o.Wait = std::max<int64_t>(1, MsUntil(RequestDeadline(deadline)));
    natsMsg *got = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    natsStatus s = js_GetLastMsg(&got, c.js, q.place.stream.c_str(), subject.c_str(), &o, &jerr);
    std::unique_ptr<natsMsg, decltype(&natsMsg_Destroy)> owned(got, &natsMsg_Destroy);
    natsMsg *m = owned.get();
    if (s == NATS_NOT_FOUND || jerr == static_cast<jsErrCode>(kNoMessageFound)) {
        out->found = false;
        return true;
    }
    if (s != NATS_OK || m == nullptr)
        return false;
    out->found = true;
    out->claim_seq = natsMsg_GetSequence(m);
    out->stored_ms = natsMsg_GetTime(m) / 1000000;  // nanoseconds since 1970
    if (out->claim_seq == 0 ||
        !DecodeClaim(natsMsg_GetData(m), static_cast<size_t>(natsMsg_GetDataLength(m)),
                     &out->record)) {
        // Not a claim this library wrote: it holds nothing, and is replaced.
        out->record = ClaimRecord();
        out->stored_ms = 0;
    }
    return true;
}

bool HoldRanOut(const StandingClaim &s) {
    return s.record.owner.empty() || s.stored_ms + s.record.hold_ms < NowUnixMs();
}

}  // namespace

ClaimInFlight StartClaim(NatsConnection &c, NatsQueue &q, uint64_t seq,
                         Clock::time_point deadline) {
    ClaimInFlight claim;
    claim.taker = c.owner + "-" + std::to_string(c.next_claim.fetch_add(1));
    claim.seq = seq;
    claim.first_sent_at = Clock::now();
    claim.token = SendClaim(c, q, claim, deadline);
    return claim;
}

namespace {

// FinishClaim, with the first attempt's answer in `first` when it has
// come (waited for by the caller).
Claimed Settle(NatsConnection &c, NatsQueue &q, ClaimInFlight claim, Clock::time_point deadline,
               Reply *first) {
    Claimed out;
    int64_t hold_ms = int64_t(c.settings.hold_seconds) * 1000;
    auto hold = std::chrono::milliseconds(hold_ms - HoldMarginMs(hold_ms));
    bool maybe_stored = false;  // an attempt went unanswered: it may stand
    bool send_now = false;
    for (;;) {
        if (claim.token != 0) {
            Reply r = first != nullptr ? std::move(*first) : c.replies->Wait(claim.token);
            first = nullptr;
            claim.token = 0;
            if (!r.Arrived()) {
                maybe_stored = true;
            } else if (r.Status() == 0) {
                PubAck ack = ParsePubAck(r.Data(), r.Size());
                if (ack.stored) {
                    // A duplicate is the first attempt's claim, stored then.
                    NoteStored(q, ack.seq);
                    out.outcome = ClaimOutcome::Mine;
                    out.claim_seq = ack.seq;
                    out.takeover = claim.takeover;
                    out.deliver_by = claim.first_sent_at + hold;
                    return out;
                }
                if (ack.err_code == kWrongLastSequence) {
                    // Another claim stands, or ours from an attempt whose
                    // answer was lost: the record says whose (asked while
                    // the get may still wait for the broker).
                    StandingClaim s;
                    if (Clock::now() >= LastCallBy(deadline))
                        break;
                    if (!ReadClaim(c, q, claim.seq, deadline, &s)) {
                        maybe_stored = true;  // asked again below
                    } else if (!s.found) {
                        out.outcome = ClaimOutcome::Taken;  // forgotten: the message is gone
                        return out;
                    } else if (s.record.owner == claim.taker) {
                        out.outcome = ClaimOutcome::Mine;
                        out.claim_seq = s.claim_seq;
                        out.takeover = s.record.takeover;
                        out.deliver_by =
                            Clock::now() +
                            std::chrono::milliseconds(s.stored_ms + s.record.hold_ms -
                                                      HoldMarginMs(s.record.hold_ms) - NowUnixMs());
                        return out;
                    } else if (HoldRanOut(s)) {
                        // A new claim, replacing exactly the one that ran
                        // out. Refused again against that same claim, the
                        // leader contradicts its own read: tried again as
                        // any refusal is, within the get's time.
                        bool refused_before = claim.takeover && claim.expected == s.claim_seq;
                        claim.expected = s.claim_seq;
                        claim.takeover = true;
                        claim.first_sent_at = Clock::now();
                        maybe_stored = false;
                        send_now = !refused_before;
                    } else {
                        out.outcome = ClaimOutcome::Taken;
                        out.hold_left_ms =
                            std::max<int64_t>(0, s.stored_ms + s.record.hold_ms - NowUnixMs());
                        return out;
                    }
                }
                // Any other refusal stored nothing (the cluster between
                // leaders, say): the same claim again.
            }
            // No responders (no leader): nothing stored; again.
        }
        // A takeover goes out even when the get's time is up: it finishes
        // this take (the hold it replaces has run out, so nobody else is
        // owed the message), where leaving it would have every later get
        // meet the same dead claim and give up in turn. Once: a takeover
        // the leader refuses again waits for the next get.
        if (!c.open || (MsUntil(deadline) == 0 && !send_now) ||
            Clock::now() >= LastCallBy(deadline))
            break;
        if (!send_now) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(kRetryPauseMs, MsUntil(deadline))));
        }
        send_now = false;
        claim.token = SendClaim(c, q, claim, deadline);
        if (claim.token == 0)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(kRetryPauseMs, MsUntil(deadline))));
    }
    out.outcome = maybe_stored ? ClaimOutcome::Unknown : ClaimOutcome::Taken;
    return out;
}

}  // namespace

Claimed FinishClaim(NatsConnection &c, NatsQueue &q, ClaimInFlight claim,
                    Clock::time_point deadline) {
    return Settle(c, q, claim, deadline, nullptr);
}

std::vector<Claimed> FinishClaims(NatsConnection &c, NatsQueue &q,
                                  const std::vector<ClaimInFlight> &claims,
                                  Clock::time_point deadline) {
    std::vector<uint64_t> tokens;
    for (const ClaimInFlight &claim : claims)
        tokens.push_back(claim.token);
    std::vector<Reply> replies = c.replies->WaitAll(tokens);
    std::vector<Claimed> out;
    for (size_t i = 0; i < claims.size(); i++)
        out.push_back(Settle(c, q, claims[i], deadline, &replies[i]));
    return out;
}

namespace {

// Removes stream message `seq` in the background: a confirmed removal, or
// one that finds the message gone, ends it; anything else tries again
// after a pause, for as long as the connection lives.
void RemoveInBackground(NatsConnection &c, const std::string &stream, uint64_t seq, int attempt) {
    if (!c.open)
        return;
    std::string body = "{\"seq\":" + std::to_string(seq) + ",\"no_erase\":true}";
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    uint64_t token = c.replies->Send("$JS.API.STREAM.MSG.DELETE." + stream, body, deadline);
    NatsConnection *cp = &c;
    auto pause = std::chrono::milliseconds(std::min<int64_t>(2000, 100LL << std::min(attempt, 4)));
    auto again = [cp, stream, seq, attempt] { RemoveInBackground(*cp, stream, seq, attempt + 1); };
    if (token == 0) {
        c.Later(again, pause);
        return;
    }
    c.replies->Then(token, [cp, again, pause](Reply r) {
        int rc = r.Arrived() && r.Status() == 0 ? ParseApiResult(r.Data(), r.Size()) : -1;
        if (rc == 0 || rc == kSequenceNotFound)
            return;
        cp->Later(again, pause);
    });
}

}  // namespace

void RemoveDelivered(NatsConnection &c, const NatsQueue &q, uint64_t seq) {
    RemoveInBackground(c, q.place.stream, seq, 0);
}

void RemoveUnusable(NatsConnection &c, const NatsQueue &q, uint64_t seq) {
    RemoveInBackground(c, q.place.stream, seq, 0);
}

void ReleaseClaim(NatsConnection &c, const NatsQueue &q, uint64_t claim_seq) {
    NoteRelease(q, claim_seq);
    RemoveInBackground(c, q.place.stream, claim_seq, 0);
}

void NoteRelease(const NatsQueue &q, uint64_t claim_seq) {
    if (BrokerEventsOn())
        Event("release " + HexToken(q.name) + " claim=" + std::to_string(claim_seq));
}

void RememberUnknownClaim(NatsConnection &c, NatsQueue &q, const ClaimInFlight &claim) {
    (void)c;
    std::lock_guard<std::mutex> lock(q.gc_mutex);
    q.unknown_claims.emplace_back(claim.seq, claim.taker);
}

bool NeedsLeaderCheck(int64_t stored_ms) {
    return stored_ms <= 0 || stored_ms < NowUnixMs() - kLeaderCheckAgeMs;
}

namespace {

// The stream leader's answer to a message read: the message's sequence in
// *seq.
AtLeader LeaderAnswer(const Reply &r, uint64_t *seq) {
    if (!r.Arrived() || r.Status() != 0)
        return AtLeader::Unknown;
    MsgGetAnswer answer = ParseMsgGet(r.Data(), r.Size());
    if (answer.err_code == kNoMessageFound)
        return AtLeader::Gone;
    *seq = answer.seq;
    return answer.seq != 0 ? AtLeader::Stored : AtLeader::Unknown;
}

uint64_t AskLeader(NatsConnection &c, const NatsQueue &q, const std::string &body,
                   Clock::time_point deadline) {
    return c.replies->Send("$JS.API.STREAM.MSG.GET." + q.place.stream, body,
                           RequestDeadline(deadline));
}

// One read at the stream's leader (`body` a message read's request).
AtLeader ReadAtLeader(NatsConnection &c, const NatsQueue &q, const std::string &body,
                      Clock::time_point deadline, uint64_t *seq) {
    uint64_t token = AskLeader(c, q, body, deadline);
    if (token == 0)
        return AtLeader::Unknown;
    return LeaderAnswer(c.replies->Wait(token), seq);
}

}  // namespace

AtLeader LookAtLeader(NatsConnection &c, const NatsQueue &q, uint64_t seq,
                      Clock::time_point deadline) {
    uint64_t found = 0;
    return ReadAtLeader(c, q, "{\"seq\":" + std::to_string(seq) + "}", deadline, &found);
}

AtLeader NextAtLeader(NatsConnection &c, const NatsQueue &q, const std::string &filter,
                      uint64_t from, Clock::time_point deadline, uint64_t *seq) {
    return ReadAtLeader(c, q, NextBySubjectRequest(filter, from), deadline, seq);
}

void NextAtLeaderThen(NatsConnection &c, const NatsQueue &q, const std::string &filter,
                      uint64_t from, Clock::time_point deadline,
                      std::function<void(AtLeader, uint64_t)> done) {
    uint64_t token = AskLeader(c, q, NextBySubjectRequest(filter, from), deadline);
    if (token == 0) {
        done(AtLeader::Unknown, 0);
        return;
    }
    c.replies->Then(token, [done](Reply r) {
        uint64_t seq = 0;
        AtLeader there = LeaderAnswer(r, &seq);
        done(there, seq);
    });
}

void ForgetOldClaims(NatsConnection &c, NatsQueue &q) {
    Clock::time_point now = Clock::now();
    std::vector<std::pair<uint64_t, std::string>> unknown;
    {
        std::lock_guard<std::mutex> lock(q.gc_mutex);
        unknown.swap(q.unknown_claims);
        if (!q.taken_from && unknown.empty())
            return;
        if (now - q.last_gc < kGcInterval && unknown.empty())
            return;
    }
    Clock::time_point deadline = now + std::chrono::seconds(2);

    // Claims whose outcome stayed unknown: given up when they are ours.
    for (auto &u : unknown) {
        StandingClaim s;
        if (!ReadClaim(c, q, u.first, deadline, &s)) {
            std::lock_guard<std::mutex> lock(q.gc_mutex);
            q.unknown_claims.push_back(u);  // next time
        } else if (s.found && s.record.owner == u.second) {
            ReleaseClaim(c, q, s.claim_seq);
        }
    }

    {
        std::lock_guard<std::mutex> lock(q.gc_mutex);
        if (now - q.last_gc < kGcInterval)
            return;
        q.last_gc = now;
    }
    // The queue's first live message now, as the stream's leader has it:
    // everything below it is gone. (A copy that lags would name an earlier
    // one, which is safe; but a copy the engine reset can hold other
    // messages than the leader and name a later one, whose claims would be
    // forgotten while their messages still wait.)
    uint64_t before = q.floor->known_stored.load(), from = q.floor->seq.load();
    uint64_t first = 0;
    AtLeader there = NextAtLeader(c, q, QueueFilter(q.place), from, deadline, &first);
    if (there == AtLeader::Unknown)
        return;
    first = NoteFirstAtLeader(*q.floor, from, before, there == AtLeader::Stored ? first : 0);

    uint64_t purge_below = 0;
    {
        std::lock_guard<std::mutex> lock(q.gc_mutex);
        q.first_seen.emplace_back(now, first);
        while (q.first_seen.size() >= 2 && now - q.first_seen[1].first >= kForgetAfter)
            q.first_seen.pop_front();
        if (!q.first_seen.empty() && now - q.first_seen.front().first >= kForgetAfter &&
            q.first_seen.front().second > q.purged_below)
            purge_below = q.first_seen.front().second;
    }
    if (purge_below == 0)
        return;
    std::string purge =
        "{\"filter\":\"" + ClaimFilter(q.place) + "\",\"seq\":" + std::to_string(purge_below) + "}";
    uint64_t token =
        c.replies->Send("$JS.API.STREAM.PURGE." + q.place.stream, purge, RequestDeadline(deadline));
    if (token == 0)
        return;
    Reply p = c.replies->Wait(token);
    if (p.Arrived() && p.Status() == 0 && ParseApiResult(p.Data(), p.Size()) == 0) {
        std::lock_guard<std::mutex> lock(q.gc_mutex);
        q.purged_below = purge_below;
    }
}

}  // namespace dqmx
