// vrsqcli serve: the simulated platform as a command of its own.
#ifndef VRSQCLI_SERVE_H
#define VRSQCLI_SERVE_H

#include "simulator.h"

namespace vrsqcli {

// Serves `config`'s request queue until SIGINT or SIGTERM, until the
// simulator stops by itself (max_requests taken and answered, or its
// connection gone), or until a strict replay meets a request that matches
// nothing. The simulator is started before the line that says it serves;
// on the embedded transport a line says that only this process can reach
// it. 0 after a clean stop, 1 when the simulator cannot start or a strict
// replay stopped.
int RunServe(const simulator::SimConfig &config);

}  // namespace vrsqcli

#endif  // VRSQCLI_SERVE_H
