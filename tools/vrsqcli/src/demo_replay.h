// vrsqcli demo --replay: record and replay in one run. A session against the
// simulated platform with the client's trace on, then the simulated platform
// replaced by one that replays that trace, the same session again, and the
// packets the application got in the two runs compared.
#ifndef VRSQCLI_DEMO_REPLAY_H
#define VRSQCLI_DEMO_REPLAY_H

#include <ostream>

#include "demo.h"

namespace vrsqcli {

// Runs the two sessions in this process, the trace file in the current
// directory (begun afresh), printing each step as the demo does. 0 when
// both sessions succeeded, every request matched a recorded one and the
// application got the same bytes both times; 1 otherwise (the reason on
// `err`).
int RunReplayDemo(const DemoConfig &config, std::ostream &out, std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_DEMO_REPLAY_H
