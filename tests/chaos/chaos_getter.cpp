// A getter of the fault test: takes messages from one queue and writes down
// each get's result and times, and for each message delivered its putter,
// number, stream sequence, redelivery mark, whether its body is intact and
// the claim its take was confirmed with.
//
// It stops after --gets gets, or once the drain has begun (--drain-file
// exists) and both --min-drain seconds have passed since and the queue was
// found empty with no delivery for --idle seconds; at --max-drain seconds
// into the drain, or --seconds after its start, it stops whatever it finds.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "broker_events.h"
#include "broker_record.h"
#include "chaos_client.h"
#include "chaos_message.h"
#include "dqmxapi.h"
#include "event_line.h"
#include "history.h"
#include "nats_codec.h"

namespace {

struct Options {
    chaos::ClientOptions client;
    int wait = 1;
    int64_t gets = -1;
    std::string drain_file;
    double min_drain = 15, idle = 2, max_drain = 60;
    double seconds = 600;
    // With these, a drain ends on an empty queue only once the stream's
    // leader holds nothing for the queue either: a get that finds nothing
    // to take while the engine recovers is no empty queue.
    std::string servers, stream;
};

// Whether the drain may end on an empty queue: always without --servers;
// else once the stream's leader holds nothing for the queue (asked once a
// second at most).
class EmptyCheck {
  public:
    explicit EmptyCheck(const Options &o) : o_(o) {
        std::string error;
        if (!o.servers.empty())
            linked_ = chaos::OpenBrokerLink(o.servers, 5000, &link_, &error);
        filter_ = dqmx::QueueFilter(dqmx::SharedPlace(o.stream, o.client.queue));
    }
    ~EmptyCheck() {
        if (linked_)
            chaos::CloseBrokerLink(&link_);
    }
    bool Empty(int64_t now) {
        if (o_.servers.empty())
            return true;
        if (!linked_ || now - last_ < 1000)
            return false;
        last_ = now;
        return chaos::StreamHolds(link_, o_.stream, filter_) == chaos::Holding::None;
    }

  private:
    const Options &o_;
    chaos::BrokerLink link_;
    bool linked_ = false;
    std::string filter_;
    int64_t last_ = -1000;
};

// Large enough for every body the putters make; a get never meets
// truncation here.
constexpr int32_t kBufferSize = 65536;

chaos::GetRecord GetOne(const chaos::Client &c, const Options &o, std::vector<uint8_t> *buffer,
                        FILE *out) {
    uint8_t md[DQMX_MD_SIZE] = {};
    std::memcpy(md + DQMX_MD_STRUCID, "DQMX   ", 8);
    std::memcpy(md + DQMX_MD_VERSION, "1.0.0.0", 8);
    uint8_t gmo[DQMX_GMO_SIZE] = {};
    std::memcpy(gmo + DQMX_GMO_STRUCID, "GMO    ", 8);
    std::memcpy(gmo + DQMX_GMO_VERSION, "1.0.0.0", 8);
    int32_t options = DQMX_GMO_OPTIONS, match = DQMX_MATCH_NONE;
    std::memcpy(gmo + DQMX_GMO_OPTIONS_AT, &options, 4);
    std::memcpy(gmo + DQMX_GMO_WAIT_INTERVAL, &o.wait, 4);
    std::memcpy(gmo + DQMX_GMO_MATCH, &match, 4);
    chaos::GetRecord r;
    r.getter = o.client.id;
    int32_t completion = 0, length = 0;
    r.t0 = chaos::NowMs();
    DQMX_Get(c.conn, c.object, md, gmo, kBufferSize, buffer->data(), &length, &completion, &r.rc);
    r.t1 = chaos::NowMs();
    std::vector<std::string> events = chaos::TakeBrokerEvents();
    if (completion == DQMX_CC_OK) {
        r.delivered = true;
        std::string id(reinterpret_cast<const char *>(md + DQMX_MD_MSG_ID), DQMX_ID_LEN);
        int32_t redelivered = 0;
        std::memcpy(&redelivered, md + DQMX_MD_REDELIVERED, 4);
        r.redelivered = redelivered != 0;
        r.body = chaos::ReadBody(buffer->data(), size_t(length), &r.putter, &r.n);
        // A body that reads well under another message's id was changed
        // somewhere: that is corruption too.
        if (r.body == chaos::BodyState::Ok && id != chaos::MessageId(r.putter, r.n))
            r.body = chaos::BodyState::Corrupt;
        r.seq = chaos::ClaimEvent(&events, "take", chaos::Hex(id), &r.claim);
    }
    for (const std::string &e : events) {
        chaos::EventRecord er{"g" + std::to_string(o.client.id), r.t1, e};
        std::fprintf(out, "%s\n", chaos::FormatEvent(er).c_str());
    }
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    CLI::App app{"Gets messages for the fault test and writes down each result."};
    chaos::AddClientOptions(&app, "getter", "get", &o.client);
    app.add_option("--wait", o.wait, "each get's wait interval in seconds");
    app.add_option("--gets", o.gets, "stop after this many gets");
    app.add_option("--drain-file", o.drain_file, "its appearance begins the drain");
    app.add_option("--min-drain", o.min_drain, "seconds of drain at least");
    app.add_option("--idle", o.idle, "seconds without a delivery that end the drain");
    app.add_option("--max-drain", o.max_drain, "seconds of drain at most");
    app.add_option("--seconds", o.seconds, "seconds from the start at most, whatever happens");
    app.add_option("--servers", o.servers,
                   "the broker's URLs, comma-separated: the drain ends on an empty queue "
                   "only once the stream's leader holds nothing for it");
    app.add_option("--stream", o.stream, "the stream, with --servers")->default_val("CHAOS");
    CLI11_PARSE(app, argc, argv);

    FILE *out = nullptr;
    chaos::Client c;
    if (int status = chaos::StartClient(o.client, "getter", &out, &c))
        return status;
    std::vector<uint8_t> buffer(kBufferSize);
    EmptyCheck empty_check(o);
    int64_t start = chaos::NowMs();
    int64_t drain = -1, last_delivery = -1;
    bool empty = false;
    for (int64_t done = 0; o.gets < 0 || done < o.gets; done++) {
        int64_t now = chaos::NowMs();
        if (now - start >= static_cast<int64_t>(o.seconds * 1000))
            break;
        if (drain < 0 && !o.drain_file.empty() && chaos::FileExists(o.drain_file)) {
            drain = now;
            std::fprintf(out, "%s\n", chaos::FormatDrain({o.client.id, drain}).c_str());
        }
        if (drain >= 0) {
            int64_t in_drain = now - drain;
            int64_t quiet = now - std::max(drain, last_delivery);
            if (in_drain >= static_cast<int64_t>(o.max_drain * 1000) ||
                (in_drain >= static_cast<int64_t>(o.min_drain * 1000) && empty &&
                 quiet >= static_cast<int64_t>(o.idle * 1000) && empty_check.Empty(now)))
                break;
        }
        chaos::GetRecord r = GetOne(c, o, &buffer, out);
        std::fprintf(out, "%s\n", chaos::FormatGet(r).c_str());
        std::fflush(out);
        empty = r.rc == DQMX_RC_NO_MESSAGE;
        if (r.delivered)
            last_delivery = r.t1;
        else if (r.rc != DQMX_RC_NO_MESSAGE && r.t1 - r.t0 < 100)
            chaos::SleepMs(100);  // a get that fails at once is not repeated at once
    }
    chaos::DisconnectClient(&c);
    std::fclose(out);
    return 0;
}
