#include "demo_broker.h"

#ifndef _WIN32

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "demo_platform.h"
#include "demo_session.h"
#include "simulator.h"

namespace vrsqcli {
namespace {

using Clock = std::chrono::steady_clock;

int Fail(std::ostream &err, const std::string &why) {
    err << "vrsqcli demo --broker: " << why << "\n";
    return 1;
}

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits (at most `seconds`) until `log` holds `line`; false when the child
// ended first or the time ran out.
bool WaitForLine(ChildProcess &child, const std::string &log, const std::string &line,
                 int seconds) {
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (ReadWholeFile(log).find(line) != std::string::npos)
            return true;
        if (!child.Running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The lines of a child's output, indented under the step that ends it.
void PrintOutput(std::ostream &out, const std::string &who, const std::string &text) {
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty())
            out << "      " << who << " said: " << line << "\n";
    }
}

// The temporary store, removed when the demo ends however it ends.
struct TempStore {
    std::string path = MakeTempDirectory("vrsqcli-demo-broker");
    ~TempStore() { RemoveTree(path); }
};

}  // namespace

int RunBrokerDemo(const DemoConfig &config, std::ostream &out, std::ostream &err) {
    const char *env_server = std::getenv("NATS_SERVER");
    std::string nats_server = FindProgram(
        {env_server != nullptr ? env_server : "", "/usr/sbin/nats-server"}, "nats-server");
    if (nats_server.empty())
        return Fail(err, "no nats-server program (scripts/install-deps.sh installs it)");
    std::string self = OwnDirectory();
    std::string sim_program =
        FindProgram({self + "/vrsq-platform-sim", self + "/../platform-sim/vrsq-platform-sim"},
                    "vrsq-platform-sim");
    std::vector<std::string> sim_argv = {sim_program};
    std::string sim_name = "vrsq-platform-sim";
    if (sim_program.empty()) {
        sim_argv = {self + "/vrsqcli", "serve"};  // the same simulator, as a command
        sim_name = "vrsqcli serve";
    }
    TempStore store;
    int port = FreeLoopbackPort();
    if (store.path.empty() || port == 0)
        return Fail(err, "no temporary directory or free port for the broker");

    DemoEndpoints endpoints;
    endpoints.port = port;
    StepPrinter steps(out);
    out << "vrsqcli demo --broker: one session against the simulated platform in a process of "
           "its own,\n"
        << "  the two meeting only through a NATS JetStream broker at " << endpoints.address << ":"
        << port << ",\n"
        << "  request queue " << endpoints.request_queue << ", answer queue "
        << endpoints.answer_queue << ", user \"" << simulator::kDefaultDemoUser
        << "\" (the simulator's demo user; its password is not shown)\n\n";

    auto start = Clock::now();
    std::string broker_log = store.path + "/nats-server.log";
    ChildProcess broker({nats_server, "-a", endpoints.address, "-p", std::to_string(port), "-js",
                         "-sd", store.path + "/jetstream", "-l", broker_log},
                        store.path + "/nats-server.out");
    if (!WaitForLine(broker, broker_log, "Server is ready", 15)) {
        PrintOutput(out, "nats-server",
                    ReadWholeFile(broker_log) + ReadWholeFile(store.path + "/nats-server.out"));
        return Fail(err, "nats-server did not become ready");
    }
    steps.Done("nats-server (pid " + std::to_string(broker.pid()) +
                   ") ready, JetStream on, store " + "in a temporary directory",
               MillisSince(start));

    // This process and the simulator both reach their queues through the broker.
    ::setenv("DQMX_TRANSPORT", "nats", 1);
    start = Clock::now();
    std::string sim_log = store.path + "/platform.log";
    sim_argv.insert(sim_argv.end(), {"--address", endpoints.address, "--port", std::to_string(port),
                                     "--queue", endpoints.request_queue});
    ChildProcess sim(sim_argv, sim_log);
    if (!WaitForLine(sim, sim_log, "serving", 10)) {
        PrintOutput(out, sim_name, ReadWholeFile(sim_log));
        return Fail(err, sim_name + " did not start serving");
    }
    steps.Done(sim_name + " (pid " + std::to_string(sim.pid()) + ") serving " +
                   endpoints.request_queue + " through the broker",
               MillisSince(start));
    out << "      the steps below run in vrsqcli (pid " << ::getpid()
        << "): its puts and gets go to"
        << " the broker,\n      which stores them; " << sim_name << " takes each request there "
        << "and puts its answer back\n";

    std::unique_ptr<WireTap> tap = EmbeddedWireTap(endpoints);
    int failed = RunDemoSession(config, endpoints, tap.get(), steps, out, err);
    tap.reset();

    start = Clock::now();
    int sim_status = sim.Stop();
    steps.Done(sim_name + " stopped (exit status " + std::to_string(sim_status) + ")",
               MillisSince(start));
    PrintOutput(out, sim_name, ReadWholeFile(sim_log));
    start = Clock::now();
    broker.Stop();
    RemoveTree(store.path);
    steps.Done("nats-server stopped, its store removed", MillisSince(start));
    if (failed != 0)
        return failed;
    if (sim_status != 0)
        return Fail(err, sim_name + " ended with status " + std::to_string(sim_status));
    out << "\ndemo complete: every step succeeded, across three processes\n";
    return 0;
}

}  // namespace vrsqcli

#else  // no broker demo where processes are not started this way

namespace vrsqcli {

int RunBrokerDemo(const DemoConfig &, std::ostream &, std::ostream &err) {
    err << "vrsqcli demo --broker: not available on this platform\n";
    return 1;
}

}  // namespace vrsqcli

#endif
