/*
 * Runs a benchmark program against a nats-server that lives as long as the run, and supplies the
 * plain libnats pieces its benchmarks compare with. RunBenchmarksWithNatsServer stores the program
 * path and the port in two globals before any benchmark starts; NatsPort and SelfPath hand them
 * out and mean nothing earlier. The echo responder and EchoRequest meet on the subject
 * "bench.echo", each on a connection such as ConnectAsap makes.
 */
#include "nats_bench.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include "nats_test_server.h"

namespace bench {

namespace {

int g_port = 0;
std::string g_self;

}  // namespace

int RunBenchmarksWithNatsServer(const char *name, int argc, char **argv) {
    g_self = argv[0];
    dqmx_test::NatsTestServer server;
    std::string why;
    if (!server.Start(&why)) {
        std::fprintf(stderr, "%s: %s\n", name, why.c_str());
        return 1;
    }
    g_port = server.port();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

int NatsPort() {
    return g_port;
}

const std::string &SelfPath() {
    return g_self;
}

natsConnection *ConnectAsap(int port) {
    natsOptions *opts = nullptr;
    natsConnection *nc = nullptr;
    std::string url = "nats://127.0.0.1:" + std::to_string(port);
    natsOptions_Create(&opts);
    natsOptions_SetURL(opts, url.c_str());
    natsOptions_SetSendAsap(opts, true);
    natsConnection_Connect(&nc, opts);
    // The connection keeps its own copy of the options, so they can go whether or not connecting
    // worked.
    natsOptions_Destroy(opts);
    return nc;
}

int RunEchoResponder(int port) {
    natsConnection *nc = ConnectAsap(port);
    if (nc == nullptr)
        return 1;
    natsSubscription *sub = nullptr;
    natsConnection_SubscribeSync(&sub, nc, "bench.echo");
    for (;;) {
        natsMsg *m = nullptr;
        natsStatus s = natsSubscription_NextMsg(&m, sub, 60000);
        // A quiet minute just means no requests came; any other failure ends the loop.
        if (s == NATS_TIMEOUT)
            continue;
        if (s != NATS_OK)
            return 0;
        natsConnection_Publish(nc, natsMsg_GetReply(m), natsMsg_GetData(m),
                               natsMsg_GetDataLength(m));
        natsMsg_Destroy(m);
    }
}

bool EchoRequest(natsConnection *nc, const std::string &bytes, int64_t timeout_ms) {
    natsMsg *reply = nullptr;
    if (natsConnection_Request(&reply, nc, "bench.echo", bytes.data(), int(bytes.size()),
                               timeout_ms) != NATS_OK)
        return false;
    natsMsg_Destroy(reply);
    return true;
}

void AddRawStream(jsCtx *js, const char *name, const char *subject) {
    jsStreamConfig cfg;
    jsStreamConfig_Init(&cfg);
    const char *subjects[1] = {subject};
    cfg.Name = name;
    cfg.Subjects = subjects;
    cfg.SubjectsLen = 1;
    cfg.Storage = js_FileStorage;
    // The result is ignored because the stream may not exist yet.
    js_DeleteStream(js, name, nullptr, nullptr);
    js_AddStream(nullptr, js, &cfg, nullptr, nullptr);
}

}  // namespace bench
