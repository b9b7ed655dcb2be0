// What the benchmarks against a nats-server share: the server each run
// starts for itself, a connection that sends at once, the echo responder
// that gives a core round trip as the limit, and a raw JetStream stream for
// libnats used directly.
#ifndef BENCH_NATS_BENCH_H
#define BENCH_NATS_BENCH_H

#include <nats/nats.h>

#include <cstdint>
#include <string>

namespace bench {

// Starts a nats-server on a free loopback port, runs the benchmarks
// the command line names against it, and stops it. The exit status; `name`
// begins the complaint when the server does not start.
int RunBenchmarksWithNatsServer(const char *name, int argc, char **argv);

// The running server's port, and this program's path (argv[0]) for the
// processes of its own it starts; set by RunBenchmarksWithNatsServer.
int NatsPort();
const std::string &SelfPath();

// A connection to the server at `port` on loopback that sends each message
// at once rather than through the client library's flusher, so that the
// limit is the broker's round trip; nullptr when it cannot connect.
natsConnection *ConnectAsap(int port);

// `PROGRAM --echo PORT`: answers every core request on "bench.echo" with
// its own bytes, in a process of its own, until the connection ends.
int RunEchoResponder(int port);
// A core request of `bytes` to the echo responder; true when the answer
// came within `timeout_ms`.
bool EchoRequest(natsConnection *nc, const std::string &bytes, int64_t timeout_ms);

// Makes the file-stored stream `name` over the one subject `subject`
// afresh: whatever it held before is deleted with it.
void AddRawStream(jsCtx *js, const char *name, const char *subject);

}  // namespace bench

#endif  // BENCH_NATS_BENCH_H
