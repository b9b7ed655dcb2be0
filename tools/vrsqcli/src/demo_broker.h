// vrsqcli demo --broker: the demo's session, with the simulated platform in
// a process of its own and the two meeting only through a NATS JetStream
// broker that the demo starts for itself.
#ifndef VRSQCLI_DEMO_BROKER_H
#define VRSQCLI_DEMO_BROKER_H

#include <ostream>

#include "demo.h"

namespace vrsqcli {

// Starts nats-server ($NATS_SERVER, else on PATH or in /usr/sbin) with
// JetStream on a free 127.0.0.1 port and its store in a temporary
// directory, then vrsq-platform-sim (beside vrsqcli or where the build puts
// it; else "vrsqcli serve") with DQMX_TRANSPORT=nats, and runs the demo's
// session in this process over the broker (DQMX_TRANSPORT=nats is set here
// too). The children get only the environment they need: nats-server PATH
// and TMPDIR; the simulator VRSQCRYPT_KEY, the DQMX_NATS_* settings and TZ
// when they are set here, and DQMX_TRANSPORT=nats.
// Prints the same steps as the embedded demo and which process did what,
// then stops both programs and removes the store. `config.port` is not
// used: the broker's port is chosen free. 0 when every step succeeded, 1
// otherwise (the reason on `err`).
int RunBrokerDemo(const DemoConfig &config, std::ostream &out, std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_DEMO_BROKER_H
