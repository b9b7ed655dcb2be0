// vrsq-platform-sim: the simulated central platform as a process of its own.
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform_sim.h"

namespace {

// Set by the signal handler and handed to RunPlatformSim, which takes it as its request to stop.
// An atomic flag lets the handler do no more than one store.
std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

}  // namespace

int main(int argc, char **argv) {
    platform_sim::SimConfig config;
    CLI::App app{"vrsq-platform-sim: a simulated central platform on the queue middleware"};
    // The options write straight into config, so a field whose option is absent keeps its
    // SimConfig default, which is also the one the help text shows.
    app.add_option("--address", config.address, "queue manager address")->capture_default_str();
    app.add_option("--port", config.port, "queue manager port")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_option("--queue", config.request_queue, "request queue to serve")
        ->capture_default_str();
    app.add_option("--users", config.users_file,
                   "users file, one \"<user> <encrypted password>\" a line as vrsqcli encrypt "
                   "prints it (default: the demo user alone)")
        ->check(CLI::ExistingFile);
    app.add_option("--max-requests", config.max_requests,
                   "stop after this many requests (0: until SIGINT or SIGTERM)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    // This macro returns from main itself on --help or a bad option, so nothing before it may need
    // cleaning up.
    CLI11_PARSE(app, argc, argv);

    // Installed before the simulator runs, so that a signal during its start is not lost.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (config.users_file.empty()) {
        fprintf(stderr, "vrsq-platform-sim: no users file, serving the demo user \"%s\"\n",
                config.demo_user.c_str());
    }
    std::string error;
    int rc = platform_sim::RunPlatformSim(config, g_stop, &error);
    if (rc != 0)
        fprintf(stderr, "vrsq-platform-sim: %s\n", error.c_str());
    return rc;
}
