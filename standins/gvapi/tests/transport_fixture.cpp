/*
 * Gives each test either the in-process transport or a nats-server and host of its own, as the
 * test's parameter says. SetUp makes the choice through environment variables, which stay set for
 * the sessions that Start opens. TearDown stops the host, drops the server and unsets the
 * variables, so the next test begins without them.
 */
#include "transport_fixture.h"

#include <cstdlib>

#include "gvapi_testing.h"
#include "platform_calls.h"
#if GVAPI_HAS_NATS
#include "nats_test_server.h"
#endif

namespace gvapi_test {

std::string TransportName(const ::testing::TestParamInfo<Transport> &info) {
    return info.param == Transport::kInProcess ? "InProcess" : "OverBroker";
}

struct TransportTest::Broker {
#if GVAPI_HAS_NATS
    dqmx_test::NatsTestServer server;
#endif
    gvapi_host *host = nullptr;
};

void TransportTest::SetUp() {
    gvapi_testing_reset();
    gvapi_testing_set_call_log(1);
    if (GetParam() == Transport::kInProcess) {
        vrsq_test::SetEnv("GVAPI_TRANSPORT", nullptr);
        return;
    }
#if GVAPI_HAS_NATS
    if (dqmx_test::NatsServerProgram().empty()) {
        GTEST_SKIP() << "nats-server is not installed (scripts/install-deps.sh installs it)";
    }
    broker_ = std::make_shared<Broker>();
    std::string why;
    ASSERT_TRUE(broker_->server.Start(&why)) << why;
    vrsq_test::SetEnv("GVAPI_TRANSPORT", "nats");
    vrsq_test::SetEnv("GVAPI_NATS_PORT", std::to_string(broker_->server.port()).c_str());
    ASSERT_EQ(gvapi_host_start("127.0.0.1", 0, &broker_->host), 0);
#else
    GTEST_SKIP() << "built without the broker transport";
#endif
}

void TransportTest::TearDown() {
    // Null after an in-process test or a skip in SetUp: gtest runs TearDown in both cases.
    if (broker_ != nullptr) {
        // The host is stopped while its server still exists; the reset then destroys the server.
        EXPECT_EQ(gvapi_host_stop(broker_->host), 0);
        broker_.reset();
    }
    vrsq_test::SetEnv("GVAPI_TRANSPORT", nullptr);
    vrsq_test::SetEnv("GVAPI_NATS_PORT", nullptr);
}

void *TransportTest::Start(const void *table) {
    intptr_t s = gvapi_tpinit(1, 2, table);
    EXPECT_GT(s, 0);
    return reinterpret_cast<void *>(s);
}

}  // namespace gvapi_test
