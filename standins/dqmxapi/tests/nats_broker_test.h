// A fixture for tests of the six operations over a broker: a nats-server of
// the test's own and DQMX_TRANSPORT=nats for the process.
#ifndef DQMXAPI_NATS_BROKER_TEST_H
#define DQMXAPI_NATS_BROKER_TEST_H

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "nats_test_server.h"

namespace dqmx_test {

class BrokerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (NatsServerProgram().empty())
            GTEST_SKIP() << "nats-server is not installed (scripts/install-deps.sh installs it)";
        ::setenv("DQMX_TRANSPORT", "nats", 1);
        // What an earlier test of the same process set is not this one's.
        for (const char *name : {"DQMX_NATS_STREAM", "DQMX_NATS_REPLICAS", "DQMX_NATS_STORAGE",
                                 "DQMX_NATS_CA", "DQMX_NATS_CERT", "DQMX_NATS_KEY",
                                 "DQMX_NATS_HOLD_SECONDS", "DQMX_NATS_ALLOW_PLAIN_PASSWORD"})
            ::unsetenv(name);
    }
    // Starts the test's server (`extra`: further nats-server arguments).
    NatsTestServer &StartServer(std::vector<std::string> extra = {}) {
        server = std::make_unique<NatsTestServer>(std::move(extra));
        std::string why;
        EXPECT_TRUE(server->Start(&why)) << why;
        return *server;
    }
    std::unique_ptr<NatsTestServer> server;
};

// A plain libnats client of a test's server beside the library under test:
// another client of the broker, storing, reading and removing as it likes.
struct RawClient {
    natsConnection *nc = nullptr;
    jsCtx *js = nullptr;

    // False when it could not connect (or reach JetStream).
    bool Connect(int port) {
        std::string url = "nats://127.0.0.1:" + std::to_string(port);
        return natsConnection_ConnectTo(&nc, url.c_str()) == NATS_OK &&
               natsConnection_JetStream(&js, nc, nullptr) == NATS_OK;
    }
    ~RawClient() {
        if (js != nullptr)
            jsCtx_Destroy(js);
        if (nc != nullptr)
            natsConnection_Destroy(nc);
    }
};

}  // namespace dqmx_test

#endif  // DQMXAPI_NATS_BROKER_TEST_H
