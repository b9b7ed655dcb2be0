/*
 * Runs the demo session twice and compares what the application received. The first run is traced,
 * and the second meets a platform that answers from that trace. RunDemoWithPlatform stops its
 * platform before it returns, so both runs can use the same port, one after the other.
 */
#include "demo_replay.h"

#include <string>

#include "simulator.h"

namespace vrsqcli {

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
    // Tracing is forced on whatever the caller chose, because the second run needs the file; a
    // fresh one keeps an earlier run's records out.
    record.trace = true;
    record.fresh_trace = true;
    DemoOutcome recorded;
    long unmatched = 0;
    if (RunDemoWithPlatform(record, endpoints, {}, steps, out, err, &recorded, &unmatched) != 0)
        return 1;

    out << "\nReplaying: the same session against a platform that answers from " << recorded.trace
        << "\n      (the login is the demo user's: tracing begins once "
        << "connected, so the trace holds none)\n";
    DemoConfig replay = config;
    replay.trace = false;
    DemoOutcome replayed;
    if (RunDemoWithPlatform(replay, endpoints, {recorded.trace}, steps, out, err, &replayed,
                            &unmatched) != 0)
        return 1;

    out << "\n";
    // The second run has overwritten the first one's count, so this is about the replay alone.
    if (unmatched != 0)
        return DemoFailed(err, std::to_string(unmatched) + " request(s) matched no recorded one");
    // Compares the number of packets, their order and every byte, headers included.
    if (replayed.packets != recorded.packets)
        return DemoFailed(err, "the replayed answer differs from the recorded one");
    out << "replay complete: the application got the same " << replayed.packets.size()
        << " packets, byte for byte,\n  from the recorded session and from the replay\n";
    return 0;
}

}  // namespace vrsqcli
