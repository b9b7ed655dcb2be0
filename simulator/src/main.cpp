// vrsq-platform-sim: the simulated central platform as a process of its own.
// Exit status: 0 after a clean stop, 1 when it cannot start or a strict
// replay met a request that matches nothing, 2 for a usage error (a
// one-line reason on standard error).
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli_usage.h"
#include "reason_text.h"
#include "replay_options.h"
#include "server_settings.h"
#include "service_host.h"
#include "simulator.h"
#include "users_table.h"
#include "vrsqlink_version.h"

namespace {

// Shared by the signal handler and the serving loops: RunSimulator holds a reference to it and
// returns once it has seen it set.
std::atomic<bool> g_stop{false};

// Does nothing but set the flag, because little else is allowed in a signal handler; disconnecting
// and freeing wait until RunSimulator is back in main.
void OnSignal(int) {
    g_stop = true;
}

}  // namespace

// Once it serves: what only its own process can reach, and whom it lets in.
static void SayHowItServes(const simulator::SimConfig &config) {
    if (vrsq_cli::TransportInUse() == "embedded") {
        fprintf(stderr,
                "vrsq-platform-sim: the embedded transport: only this process can reach its "
                "queue manager (--transport nats serves through a broker)\n");
    }
    if (config.users_file.empty()) {
        fprintf(stderr, "vrsq-platform-sim: no users file, serving the demo user \"%s\"\n",
                config.demo_user.c_str());
    }
}

// Settles the whole configuration before anything serves: the options fill `config`, then
// SettleServer and the environment complete it, then the users file is tried. Each step that fails
// returns at once, with nothing started yet that would need stopping.
int main(int argc, char **argv) {
    simulator::SimConfig config;
    vrsq_cli::ServerOptions server;
    CLI::App app{
        std::string("vrsq-platform-sim: a simulated central platform on the queue middleware.\n") +
            vrsq_cli::kServerHelp +
            "\nExit status: 0 after a clean stop, 1 when it cannot start or --strict met a\n"
            "request that matches nothing, 2 for a usage error.",
        "vrsq-platform-sim"};
    app.set_version_flag("--version", std::string("vrsq-platform-sim ") + VRSQLINK_VERSION);
    // Options write straight into `config`, and capture_default_str shows the value found there at
    // this moment, so the defaults in SimConfig are also those in the help text. The returned
    // options are kept for SettleServer.
    server.address = app.add_option("--address", config.address, "queue manager address")
                         ->check(vrsq_cli::Text(256))
                         ->capture_default_str();
    server.port = app.add_option("--port", config.port, "queue manager port")
                      ->check(vrsq_cli::Port())
                      ->capture_default_str();
    vrsq_cli::AddTransportOption(&app, &server);
    app.add_option("--queue", config.request_queue,
                   "request queue to serve (at most 32 characters)")
        ->check(vrsq_cli::Text(32))
        ->capture_default_str();
    app.add_option("--users", config.users_file,
                   "users file, one \"<user> <encrypted password>\" a line as vrsqcli encrypt "
                   "prints it (default: the demo user alone)")
        ->check(vrsq_cli::ReadableFile());
    // The upper limit fits a long even on platforms where it has 32 bits.
    app.add_option("--max-requests", config.max_requests,
                   "stop after this many requests (0: until SIGINT or SIGTERM)")
        ->check(vrsq_cli::WholeNumber(0, 2147483647))
        ->capture_default_str();
    // The least value is 1, so SimConfig's "0 or less: the default" cannot be asked for here;
    // leaving the option out gives the default.
    app.add_option("--workers", config.workers,
                   "serving threads, each with a connection of its own (default: the number of "
                   "cores, at most 8; a replay serves with one)")
        ->check(vrsq_cli::WholeNumber(1, simulator::kMaxWorkers))
        ->capture_default_str();
    app.add_option("--mw-user", config.mw_user,
                   "queue middleware user; its password is taken from $VRSQ_SIM_MW_PASSWORD")
        ->check(vrsq_cli::Text(256))
        ->capture_default_str();
    simulator::AddReplayOptions(&app, &config.replay);
    bool services = false;
    app.add_flag("--services", services,
                 "also serve the transaction middleware's services (ECHO, ECHOFILE, FMLCOUNT, "
                 "COUNTER) over the NATS broker at --address and --port; the GVAPI_NATS_* "
                 "settings of gvapi.h apply");
    // A negative status means go on; 0 or more is the exit status to end with. `config` holds the
    // user's values only after this call.
    int status = vrsq_cli::Parse(app, argc, argv);
    if (status >= 0)
        return status;
    std::string why;
    // Needs the parsed options, and may change address and port through the pointers, so it comes
    // before the service host and RunSimulator read them.
    if (!vrsq_cli::SettleServer(server, 256, &config.address, &config.port, &why))
        return vrsq_cli::ReportUsageError(app, why);
    simulator::TakeMwPasswordFromEnvironment(&config);
    config.describe_reason = vrsq_cli::PlatformReasonText;

    // The users file is read once here so that a bad one is reported before
    // anything says it serves.
    std::string error;
    // Serves for the check alone: RunSimulator is handed `config`, not this table.
    simulator::UsersTable users;
    if (!simulator::LoadUsers(config, &users, &error)) {
        fprintf(stderr, "vrsq-platform-sim: %s\n", error.c_str());
        return 1;
    }
    // Installed before the service host and the workers start, so a signal during their start sets
    // the flag and still leads to an orderly stop instead of ending the process midway.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    config.on_serving = SayHowItServes;
    gvapi_host *host = nullptr;
    // StartServiceHost is called only with --services, so a null host counts as a failure only
    // then; without the option it just means there is no host.
    if (services && (host = simulator::StartServiceHost(config, &error)) == nullptr) {
        fprintf(stderr, "vrsq-platform-sim: %s\n", error.c_str());
        return 1;
    }
    if (host != nullptr) {
        fprintf(stderr,
                "vrsq-platform-sim: serving the middleware's services on the broker at %s:%d\n",
                config.address.c_str(), static_cast<int>(config.port));
    }
    // Blocks until serving ends, as this thread is one of the workers; the service host runs
    // beside it meanwhile.
    int rc = simulator::RunSimulator(config, g_stop, &error);
    if (rc != 0)
        fprintf(stderr, "vrsq-platform-sim: %s\n", error.c_str());
    // Reached after a clean stop and after a failure alike, so the host never outlives the
    // simulator's run by more than its own stopping; `rc` is kept as the exit status.
    gvapi_host_stop(host);
    return rc;
}
