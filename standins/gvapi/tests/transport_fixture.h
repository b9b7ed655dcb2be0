// Runs a test on each transport: in process, and over a broker of the
// test's own (a nats-server on a free loopback port) with a host in this
// process serving the same table of services. Whatever a test shows holds
// on both.
#ifndef GVAPI_TRANSPORT_FIXTURE_H
#define GVAPI_TRANSPORT_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gvapi.h"

namespace gvapi_test {

enum class Transport { kInProcess, kNats };

std::string TransportName(const ::testing::TestParamInfo<Transport> &info);

class TransportTest : public ::testing::TestWithParam<Transport> {
  protected:
    // Resets the stand-in; over the broker starts the server and the host
    // (skipped where the build or the machine has no broker).
    void SetUp() override;
    void TearDown() override;
    // A new session on the test's transport.
    void *Start(const void *table = nullptr);

  private:
    struct Broker;
    std::shared_ptr<Broker> broker_;
};

#define GVAPI_BOTH_TRANSPORTS(fixture)                                                          \
    INSTANTIATE_TEST_SUITE_P(                                                                   \
        , fixture,                                                                              \
        ::testing::Values(::gvapi_test::Transport::kInProcess, ::gvapi_test::Transport::kNats), \
        ::gvapi_test::TransportName)

}  // namespace gvapi_test

#endif
