/*
 * Runs a simulator inside this process and waits, looking every 100 ms for a reason to stop: a
 * signal, the simulator's own end or a strict replay's mismatch. The signal handler does nothing
 * but set a flag that the wait loop reads. Its messages all go to standard error.
 */
#include "serve.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "server_settings.h"

namespace vrsqcli {
namespace {

// Nothing sets it back to false, so one signal is enough however long the loop sleeps.
std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

}  // namespace

int RunServe(const simulator::SimConfig &config) {
    // Installed before the start, so a signal that arrives during it is kept and ends the loop at
    // its first test.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Started first, so that a bad users file or an unreachable queue
    // manager is reported before anything says it serves.
    std::string error;
    simulator::SimulatorHandle sim = simulator::StartSimulatorHandle(config, &error);
    if (!sim) {
        fprintf(stderr, "vrsqcli serve: %s\n", error.c_str());
        return 1;
    }
    if (vrsq_cli::TransportInUse() == "embedded") {
        fprintf(stderr,
                "vrsqcli serve: the embedded transport: only this process can reach its queue "
                "manager, so no vrsqcli request can (--transport nats serves through a broker)\n");
    }
    if (config.max_requests > 0) {
        fprintf(stderr, "vrsqcli serve: serving %s on %s:%d for %ld requests, or until stopped\n",
                config.request_queue.c_str(), config.address.c_str(), config.port,
                config.max_requests);
    } else {
        fprintf(stderr, "vrsqcli serve: serving %s on %s:%d until stopped\n",
                config.request_queue.c_str(), config.address.c_str(), config.port);
    }
    while (!g_stop && !simulator::SimulatorEnded(sim.get()) && !simulator::StoppedStrict(sim.get()))
        usleep(100 * 1000);
    // Asked again because the loop's three ways out look the same from here; only this one returns
    // 1.
    if (simulator::StoppedStrict(sim.get())) {
        fprintf(stderr, "vrsqcli serve: stopped at a request that matches no recorded one\n");
        return 1;
    }
    return 0;
}

}  // namespace vrsqcli
