// A putter of the fault test: puts numbered messages on one queue at a
// steady rate and writes down each put's result, its times and the stream
// sequence the broker confirmed it with.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "broker_events.h"
#include "chaos_client.h"
#include "chaos_message.h"
#include "dqmxapi.h"
#include "event_line.h"
#include "history.h"

namespace {

struct Options {
    chaos::ClientOptions client;
    double seconds = 60;
    double rate = 100;
    int64_t count = -1;
};

chaos::PutRecord PutOne(const chaos::Client &c, const Options &o, int64_t n, FILE *out) {
    std::string id = chaos::MessageId(o.client.id, n);
    std::string body = chaos::MessageBody(o.client.id, n);
    uint8_t md[DQMX_MD_SIZE] = {};
    std::memcpy(md + DQMX_MD_STRUCID, "DQMX   ", 8);
    std::memcpy(md + DQMX_MD_VERSION, "1.0.0.0", 8);
    md[DQMX_MD_KIND] = 1;
    std::memcpy(md + DQMX_MD_MSG_ID, id.data(), DQMX_ID_LEN);
    uint8_t pmo[DQMX_PMO_SIZE] = {};
    std::memcpy(pmo + DQMX_PMO_STRUCID, "PMO    ", 8);
    std::memcpy(pmo + DQMX_PMO_VERSION, "1.0.0.0", 8);
    chaos::PutRecord r;
    r.putter = o.client.id;
    r.n = n;
    int32_t completion = 0;
    r.t0 = chaos::NowMs();
    DQMX_Put(c.conn, c.object, md, pmo, static_cast<int32_t>(body.size()), body.data(), &completion,
             &r.rc);
    r.t1 = chaos::NowMs();
    std::vector<std::string> events = chaos::TakeBrokerEvents();
    r.seq = chaos::ClaimEvent(&events, "put", chaos::Hex(id));
    for (const std::string &e : events) {
        chaos::EventRecord er{"p" + std::to_string(o.client.id), r.t1, e};
        std::fprintf(out, "%s\n", chaos::FormatEvent(er).c_str());
    }
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    CLI::App app{"Puts numbered messages for the fault test and writes down each result."};
    chaos::AddClientOptions(&app, "putter", "put", &o.client);
    app.add_option("--seconds", o.seconds, "how long to put");
    app.add_option("--rate", o.rate, "puts per second at most")->check(CLI::PositiveNumber);
    app.add_option("--count", o.count, "how many puts at most (0: connect only)");
    CLI11_PARSE(app, argc, argv);

    FILE *out = nullptr;
    chaos::Client c;
    if (int status = chaos::StartClient(o.client, "putter", &out, &c))
        return status;
    int64_t end = chaos::NowMs() + static_cast<int64_t>(o.seconds * 1000);
    // Paced from one put to the next, without catching up after a slow put,
    // so that the end of a fault does not bring a burst.
    int64_t interval_us = static_cast<int64_t>(1e6 / o.rate);
    int64_t due_us = 0;
    for (int64_t n = 1; o.count < 0 || n <= o.count; n++) {
        due_us = std::max(due_us, chaos::NowMs() * 1000);
        if (due_us / 1000 >= end)
            break;
        chaos::SleepMs(due_us / 1000 - chaos::NowMs());
        due_us += interval_us;
        chaos::PutRecord r = PutOne(c, o, n, out);
        std::fprintf(out, "%s\n", chaos::FormatPut(r).c_str());
        std::fflush(out);
    }
    chaos::DisconnectClient(&c);
    std::fclose(out);
    return 0;
}
