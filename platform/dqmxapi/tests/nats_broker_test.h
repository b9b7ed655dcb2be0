// A fixture for tests of the six operations over a broker: a nats-server of
// the test's own and DQMX_TRANSPORT=nats for the process.
#ifndef DQMXAPI_NATS_BROKER_TEST_H
#define DQMXAPI_NATS_BROKER_TEST_H

#include <gtest/gtest.h>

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

}  // namespace dqmx_test

#endif  // DQMXAPI_NATS_BROKER_TEST_H
