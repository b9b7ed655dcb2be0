/*
 * Follows the path from a server or group name to an open pair of queues. CountMatches and
 * CountOrLoad find candidate slots, ChooseServer picks one and records it in CurrentServer, and
 * ConnectServer opens connections and queues for a given slot. SelectAndConnect covers the whole
 * path and turns to another candidate when one fails. The handle carries the table, the chosen
 * index and the four connection fields from step to step, and the simulated queue manager's call
 * log shows what was attempted.
 */
#include "server_select.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "platform_calls.h"
#include "server_config.h"
#include "test_directory.h"
#include "vrsqcrypt.h"

namespace vrsq {
namespace {

using dqmx_testing::Op;

// Fills a slot directly, so that a test needs no configuration files.
void SetSlot(ConnectionHandle &h, int i, const char *name, const char *group,
             const char *ip = "127.0.0.1", int port = 14150) {
    ServerEntry &e = h.Servers[i];
    CopyTextField(e.ServerName, name);
    CopyTextField(e.GroupName, group);
    CopyTextField(e.QMgrIp, ip);
    e.QMgrPort = port;
    CopyTextField(e.RequestQName, "REQ");
    CopyTextField(e.AnswerQName, "ANS");
}

void ExpectDisconnected(const ConnectionHandle &h) {
    EXPECT_EQ(h.RequestConn, -1);
    EXPECT_EQ(h.RequestQueue, -1);
    EXPECT_EQ(h.AnswerConn, -1);
    EXPECT_EQ(h.AnswerQueue, -1);
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 0);
}

class ServerSelect : public ::testing::Test {
  protected:
    void SetUp() override {
        // The encrypted password text that KeepsOnlyTheEncryptedPassword expects depends on the
        // key, so a value from the surrounding environment must not carry over.
        vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
        dqmx_testing::ResetQueueManagers();
        dqmx_testing::Reset();
        dqmx_testing::SetCallLogging(true);  // these tests read the call log
    }
    // Also runs when a test has connected nothing or disconnected already, so DisconnectQueues
    // must accept a handle whose connection fields are all -1.
    void TearDown() override { h.DisconnectQueues(); }
    ConnectionHandle h;
};

TEST_F(ServerSelect, GroupMatchesHideNameMatches) {
    SetSlot(h, 3, "S3", "ALPHA");
    SetSlot(h, 5, "ALPHA", "");
    SetSlot(h, 9, "S9", "alpha");
    // Slots 3 and 9 match by group, so slot 5, whose server name is ALPHA, is left out. "s9"
    // matches no group and is therefore looked up as a server name.
    EXPECT_EQ(CountMatches(h, "alpha"), 2);
    EXPECT_EQ(CountMatches(h, "s9"), 1);
    EXPECT_EQ(CountMatches(h, "S4"), 0);
    EXPECT_EQ(CountMatches(h, nullptr), 0);
    std::set<int> chosen;
    // If the choice is even, 200 draws make it practically certain that both candidates turn up;
    // the set would also reveal slot 5 being chosen.
    for (int i = 0; i < 200; ++i) {
        int index = ChooseServer(h, "Alpha");
        EXPECT_EQ(h.CurrentServer, index);
        chosen.insert(index);
    }
    EXPECT_EQ(chosen, (std::set<int>{3, 9}));
    EXPECT_EQ(ChooseServer(h, "S9"), 9);
}

TEST_F(ServerSelect, LoadsFromTheFileWhenNothingMatches) {
    // The streams close when the lambda returns, so the copies are written out before the loader
    // reads them.
    auto copy = [](const char *fixture, const char *to) {
        std::ifstream in(std::string(VRSQ_CONFIG_FIXTURES) + "/" + fixture, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
    };
    copy("worked_VRSQCli.ini", kServerFile);
    copy("worked_dqmxapi.ini", kQMgrFile);
    SetSlot(h, 0, "OTHER", "");
    EXPECT_EQ(CountOrLoad(h, "ALPHA"), 2);
    EXPECT_STREQ(h.Servers[1].ServerName, "ALPHA02");
    EXPECT_EQ(CountOrLoad(h, "ALPHA"), 2);  // found in the table now

    // An unknown name triggers a load too, which clears the ALPHA entries; with no candidate left,
    // the call ends with -1 before reaching the queue manager.
    EXPECT_EQ(SelectAndConnect(h, "NOWHERE", "u", "p"), -1);
    for (const ServerEntry &e : h.Servers)
        EXPECT_EQ(e.ServerName[0], '\0');
    EXPECT_EQ(ChooseServer(h, "NOWHERE"), -1);
    EXPECT_TRUE(dqmx_testing::Calls().empty());
}

TEST_F(ServerSelect, TwoConnectionsWithTheCallersPassword) {
    std::string password(40, 'p');
    SetSlot(h, 0, "S0", "", "10.9.8.7", 1414);
    CopyTextField(h.Servers[0].RequestQName, "REQUEST.QUEUE.NAME.OF.32.CHARS.X");
    ASSERT_EQ(SelectAndConnect(h, "s0", "a-user-name-longer-than-32-characters", password.c_str()),
              0);
    auto connx = dqmx_testing::Calls(Op::Connx);
    ASSERT_EQ(connx.size(), 2u);
    for (const auto &c : connx) {
        EXPECT_EQ(c.address, "10.9.8.7");
        EXPECT_EQ(c.port, 1414);
        // The user name is cut to its first 32 characters, while the 40-character password goes
        // out whole.
        EXPECT_EQ(c.user, "a-user-name-longer-than-32-chara");
        EXPECT_EQ(c.password, password);  // whole and unencrypted
    }
    EXPECT_EQ(h.RequestConn, connx[0].conn);
    EXPECT_EQ(h.AnswerConn, connx[1].conn);
    EXPECT_NE(h.RequestConn, h.AnswerConn);

    auto open = dqmx_testing::Calls(Op::Open);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].conn, h.RequestConn);
    EXPECT_EQ(open[0].options, 135);
    EXPECT_EQ(open[0].queue, "REQUEST.QUEUE.NAME.OF.32.CHARS.X");
    EXPECT_EQ(open[1].conn, h.AnswerConn);
    EXPECT_EQ(open[1].queue, "ANS");
    const auto &od = open[0].record;
    ASSERT_EQ(od.size(), 84u);
    EXPECT_EQ(std::string(od.begin(), od.begin() + 8), std::string("OD     \0", 8));
    // The 32 characters fill bytes 16 to 47 completely, leaving no terminator among them; the
    // checks below make sure that the name does not run on into later bytes.
    EXPECT_EQ(std::string(od.begin() + 16, od.begin() + 48), "REQUEST.QUEUE.NAME.OF.32.CHARS.X");
    EXPECT_EQ(od[48], 1);
    for (int i = 52; i < 84; ++i)
        EXPECT_EQ(od[i], 0) << i;
    EXPECT_EQ(h.RequestQueue, open[0].object);
    EXPECT_EQ(h.AnswerQueue, open[1].object);
}

TEST_F(ServerSelect, KeepsOnlyTheEncryptedPassword) {
    SetSlot(h, 0, "S0", "");
    ASSERT_EQ(SelectAndConnect(h, "S0", "alice", "secret"), 0);
    EXPECT_STREQ(h.User, "alice");
    EXPECT_STREQ(h.Password, "39273B407EDF57C8F38CE0B49667729A");
}

TEST_F(ServerSelect, SharedConnectionInModeOne) {
    SetSlot(h, 0, "S0", "");
    h.ConnectionMode = 1;
    ASSERT_EQ(SelectAndConnect(h, "S0", "u", "p"), 0);
    EXPECT_EQ(dqmx_testing::Calls(Op::Connx).size(), 1u);
    EXPECT_EQ(h.AnswerConn, h.RequestConn);
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 1);

    h.DisconnectQueues();
    dqmx_testing::Reset();
    // Both queues share one connection in this mode, so when the second open fails it must be
    // closed once, not once per direction.
    dqmx_testing::FailCall(Op::Open, 2, 2085);
    EXPECT_EQ(ConnectServer(h, 0, "u", "p"), 2085);
    EXPECT_EQ(dqmx_testing::Calls(Op::Disconn).size(), 1u);
    ExpectDisconnected(h);
}

TEST_F(ServerSelect, EveryFailurePointCleansUp) {
    // The disconnection counts show the order of work: both connections are made before a queue is
    // opened, so a failed second connection leaves one to close and a failed open leaves two. A
    // failure with reason 0 comes back as 9999, since 0 would read as success.
    struct {
        Op op;
        int nth;
        int32_t reason;
        int want;
        size_t disconnections;
    } cases[] = {
        {Op::Connx, 1, 2059, 2059, 0}, {Op::Connx, 1, 0, 9999, 0},   {Op::Connx, 2, 2538, 2538, 1},
        {Op::Connx, 2, 0, 9999, 1},    {Op::Open, 1, 2085, 2085, 2}, {Op::Open, 1, 0, 9999, 2},
        {Op::Open, 2, 2085, 2085, 2},  {Op::Open, 2, 0, 9999, 2},
    };
    SetSlot(h, 0, "S0", "");
    for (auto c : cases) {
        SCOPED_TRACE(std::string(dqmx_testing::OpName(c.op)) + " #" + std::to_string(c.nth) +
                     " reason " + std::to_string(c.reason));
        dqmx_testing::Reset();
        dqmx_testing::FailCall(c.op, c.nth, c.reason);
        EXPECT_EQ(SelectAndConnect(h, "S0", "u", "p"), c.want);
        EXPECT_EQ(dqmx_testing::Calls(Op::Disconn).size(), c.disconnections);
        ExpectDisconnected(h);
    }
}

TEST_F(ServerSelect, TriesTheOtherCandidateOnce) {
    SetSlot(h, 0, "S0", "G", "10.0.0.1");
    SetSlot(h, 1, "S1", "G", "10.0.0.2");
    // Which slot comes first varies, so the test compares addresses instead of slot numbers. The
    // three connection calls are the failed one and the two made to the other server.
    dqmx_testing::FailCall(Op::Connx, 1, 2059);
    ASSERT_EQ(SelectAndConnect(h, "G", "u", "p"), 0);
    auto connx = dqmx_testing::Calls(Op::Connx);
    ASSERT_EQ(connx.size(), 3u);
    EXPECT_NE(connx[0].address, connx[1].address);
    EXPECT_EQ(connx[1].address, connx[2].address);
    EXPECT_EQ(connx[1].address, h.Servers[h.CurrentServer].QMgrIp);
    h.DisconnectQueues();

    // Both fail: each is tried once and the second one's code comes back.
    dqmx_testing::Reset();
    dqmx_testing::FailCall(Op::Connx, 1, 2059);
    dqmx_testing::FailCall(Op::Connx, 2, 2538);
    EXPECT_EQ(SelectAndConnect(h, "G", "u", "p"), 2538);
    connx = dqmx_testing::Calls(Op::Connx);
    ASSERT_EQ(connx.size(), 2u);
    EXPECT_NE(connx[0].address, connx[1].address);
    EXPECT_EQ(connx[1].address, h.Servers[h.CurrentServer].QMgrIp);  // the last slot chosen
    ExpectDisconnected(h);
}

TEST_F(ServerSelect, IndexOutsideTheTable) {
    // Slots run from 0 to 15, so 16 is the first index past the end.
    EXPECT_EQ(ConnectServer(h, 16, "u", "p"), -2);
    EXPECT_EQ(ConnectServer(h, -1, "u", "p"), -2);
    EXPECT_TRUE(dqmx_testing::Calls().empty());
}

}  // namespace
}  // namespace vrsq
