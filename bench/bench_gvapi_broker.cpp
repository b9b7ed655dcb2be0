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
#include "nats_test_server.h"
#include "ratio.h"

namespace {

dqmx_test::NatsTestServer *g_server = nullptr;
std::string g_self;

natsConnection *ConnectAsap(int port) {
    natsOptions *opts = nullptr;
    natsConnection *nc = nullptr;
    std::string url = "nats://127.0.0.1:" + std::to_string(port);
    natsOptions_Create(&opts);
    natsOptions_SetURL(opts, url.c_str());
    natsOptions_SetSendAsap(opts, true);
    natsConnection_Connect(&nc, opts);
    natsOptions_Destroy(opts);
    return nc;
}

// `bench_gvapi_broker --echo PORT`: answers every core request on
// "bench.echo" with its own bytes, in a process of its own.
int RunEchoResponder(int port) {
    natsConnection *nc = ConnectAsap(port);
    if (nc == nullptr)
        return 1;
    natsSubscription *sub = nullptr;
    natsConnection_SubscribeSync(&sub, nc, "bench.echo");
    for (;;) {
        natsMsg *m = nullptr;
        natsStatus s = natsSubscription_NextMsg(&m, sub, 60000);
        if (s == NATS_TIMEOUT)
            continue;
        if (s != NATS_OK)
            return 0;
        natsConnection_Publish(nc, natsMsg_GetReply(m), natsMsg_GetData(m),
                               natsMsg_GetDataLength(m));
        natsMsg_Destroy(m);
    }
}

bool Echo(void *s, const std::string &request) {
    char *answer;
    long length;
    int files;
    return gvapi_tpcall("ECHO", request.data(), static_cast<long>(request.size()), &answer, &length,
                        &files, s) == 0 &&
           length == static_cast<long>(request.size());
}

void BM_Tpcall1KiBVsCoreRequest(benchmark::State &state) {
    std::string port = std::to_string(g_server->port());
    dqmx_test::Child sim(
        {BENCH_PLATFORM_SIM, "--services", "--address", "127.0.0.1", "--port", port}, {},
        "/dev/null");
    dqmx_test::Child echo({g_self, "--echo", port}, {}, "/dev/null");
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
    natsConnection *nc = ConnectAsap(g_server->port());
    // Both are ready once one request has come back from each.
    bool ready = false;
    for (int i = 0; i < 100 && !ready; i++) {
        natsMsg *reply = nullptr;
        ready = Echo(s, bytes) && natsConnection_Request(&reply, nc, "bench.echo", bytes.data(),
                                                         int(bytes.size()), 100) == NATS_OK;
        natsMsg_Destroy(reply);
    }
    bool ok = ready;
    bench::CompareWithLimit(
        state, 200, 1.5, [&] { ok = ok && Echo(s, bytes); },
        [&] {
            natsMsg *reply = nullptr;
            if (natsConnection_Request(&reply, nc, "bench.echo", bytes.data(), int(bytes.size()),
                                       5000) == NATS_OK)
                natsMsg_Destroy(reply);
        });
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
        return RunEchoResponder(std::atoi(argv[2]));
    g_self = argv[0];
    dqmx_test::NatsTestServer server;
    std::string why;
    if (!server.Start(&why)) {
        std::fprintf(stderr, "bench_gvapi_broker: %s\n", why.c_str());
        return 1;
    }
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
