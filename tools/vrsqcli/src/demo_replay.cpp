#include "demo_replay.h"

#include <chrono>
#include <memory>
#include <string>

#include "demo_platform.h"
#include "simulator.h"

namespace vrsqcli {
namespace {

int Fail(std::ostream &err, const std::string &why) {
    err << "vrsqcli demo: " << why << "\n";
    return 1;
}

double MillisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// One session against `platform_traces` (none: the simulator's own rules),
// the platform started before it and stopped after it. `unmatched` gets the
// requests the platform found no recorded answer for.
int Session(const DemoConfig &config, const DemoEndpoints &endpoints,
            const std::vector<std::string> &platform_traces, StepPrinter &steps, std::ostream &out,
            std::ostream &err, DemoOutcome *outcome, long *unmatched) {
    auto start = std::chrono::steady_clock::now();
    std::string error;
    std::unique_ptr<DemoPlatform> platform = StartDemoPlatform(endpoints, &error, platform_traces);
    if (!platform)
        return Fail(err, "the simulated platform did not start: " + error);
    steps.Done(platform_traces.empty() ? "platform simulator serving " + endpoints.request_queue
                                       : "platform simulator replaying " + platform_traces[0] +
                                             " on " + endpoints.request_queue,
               MillisSince(start));

    std::unique_ptr<WireTap> tap = EmbeddedWireTap(endpoints);
    int failed = RunDemoSession(config, endpoints, tap.get(), steps, out, err, outcome);
    *unmatched = platform->Unmatched();

    start = std::chrono::steady_clock::now();
    platform.reset();
    steps.Done("platform simulator stopped", MillisSince(start));
    return failed;
}

}  // namespace

int RunReplayDemo(const DemoConfig &config, std::ostream &out, std::ostream &err) {
    DemoEndpoints endpoints;
    endpoints.port = config.port;
    StepPrinter steps(out);
    out << "vrsqcli demo --replay: a session recorded, then replayed, all in this process\n"
        << "  queue manager " << endpoints.address << ":" << endpoints.port
        << " (embedded), request queue " << endpoints.request_queue << ", answer queue "
        << endpoints.answer_queue << "\n"
        << "  user \"" << simulator::kDefaultDemoUser
        << "\" (the simulator's demo user; its password is not shown)\n\n"
        << "Recording: the session against the simulated platform, traced\n";

    DemoConfig record = config;
    record.trace = true;
    record.fresh_trace = true;
    DemoOutcome recorded;
    long unmatched = 0;
    if (Session(record, endpoints, {}, steps, out, err, &recorded, &unmatched) != 0)
        return 1;

    out << "\nReplaying: the same session against a platform that answers from " << recorded.trace
        << "\n      (the login is the demo user's: tracing begins once "
        << "connected, so the trace holds none)\n";
    DemoConfig replay = config;
    replay.trace = false;
    DemoOutcome replayed;
    if (Session(replay, endpoints, {recorded.trace}, steps, out, err, &replayed, &unmatched) != 0)
        return 1;

    out << "\n";
    if (unmatched != 0)
        return Fail(err, std::to_string(unmatched) + " request(s) matched no recorded one");
    if (replayed.packets != recorded.packets)
        return Fail(err, "the replayed answer differs from the recorded one");
    out << "replay complete: the application got the same " << replayed.packets.size()
        << " packets, byte for byte,\n  from the recorded session and from the replay\n";
    return 0;
}

}  // namespace vrsqcli
