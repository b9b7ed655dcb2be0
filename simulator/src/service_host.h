// vrsq-platform-sim --services: the transaction middleware's services served
// over the broker the simulator's --address and --port name, beside its
// queue requests.
#ifndef VRSQSIM_SERVICE_HOST_H
#define VRSQSIM_SERVICE_HOST_H

#include <string>

#include "gvapi.h"
#include "simulator.h"

namespace simulator {

// Starts a host of the middleware's built-in services (ECHO, ECHOFILE,
// FMLCOUNT, COUNTER) on the broker at config's address and port. Null, with
// the reason in `error`, when it cannot.
gvapi_host *StartServiceHost(const SimConfig &config, std::string *error);

}  // namespace simulator

#endif
