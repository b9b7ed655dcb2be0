// vrsqcli demo: a whole session in this one process, the embedded queue
// manager and the simulated platform included, printed step by step.
#ifndef VRSQCLI_DEMO_H
#define VRSQCLI_DEMO_H

#include <ostream>

namespace vrsqcli {

struct DemoConfig {
    int port = 1414;         // of the embedded queue manager at 127.0.0.1
    int body_bytes = 37000;  // the ECHO request's body: ten fragments
    bool trace = false;      // turn on the handle's trace file once connected
};

// Starts the simulated platform, connects and logs in with VRSQ_Connect,
// sends an ECHO request whose body takes several fragments, receives its
// answer of several packets with VRSQ_Recv, checks it, logs out and
// disconnects. Each step is printed with its time, the fragments that went
// over the queues (number, flags, sizes, checksum verdict) and the packets.
// 0 when every step succeeded, 1 otherwise (the reason on `err`).
int RunDemo(const DemoConfig &config, std::ostream &out, std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_DEMO_H
