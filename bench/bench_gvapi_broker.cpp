// A service call over the broker beside the broker's own round trip, in the
// same run against the same nats-server: gvapi_tpcall of 1 KiB to "ECHO"
// served by vrsq-platform-sim --services in another process, beside a core
// request-reply of 1 KiB with libnats directly to an echo responder in
// another process. Goal: ratio at most 1.5 (the call adds its framing, the
// session's message information and the host's bookkeeping to the same one
// round trip).
#include <nats/nats.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gvapi.h"
#include "nats_bench.h"
#include "nats_test_server.h"
#include "ratio.h"

namespace {

bool Echo(void *s, const std::string &request) {
    char *answer;
    long length;
    int files;
    return gvapi_tpcall("ECHO", request.data(), static_cast<long>(request.size()), &answer, &length,
                        &files, s) == 0 &&
           length == static_cast<long>(request.size());
}

void BM_Tpcall1KiBVsCoreRequest(benchmark::State &state) {
    std::string port = std::to_string(bench::NatsPort());
    dqmx_test::Child sim(
        {BENCH_PLATFORM_SIM, "--services", "--address", "127.0.0.1", "--port", port}, {},
        "/dev/null");
    dqmx_test::Child echo({bench::SelfPath(), "--echo", port}, {}, "/dev/null");
    ::setenv("GVAPI_TRANSPORT", "nats", 1);
    ::setenv("GVAPI_NATS_PORT", port.c_str(), 1);
    ::setenv("GVAPI_CALL_TIMEOUT", "5", 1);
    intptr_t started = gvapi_tpinit(0, 0, nullptr);
    if (started <= 0) {
        state.SkipWithError("no session over the broker");
        return;
    }
    void *s = reinterpret_cast<void *>(started);
    std::string bytes(1024, 'r');
    natsConnection *nc = bench::ConnectAsap(bench::NatsPort());
    // Both are ready once one request has come back from each.
    bool ready = false;
    for (int i = 0; i < 100 && !ready; i++)
        ready = Echo(s, bytes) && bench::EchoRequest(nc, bytes, 100);
    bool ok = ready;
    bench::CompareWithLimit(
        state, 200, 1.5, [&] { ok = ok && Echo(s, bytes); },
        [&] { bench::EchoRequest(nc, bytes, 5000); });
    if (!ok)
        state.SkipWithError("a call failed");
    gvapi_tpterm(s);
    natsConnection_Destroy(nc);
    sim.Terminate();
    sim.Wait(10);
}
BENCHMARK(BM_Tpcall1KiBVsCoreRequest)->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--echo") == 0)
        return bench::RunEchoResponder(std::atoi(argv[2]));
    return bench::RunBenchmarksWithNatsServer("bench_gvapi_broker", argc, argv);
}
