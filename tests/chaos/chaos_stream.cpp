// The driver's questions to the broker during a fault test, answered from
// the broker's own record (libnats directly):
//   jetstream  waits until JetStream answers (a meta leader is known)
//   ready      waits until the stream has a leader and every replica is
//              current, so that the next fault meets a whole cluster
//   leader     prints the name of the stream's leader
// Each waits at most --timeout seconds; exit status 1 when it ran out.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "broker_record.h"

namespace {

using Clock = std::chrono::steady_clock;

bool StreamWhole(const chaos::StreamFacts &f, int replicas) {
    if (f.leader.empty() || int(f.replicas.size()) != replicas - 1)
        return false;
    for (const chaos::Replica &r : f.replicas) {
        if (!r.current || r.offline)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string servers, stream = "DQMX", command;
    int replicas = 3;
    double timeout = 30;
    CLI::App app{"Asks the broker about its stream for the fault test's driver."};
    app.add_option("command", command, "jetstream, ready or leader")
        ->required()
        ->check(CLI::IsMember({"jetstream", "ready", "leader"}));
    app.add_option("--servers", servers, "the broker's URLs, comma-separated")->required();
    app.add_option("--stream", stream, "the stream");
    app.add_option("--replicas", replicas, "the stream's replicas (ready)");
    app.add_option("--timeout", timeout, "seconds at most");
    CLI11_PARSE(app, argc, argv);

    Clock::time_point end = Clock::now() + std::chrono::milliseconds(int64_t(timeout * 1000));
    std::string error = "no answer";
    while (Clock::now() < end) {
        chaos::BrokerLink link;
        if (chaos::OpenBrokerLink(servers, 1000, &link, &error)) {
            chaos::StreamFacts f;
            bool done = false;
            if (command == "jetstream") {
                done = chaos::JetStreamAnswers(link, &error);
            } else if (chaos::ReadStreamFacts(link, stream, &f, &error)) {
                done = command == "leader" ? !f.leader.empty() : StreamWhole(f, replicas);
                error = "stream not whole yet";
                if (done && command == "leader")
                    std::printf("%s\n", f.leader.c_str());
            }
            chaos::CloseBrokerLink(&link);
            if (done)
                return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::fprintf(stderr, "chaos_stream %s: %s\n", command.c_str(), error.c_str());
    return 1;
}
