// A listening TCP socket on a free loopback port, for the tests' stand-in
// peers (a slow link, a server that falls silent).
#ifndef DQMXAPI_LOOPBACK_LISTENER_H
#define DQMXAPI_LOOPBACK_LISTENER_H

namespace dqmx_test {

// The listening socket, its port in *port; -1 when there is none.
int ListenOnLoopback(int *port);

}  // namespace dqmx_test

#endif  // DQMXAPI_LOOPBACK_LISTENER_H
