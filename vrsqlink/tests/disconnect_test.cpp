/*
 * Checks that DisconnectQueues closes what a handle holds, once, and marks it closed. The fixture
 * connects to the embedded queue manager, fills a ConnectionHandle and then clears the call log,
 * so the tests count disconnects alone. Scripted failures show that an error is printed to
 * standard output and does not stop the rest of the work.
 */
#include <gtest/gtest.h>

#include <string>

#include "connection_handle.h"
#include "dqmxapi.h"
#include "dqmxapi_testing.h"

namespace vrsq {
namespace {

using dqmx_testing::Op;

class DisconnectQueues : public ::testing::Test {
  protected:
    void SetUp() override {
        dqmx_testing::ResetQueueManagers();
        dqmx_testing::Reset();
        dqmx_testing::SetCallLogging(true);  // these tests read the call log
    }

    int32_t Connect() {
        int32_t conn = -1, completion = -1, reason = -1;
        DQMX_Connx("127.0.0.1", 1414, "user", "secret", &conn, &completion, &reason);
        EXPECT_EQ(completion, DQMX_CC_OK);
        return conn;
    }

    // A handle holding one or two connections, as queue connection leaves it.
    void Connected(ConnectionHandle &h, int mode) {
        h.ConnectionMode = mode;
        h.RequestConn = Connect();
        // In mode 1 both fields hold the same connection id, which must be disconnected only once.
        // The queue numbers set next belong to no opened queue; they just have to differ from -1,
        // the closed value.
        h.AnswerConn = mode == 1 ? h.RequestConn : Connect();
        h.RequestQueue = 11;
        h.AnswerQueue = 12;
        dqmx_testing::Reset();
    }

    static void ExpectAllClosed(const ConnectionHandle &h) {
        EXPECT_EQ(h.RequestConn, -1);
        EXPECT_EQ(h.RequestQueue, -1);
        EXPECT_EQ(h.AnswerConn, -1);
        EXPECT_EQ(h.AnswerQueue, -1);
    }
};

TEST_F(DisconnectQueues, OneOrTwoDisconnectionsByConnectionMode) {
    for (int mode : {1, 2}) {
        ConnectionHandle h;
        Connected(h, mode);
        int32_t request = h.RequestConn, answer = h.AnswerConn;
        EXPECT_EQ(h.DisconnectQueues(), 0);
        auto calls = dqmx_testing::Calls(Op::Disconn);
        ASSERT_EQ(calls.size(), mode == 1 ? 1u : 2u) << "mode " << mode;
        EXPECT_EQ(calls[0].conn, request);
        if (mode == 2) {
            EXPECT_EQ(calls[1].conn, answer);
        }
        ExpectAllClosed(h);

        // Every id is -1 by now, so a repeated call, such as the destructor's after an explicit
        // disconnect, finds nothing to close.
        EXPECT_EQ(h.DisconnectQueues(), 0);
        EXPECT_EQ(dqmx_testing::Calls(Op::Disconn).size(), calls.size())
            << "a second run does nothing";
        dqmx_testing::Reset();
    }
}

TEST_F(DisconnectQueues, DestructorDisconnects) {
    {
        // The inner block ends the handle's life before the log is read.
        ConnectionHandle h;
        Connected(h, 2);
    }
    EXPECT_EQ(dqmx_testing::Calls(Op::Disconn).size(), 2u);
}

// A failed disconnect does not show in the return value, which stays 0. The ids are set to -1 all
// the same, so the failed connection is not tried again.
TEST_F(DisconnectQueues, FailureWritesTheLineAndGoesOn) {
    ConnectionHandle h;
    Connected(h, 2);
    dqmx_testing::FailCall(Op::Disconn, 1, 35);
    testing::internal::CaptureStdout();
    EXPECT_EQ(h.DisconnectQueues(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "The Client disconnect the connection error[35].\n");
    EXPECT_EQ(dqmx_testing::Calls(Op::Disconn).size(), 2u) << "the answer connection still closed";
    ExpectAllClosed(h);
}

TEST_F(DisconnectQueues, EachFailureHasItsOwnLine) {
    ConnectionHandle h;
    Connected(h, 2);
    dqmx_testing::FailCall(Op::Disconn, 1, 7);
    // Reason 0 still gets its line, so a failure is not recognised by a nonzero reason.
    dqmx_testing::FailCall(Op::Disconn, 2, 0);
    testing::internal::CaptureStdout();
    h.DisconnectQueues();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The Client disconnect the connection error[7].\n"
              "The Client disconnect the connection error[0].\n");
    ExpectAllClosed(h);
}

TEST_F(DisconnectQueues, NothingToCloseMakesNoCall) {
    ConnectionHandle h;
    EXPECT_EQ(h.DisconnectQueues(), 0);
    EXPECT_TRUE(dqmx_testing::Calls().empty());
}

}  // namespace
}  // namespace vrsq
