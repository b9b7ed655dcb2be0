// The checker of the fault test: reads every history the putters and
// getters wrote, judges it (judge.h), asks the broker's own record about
// each lost message and reads the servers' logs for engine faults, prints
// the report and exits 0 when the run kept every promise, 1 when not.
#include <CLI/CLI.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "broker_record.h"
#include "engine_log.h"
#include "event_line.h"
#include "history.h"
#include "judge.h"

namespace {

// These defaults stand when an option is left off the command line. drain_ended_ms is wall-clock
// time since 1970, because it is compared with the times in the servers' logs, and not the
// monotonic clock the histories use.
struct Options {
    std::string title = "fault test";
    std::string history_dir;
    std::string servers;
    std::string stream = "DQMX";
    std::vector<std::string> logs;
    bool strict = false;
    bool first_get = false;
    int64_t drain_ended_ms = 0;  // 0: now
};

constexpr size_t kListed = 20;  // entries of each list printed
// Caps the questions put to the broker, counted separately for losses and for duplicates. Entries
// past the cap are still judged and counted, but without the broker's answer about their sequence.
constexpr size_t kLookups = 5000;
constexpr int kCopyReads = 30;  // reads of a sequence, each from whichever copy answers

// Merges the files into one History, so that a put in one process's file can be matched with
// deliveries in another's. Directory order is unspecified, so nothing later may rely on the order
// of the records. A directory that cannot be read makes the iterator throw.
chaos::History ReadHistories(const std::string &dir) {
    chaos::History h;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".history")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line))
            chaos::ReadHistoryLine(line, &h);
    }
    return h;
}

// A reason with its numbers left out ("sequence N was named for pN #N"),
// so that the reasons of a long list can be counted by kind.
std::string Kind(const std::string &why) {
    std::string out;
    for (size_t i = 0; i < why.size(); i++) {
        // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can
        // be.
        if (std::isdigit(static_cast<unsigned char>(why[i]))) {
            // Skips to the last digit of the run, so that a number of any length becomes a single
            // N: "sequence 7" and "sequence 4711" both give "sequence N". The loop's own i++ then
            // steps past that last digit.
            while (i + 1 < why.size() && std::isdigit(static_cast<unsigned char>(why[i + 1])))
                i++;
            out += 'N';
        } else {
            out += why[i];
        }
    }
    return out;
}

// Joins the counts in key order: {0: 12, 7: 3} gives "0 x 12, 7 x 3". The stream's position is 0
// until something is written, which both leaves out the first comma and tells an empty map,
// printed as "none".
template <typename K>
std::string Counts(const std::map<K, int64_t> &by) {
    std::ostringstream out;
    for (const auto &[k, n] : by)
        out << (out.tellp() > 0 ? ", " : "") << k << " x " << n;
    return out.tellp() > 0 ? out.str() : "none";
}

// "n1/server.log": the node's directory names the log.
std::string LogName(const std::string &file) {
    std::filesystem::path p(file);
    return (p.parent_path().filename() / p.filename()).string();
}

// Whether the bytes the stream holds are this message's body (the frame
// around it is the backend's business, so only the body is looked for).
bool HoldsBody(const std::string &data, const chaos::Key &k) {
    // Putter 3 and number 42 give "chaos p=03 n=000000000000042". The fixed width keeps number 4
    // from matching inside number 42. The text must stay the same as the start of the bodies the
    // putters write, or stored messages would be taken for foreign ones.
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "chaos p=%02d n=%015lld", k.putter,
                  static_cast<long long>(k.n));
    return data.find(prefix) != std::string::npos;
}

// A getter's claim record ("<stream>._C.<queue>.<sequence>"), not a message.
bool IsClaimSubject(const std::string &subject) {
    return subject.find("._C.") != std::string::npos;
}

// What was learned of the stream, read once before the judging. facts counts only when read is
// true; otherwise error holds the reason, from the connection or from the query, whichever failed.
struct Record {
    bool read = false;
    chaos::StreamFacts facts;
    std::string error;
};

// Gathers what the broker shows about one lost message, for BlameLoss to weigh. Without the
// stream's record, or with no known sequence (0), there is nothing to ask about and the evidence
// keeps its defaults. The caller fills in leaderless and unsettled, which concern the whole run
// and not one message.
chaos::LossEvidence Evidence(chaos::BrokerLink *link, const Options &o, const Record &r,
                             const chaos::Lost &l) {
    chaos::LossEvidence e;
    if (!r.read || l.seq == 0)
        return e;
    // The stream's own list of lost sequences is consulted apart from the read below, so a
    // sequence can be listed as lost whatever that read returns.
    for (uint64_t s : r.facts.lost)
        e.listed_lost = e.listed_lost || s == l.seq;
    std::string subject, data;
    switch (chaos::ReadAtSequence(*link, o.stream, l.seq, &subject, &data)) {
        case chaos::AtSequence::Stored:
            e.holds_ours = HoldsBody(data, l.key);
            // A stored message is either ours or another's, never both. A claim record is also
            // marked with holds_claim, which tells it from a foreign message.
            e.holds_other = !e.holds_ours;
            e.holds_claim = IsClaimSubject(subject);
            // The copies are compared only when the answer held our body; otherwise the && spares
            // the repeated reads, as there is no good copy to compare them with.
            e.copies_disagree =
                e.holds_ours && chaos::CopiesDisagree(*link, o.stream, l.seq, data, kCopyReads);
            break;
        case chaos::AtSequence::Absent:
            // Tells a sequence the stream never reached, or fell back behind, from one it has
            // passed: with last_seq 900, an absent 950 is beyond the last and an absent 850 was
            // removed. last_seq comes from the record read at the start, not from this lookup.
            e.beyond_last = l.seq > r.facts.last_seq;
            e.removed = !e.beyond_last;
            break;
        case chaos::AtSequence::Unknown:
            e.unanswered = true;
            break;
    }
    return e;
}

// What the stream holds now at the sequence it acknowledged a duplicate's
// first claim with: that claim still, another write (a claim on another
// message, or a message), or nothing.
struct ClaimSequence {
    // Unknown is the starting value, so it covers both a broker that did not answer and a lookup
    // that was never made. Text then adds nothing to the report.
    enum Holds { ThatClaim, OtherClaim, Message, Gone, Unknown } holds = Unknown;
    std::string subject;
    // Gone does not count: a missing claim does not show that another write took its sequence.
    bool Overwritten() const { return holds == OtherClaim || holds == Message; }
    std::string Text(uint64_t claim) const {
        std::string at = "; sequence " + std::to_string(claim);
        switch (holds) {
            case ThatClaim:
                return at + " still holds that claim (" + subject + ")";
            case OtherClaim:
                return at + " now holds a claim on another message (" + subject + ")";
            case Message:
                return at + " now holds a message (" + subject + ")";
            case Gone:
                return at + " is gone from the stream";
            case Unknown:
                break;
        }
        return "";
    }
};

// Reads the sequence of the duplicate's first claim and sorts what is there by its subject alone;
// the data is fetched but not used.
ClaimSequence ReadClaimSequence(chaos::BrokerLink *link, const Options &o,
                                const chaos::Duplicate &d) {
    ClaimSequence c;
    std::string data;
    switch (chaos::ReadAtSequence(*link, o.stream, d.first_claim, &c.subject, &data)) {
        case chaos::AtSequence::Stored: {
            // The leading dot makes the whole last part of the subject match: for message 12, a
            // claim ending in ".512" ends in "12" but not in ".12", so it counts as a claim on
            // another message.
            std::string own = "." + std::to_string(d.seq);
            bool on_it = c.subject.size() > own.size() &&
                         c.subject.compare(c.subject.size() - own.size(), own.size(), own) == 0;
            // The claim test comes first, because an ordinary message's subject could also end in
            // the same number.
            c.holds = !IsClaimSubject(c.subject) ? ClaimSequence::Message
                      : on_it                    ? ClaimSequence::ThatClaim
                                                 : ClaimSequence::OtherClaim;
            break;
        }
        case chaos::AtSequence::Absent:
            c.holds = ClaimSequence::Gone;
            break;
        case chaos::AtSequence::Unknown:
            break;
    }
    return c;
}

// Looks for the smallest start time over all getters, since the merged histories are in no set
// order. The times are comparable between processes because they share the monotonic clock.
// Nothing is printed when there were no gets.
void PrintFirstGet(const chaos::History &h) {
    const chaos::GetRecord *first = nullptr;
    for (const chaos::GetRecord &g : h.gets) {
        if (first == nullptr || g.t0 < first->t0)
            first = &g;
    }
    if (first != nullptr)
        std::printf("first get:     reason %d after %lld ms%s\n", first->rc,
                    static_cast<long long>(first->t1 - first->t0),
                    first->delivered ? " (delivered)" : " (nothing delivered)");
}

// The log lines of store faults, counted per server and kind, with the first
// few as they stand.
void PrintEngineFaults(const std::vector<chaos::EngineFaultLine> &faults) {
    std::map<std::string, std::map<std::string, int64_t>> counts;
    for (const chaos::EngineFaultLine &f : faults)
        counts[LogName(f.file)][f.fault]++;
    std::printf("engine faults: %zu lines in the servers' logs\n", faults.size());
    for (const auto &[file, kinds] : counts)
        std::printf("  %s: %s\n", file.c_str(), Counts(kinds).c_str());
    for (size_t i = 0; i < faults.size() && i < 5; i++)
        std::printf("  %s: %s\n", LogName(faults[i].file).c_str(), faults[i].line.c_str());
}

// Faults the servers logged this shortly before the drain ended mean the
// engine had not settled after the faults were healed.
constexpr int64_t kSettleMs = 10000;

// Wall-clock time, unlike chaos::NowMs, since the result is set against the unix_ms of log lines.
int64_t NowUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Compares times instead of taking the last element, as the lines may come from several servers'
// logs. The result points into `faults`, which must outlive it unchanged; it is null when there
// are no faults.
const chaos::EngineFaultLine *LastFault(const std::vector<chaos::EngineFaultLine> &faults) {
    const chaos::EngineFaultLine *last = nullptr;
    for (const chaos::EngineFaultLine &f : faults)
        if (last == nullptr || f.unix_ms > last->unix_ms)
            last = &f;
    return last;
}

// Takes the broker reported for gets that then delivered nothing.
int64_t TakesUndelivered(const chaos::History &h) {
    int64_t n = 0;
    for (const chaos::EventRecord &e : h.events)
        n += chaos::EventWord(e.line, 0) == "take";
    return n;
}

}  // namespace

// Judges the histories first, then uses the broker and the logs to assign each loss and unmarked
// duplicate to the backend or the engine. The report is printed along the way, and the totals per
// side decide the exit status at the end.
int main(int argc, char **argv) {
    Options o;
    CLI::App app{"Judges the histories of a fault test against the broker's own record."};
    app.add_option("--title", o.title, "the run's name in the report");
    app.add_option("--history-dir", o.history_dir, "where the *.history files are")->required();
    app.add_option("--servers", o.servers, "the broker's URLs, comma-separated")->required();
    app.add_option("--stream", o.stream, "the stream holding the queues");
    app.add_option("--log", o.logs, "a server's log file (any number)");
    app.add_flag("--strict", o.strict, "losses and duplicates the engine caused fail the run too");
    app.add_flag("--first-get", o.first_get, "also print the first get's result and time");
    app.add_option("--drain-ended-ms", o.drain_ended_ms,
                   "when the drain ended, in ms since 1970 (default: now; for judging a kept "
                   "run again)");
    CLI11_PARSE(app, argc, argv);

    // The drain has just ended: what the servers logged lately tells
    // whether the engine had settled by then.
    int64_t drain_ended_ms = o.drain_ended_ms > 0 ? o.drain_ended_ms : NowUnixMs();
    // The end of the drain is fixed before this, because reading and judging long histories takes
    // time and would shift "now" away from the last faults.
    chaos::History h = ReadHistories(o.history_dir);
    chaos::Verdict v = chaos::Judge(h);
    std::vector<chaos::EngineFaultLine> faults = chaos::EngineFaultLines(o.logs);
    const chaos::EngineFaultLine *last_fault = LastFault(faults);
    // A fault exactly 10000 ms before the drain's end still counts as unsettled, one at 10001 ms
    // does not. Faults logged after the end count too.
    bool unsettled = last_fault != nullptr && last_fault->unix_ms >= drain_ended_ms - kSettleMs;

    chaos::BrokerLink link;
    Record record;
    // A failure here does not end the run: record.read stays false, the losses are judged without
    // the broker's evidence, and the reason is printed with the stream's line.
    if (chaos::OpenBrokerLink(o.servers, 3000, &link, &record.error))
        record.read = chaos::ReadStreamFacts(link, o.stream, &record.facts, &record.error);

    std::printf("== %s\n", o.title.c_str());
    std::printf("puts:          %lld attempted, %lld acknowledged, %lld uncertain\n",
                static_cast<long long>(v.attempted), static_cast<long long>(v.acked),
                static_cast<long long>(v.uncertain));
    std::printf("failed puts:   %s (by reason code)\n", Counts(v.failed_by_rc).c_str());
    std::printf("delivered:     %lld messages in %lld deliveries (%lld of the uncertain puts)\n",
                static_cast<long long>(v.delivered), static_cast<long long>(v.deliveries),
                static_cast<long long>(v.uncertain_delivered));
    std::printf("gets:          %s (by reason code)\n", Counts(v.gets_by_rc).c_str());
    if (o.first_get)
        PrintFirstGet(h);
    std::printf("availability:  puts %.1f %%, gets %.1f %% (share of the time in calls)\n",
                100 * v.put_availability, 100 * v.get_availability);

    int64_t backend_lost = 0, engine_lost = 0;
    std::vector<std::string> lost_lines;
    std::map<std::string, int64_t> lost_kinds;
    for (const chaos::Lost &l : v.lost) {
        chaos::LossEvidence e;
        // Each loss already judged is in one of the two counters, so their sum is the number of
        // losses handled so far. The first 5000 are looked up.
        if (size_t(backend_lost + engine_lost) < kLookups)
            e = Evidence(&link, o, record, l);
        // A missing leader is counted only if the stream reports replicas. This and unsettled are
        // set for losses past the lookup cap as well.
        e.leaderless = record.read && !record.facts.replicas.empty() && record.facts.leader.empty();
        e.unsettled = unsettled;
        std::string why;
        chaos::Blame b = chaos::BlameLoss(l, e, !faults.empty(), &why);
        (b == chaos::Blame::Engine ? engine_lost : backend_lost)++;
        // Every loss is counted by kind, though only the first 20 are kept as lines. The prefix
        // keeps an engine loss apart from a backend loss with the same wording.
        lost_kinds[std::string(b == chaos::Blame::Engine ? "ENGINE, " : "") + Kind(why)]++;
        if (lost_lines.size() < kListed)
            lost_lines.push_back(chaos::KeyText(l.key) + ": " +
                                 (b == chaos::Blame::Engine ? "ENGINE, " : "") + why);
    }
    std::printf("lost:          %lld (backend %lld, engine %lld)\n",
                static_cast<long long>(v.lost.size()), static_cast<long long>(backend_lost),
                static_cast<long long>(engine_lost));
    for (const std::string &line : lost_lines)
        std::printf("  lost %s\n", line.c_str());
    if (v.lost.size() > lost_lines.size()) {
        std::printf("  all %zu by kind:\n", v.lost.size());
        for (const auto &[kind, n] : lost_kinds)
            std::printf("    %lld x %s\n", static_cast<long long>(n), kind.c_str());
    }

    // The backend's own duplicates are listed first: they are what fails a
    // run that is not strict.
    int64_t backend_dups = 0, engine_dups = 0;
    size_t lookups = 0;
    std::vector<std::string> backend_lines, engine_lines;
    // Not const, because the lookup's result is written into the duplicate before it is judged.
    for (chaos::Duplicate &d : v.duplicates) {
        // Messages whose repeated deliveries all carried the redelivery mark are not blamed on
        // anyone; they appear only in the marked total.
        if (d.unmarked == 0)
            continue;
        ClaimSequence first;
        // lookups++ stands last, so that only duplicates that meet the other conditions use up the
        // cap. The rest keep `first` at Unknown.
        if (d.sequences == 1 && d.claims > 1 && d.first_claim != 0 && lookups++ < kLookups)
            first = ReadClaimSequence(&link, o, d);
        // Must be set before BlameDuplicate, which receives the evidence through d.
        d.first_claim_overwritten = first.Overwritten();
        std::string why;
        chaos::Blame b = chaos::BlameDuplicate(d, !faults.empty(), &why);
        bool engine = b == chaos::Blame::Engine;
        if (!engine)
            why += " (its unmarked deliveries came with " + std::to_string(d.claims) +
                   " claims, the first " + std::to_string(d.first_claim) + ")";
        if (d.sequences == 1)
            why += first.Text(d.first_claim);
        (engine ? engine_dups : backend_dups) += d.unmarked;
        (engine ? engine_lines : backend_lines)
            .push_back(chaos::KeyText(d.key) + ": " + std::to_string(d.deliveries) +
                       " deliveries, " + (engine ? "ENGINE, " : "") + why);
    }
    // These figures count deliveries, not messages: a message with three unmarked deliveries adds
    // 3 to its side but gives one line in the list below.
    std::printf("duplicated:    %lld (marked %lld / unmarked %lld: backend %lld, engine %lld)\n",
                static_cast<long long>(v.marked_duplicates + v.unmarked_duplicates),
                static_cast<long long>(v.marked_duplicates),
                static_cast<long long>(v.unmarked_duplicates), static_cast<long long>(backend_dups),
                static_cast<long long>(engine_dups));
    // With the backend's lines in front, the limit of 20 cuts off engine lines first.
    backend_lines.insert(backend_lines.end(), engine_lines.begin(), engine_lines.end());
    for (size_t i = 0; i < backend_lines.size() && i < kListed; i++)
        std::printf("  unmarked %s\n", backend_lines[i].c_str());
    std::printf("never put:     %lld\n", static_cast<long long>(v.never_put.size()));
    for (size_t i = 0; i < v.never_put.size() && i < kListed; i++) {
        const chaos::NeverPut &np = v.never_put[i];
        // A negative put_rc means the histories show no put of this message; any other value is
        // the reason its put failed with.
        if (np.put_rc < 0)
            std::printf("  %s delivered, never put\n", chaos::KeyText(np.key).c_str());
        else
            std::printf("  %s delivered, though its put failed with %d (not stored)\n",
                        chaos::KeyText(np.key).c_str(), np.put_rc);
    }
    std::printf("corrupt:       %lld\n", static_cast<long long>(v.corrupt.size()));
    for (size_t i = 0; i < v.corrupt.size() && i < kListed; i++)
        std::printf("  getter %d: a %s body (as p%d #%lld)\n", v.corrupt[i].getter,
                    chaos::BodyStateName(v.corrupt[i].body), v.corrupt[i].putter,
                    static_cast<long long>(v.corrupt[i].n));
    std::printf("broker takes:  %lld reported for gets that delivered nothing\n",
                static_cast<long long>(TakesUndelivered(h)));
    std::printf("broker drops:  %s (messages a get removed undelivered, by why)\n",
                Counts(v.drops_by_why).c_str());
    if (v.unreadable_lines > 0)
        std::printf("histories:     %d unreadable lines (a process cut off mid-line)\n",
                    v.unreadable_lines);

    if (record.read) {
        const chaos::StreamFacts &f = record.facts;
        std::printf(
            "stream:        %llu messages left, last sequence %llu, %llu deleted, "
            "%zu listed lost by the store, leader %s\n",
            static_cast<unsigned long long>(f.messages),
            static_cast<unsigned long long>(f.last_seq), static_cast<unsigned long long>(f.deleted),
            f.lost.size(), f.leader.empty() ? "-" : f.leader.c_str());
    } else {
        std::printf(
            "stream:        its record could not be read (%s): losses are the "
            "backend's\n",
            record.error.c_str());
    }
    PrintEngineFaults(faults);
    // unsettled is true only when last_fault is set, so the pointer needs no test of its own here.
    if (unsettled)
        std::printf("  still logged as the drain ended: %s: %s\n",
                    LogName(last_fault->file).c_str(), last_fault->line.c_str());
    chaos::CloseBrokerLink(&link);

    // Engine losses and duplicates count against the run only under --strict. Backend losses,
    // unmarked backend duplicates, messages never put and corrupt bodies fail it either way.
    bool engine_fails = o.strict && (engine_lost > 0 || engine_dups > 0);
    // A run without puts has nothing to lose or double and would otherwise pass, for instance on a
    // directory with no history files.
    bool failed = backend_lost > 0 || backend_dups > 0 || !v.never_put.empty() ||
                  !v.corrupt.empty() || engine_fails || v.attempted == 0;
    if (v.attempted == 0)
        std::printf("nothing was put: the run proves nothing\n");
    if (!failed && (engine_lost > 0 || engine_dups > 0))
        std::printf(
            "note: the engine itself lost or doubled messages (above); such runs "
            "fail only with --strict (CHAOS_STRICT=1)\n");
    std::printf("verdict:       %s\n", failed ? "FAIL" : "PASS");
    return failed ? 1 : 0;
}
