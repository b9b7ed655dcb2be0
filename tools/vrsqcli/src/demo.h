// vrsqcli demo: a whole session in this one process, the embedded queue
// manager and the simulated platform included, printed step by step.
#ifndef VRSQCLI_DEMO_H
#define VRSQCLI_DEMO_H

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "demo_session.h"

namespace vrsqcli {

struct DemoConfig {
    int port = 1414;           // of the embedded queue manager at 127.0.0.1
    int body_bytes = 37000;    // the ECHO request's body: ten fragments
    bool trace = false;        // turn on the handle's trace file once connected
    bool fresh_trace = false;  // and remove an earlier one of the same name first
};

// What one session of the demo got: its trace file (empty without one) and
// the packets of the ECHO answer as the application saw them.
struct DemoOutcome {
    std::string trace;
    std::vector<std::string> packets;
};

// Prints the demo's numbered steps: what each did and its time, then the
// fragments it put and got.
class StepPrinter {
  public:
    explicit StepPrinter(std::ostream &out) : out_(out) {}
    void Done(const std::string &what, double ms);
    void Done(const std::string &what, const StepResult &result);

  private:
    std::ostream &out_;
    int number_ = 0;
};

// A step's time: milliseconds since `start`.
double MillisSince(std::chrono::steady_clock::time_point start);

// Says why the demo failed on `err`, after "vrsqcli demo: "; 1, the demo's
// status then.
int DemoFailed(std::ostream &err, const std::string &why);

// Starts the simulated platform, connects and logs in with VRSQ_Connect,
// sends an ECHO request whose body takes several fragments, receives its
// answer of several packets with VRSQ_Recv, checks it, logs out and
// disconnects. Each step is printed with its time, the fragments that went
// over the queues (number, flags, sizes, checksum verdict) and the packets.
// 0 when every step succeeded, 1 otherwise (the reason on `err`).
int RunDemo(const DemoConfig &config, std::ostream &out, std::ostream &err);

// The session part of the demo against a platform that already serves
// `endpoints`: connect and log in, the ECHO request and its answer checked,
// logout and disconnect, printed through `steps` with the fragments `tap`
// saw (none when null), what it got in `outcome` when not null. 0 when
// every step succeeded, 1 otherwise (the reason on `err`).
int RunDemoSession(const DemoConfig &config, const DemoEndpoints &endpoints, WireTap *tap,
                   StepPrinter &steps, std::ostream &out, std::ostream &err,
                   DemoOutcome *outcome = nullptr);

// RunDemoSession with the simulated platform started in this process before
// it and stopped after it, each a step. The platform replays
// `platform_traces` (none: it follows the simulator's own rules);
// `unmatched`, when not null, gets the requests it found no recorded answer
// for. 0 when every step succeeded, 1 otherwise (the reason on `err`).
int RunDemoWithPlatform(const DemoConfig &config, const DemoEndpoints &endpoints,
                        const std::vector<std::string> &platform_traces, StepPrinter &steps,
                        std::ostream &out, std::ostream &err, DemoOutcome *outcome = nullptr,
                        long *unmatched = nullptr);

}  // namespace vrsqcli

#endif  // VRSQCLI_DEMO_H
