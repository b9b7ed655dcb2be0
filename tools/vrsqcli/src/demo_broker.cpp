#include "demo_broker.h"

#ifndef _WIN32

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "demo_platform.h"
#include "demo_session.h"
#include "nats_launcher/child_process.h"
#include "nats_launcher/nats_server.h"
#include "simulator.h"

namespace vrsqcli {
namespace {

using Clock = std::chrono::steady_clock;
using nats_launcher::ChildProcess;
using nats_launcher::ReadWholeFile;

int Fail(std::ostream &err, const std::string &why) {
    err << "vrsqcli demo --broker: " << why << "\n";
    return 1;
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

// The directory of the running program ("" when it cannot be told).
std::string OwnDirectory() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

// The simulator program: beside vrsqcli (installed), or where the build
// puts it; "" when there is neither.
std::string SimulatorProgram(const std::string &self) {
    for (const std::string &path :
         {self + "/vrsq-platform-sim", self + "/../../simulator/vrsq-platform-sim"}) {
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

// What the simulator must share with this process to meet it at the
// broker: the password encryption's key, the broker backend's settings,
// and the time zone its log lines are stamped in. Nothing else of this
// process's environment goes to it.
nats_launcher::Environment SimulatorEnvironment() {
    return nats_launcher::ChosenEnvironment({"VRSQCRYPT_KEY", "DQMX_NATS_*", "TZ"},
                                            {"DQMX_TRANSPORT=nats"});
}

}  // namespace

int RunBrokerDemo(const DemoConfig &config, std::ostream &out, std::ostream &err) {
    if (nats_launcher::FindNatsServer().empty())
        return Fail(err, "no nats-server program (scripts/install-deps.sh installs it)");
    std::string self = OwnDirectory();
    std::string sim_program = SimulatorProgram(self);
    std::vector<std::string> sim_argv = {sim_program};
    std::string sim_name = "vrsq-platform-sim";
    if (sim_program.empty()) {
        sim_argv = {self + "/vrsqcli", "serve"};  // the same simulator, as a command
        sim_name = "vrsqcli serve";
    }
    auto broker = std::make_unique<nats_launcher::NatsServer>();

    DemoEndpoints endpoints;
    endpoints.port = broker->port();
    StepPrinter steps(out);
    out << "vrsqcli demo --broker: one session against the simulated platform in a process of "
           "its own,\n"
        << "  the two meeting only through a NATS JetStream broker at " << endpoints.address << ":"
        << endpoints.port << ",\n"
        << "  request queue " << endpoints.request_queue << ", answer queue "
        << endpoints.answer_queue << ", user \"" << simulator::kDefaultDemoUser
        << "\" (the simulator's demo user; its password is not shown)\n\n";

    auto start = Clock::now();
    std::string why;
    if (!broker->Start(&why)) {
        PrintOutput(out, "nats-server", why);
        return Fail(err, "nats-server did not become ready");
    }
    steps.Done("nats-server (pid " + std::to_string(broker->pid()) +
                   ") ready, JetStream on, store " + "in a temporary directory",
               MillisSince(start));

    // This process and the simulator both reach their queues through the broker.
    ::setenv("DQMX_TRANSPORT", "nats", 1);
    start = Clock::now();
    std::string sim_log = broker->store() + "/platform.log";
    sim_argv.insert(sim_argv.end(),
                    {"--address", endpoints.address, "--port", std::to_string(endpoints.port),
                     "--queue", endpoints.request_queue});
    ChildProcess sim(sim_argv, SimulatorEnvironment(), sim_log);
    if (!nats_launcher::WaitForText(sim, sim_log, "serving", 10)) {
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
    broker.reset();  // stops it and removes its store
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
