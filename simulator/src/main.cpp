// vrsq-platform-sim: the simulated central platform as a process of its own.
// Exit status: 0 after a clean stop, 1 when it cannot start, 2 for a usage
// error (a one-line reason on standard error).
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli_usage.h"
#include "simulator.h"
#include "users_table.h"
#include "vrsqlink_version.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

}  // namespace

int main(int argc, char **argv) {
    simulator::SimConfig config;
    CLI::App app{
        "vrsq-platform-sim: a simulated central platform on the queue middleware.\n"
        "Exit status: 0 after a clean stop, 1 when it cannot start, 2 for a usage error.",
        "vrsq-platform-sim"};
    app.set_version_flag("--version", VRSQLINK_VERSION);
    app.add_option("--address", config.address, "queue manager address")
        ->check(vrsq_cli::Text(256))
        ->capture_default_str();
    app.add_option("--port", config.port, "queue manager port")
        ->check(vrsq_cli::Port())
        ->capture_default_str();
    app.add_option("--queue", config.request_queue,
                   "request queue to serve (at most 32 characters)")
        ->check(vrsq_cli::Text(32))
        ->capture_default_str();
    app.add_option("--users", config.users_file,
                   "users file, one \"<user> <encrypted password>\" a line as vrsqcli encrypt "
                   "prints it (default: the demo user alone)")
        ->check(vrsq_cli::ReadableFile());
    app.add_option("--max-requests", config.max_requests,
                   "stop after this many requests (0: until SIGINT or SIGTERM)")
        ->check(vrsq_cli::WholeNumber(0, 2147483647))
        ->capture_default_str();
    app.add_option("--workers", config.workers,
                   "serving threads, each with a connection of its own (default: the number of "
                   "cores, at most 8)")
        ->check(vrsq_cli::WholeNumber(1, simulator::kMaxWorkers))
        ->capture_default_str();
    app.add_option("--mw-user", config.mw_user,
                   "queue middleware user; its password is taken from $VRSQ_SIM_MW_PASSWORD")
        ->check(vrsq_cli::Text(256))
        ->capture_default_str();
    int status = vrsq_cli::Parse(app, argc, argv);
    if (status >= 0)
        return status;
    simulator::TakeMwPasswordFromEnvironment(&config);

    // The users file is read once here so that a bad one is reported before
    // anything says it serves.
    std::string error;
    simulator::UsersTable users;
    if (!simulator::LoadUsers(config, &users, &error)) {
        fprintf(stderr, "vrsq-platform-sim: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (config.users_file.empty()) {
        fprintf(stderr, "vrsq-platform-sim: no users file, serving the demo user \"%s\"\n",
                config.demo_user.c_str());
    }
    int rc = simulator::RunSimulator(config, g_stop, &error);
    if (rc != 0)
        fprintf(stderr, "vrsq-platform-sim: %s\n", error.c_str());
    return rc;
}
