// VRSQLink_Connect and VRSQLink_DisConnect against the simulated platform.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "allocation_testing.h"
#include "dqmxapi_testing.h"
#include "platform_calls.h"
#include "server_entry.h"
#include "simulator_testing.h"
#include "test_directory.h"
#include "vrsqcrypt.h"
#include "vrsqlink.h"

namespace vrsq {
namespace {

using dqmx_testing::Op;

constexpr char kIp[] = "127.0.0.1";
constexpr int kPort = 14170;
char kRequest[] = "VRSQ.REQUEST";
char kAnswer[] = "VRSQ.ANSWER";

class ConnectTest : public InOwnDirectory {
  protected:
    // Each test starts with the key variable unset and with no queue managers, logged calls or
    // scripted allocation failures left from the test before.
    void SetUp() override {
        InOwnDirectory::SetUp();
        vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
        dqmx_testing::ResetQueueManagers();
        dqmx_testing::Reset();
        dqmx_testing::SetCallLogging(true);  // these tests read the call log
        ResetAllocationFailures();
    }
    void TearDown() override { sim.reset(); }
    void StartSim(const char *address = kIp) {
        ASSERT_TRUE(simulator::StartServing(&sim, address, kPort, kRequest));
        // Drops the calls logged while the simulator started, so a test looks at those made from
        // here on.
        dqmx_testing::Reset();
    }
    int Connect(void **h, const char *password = "demo-pass-12", const char *ip = kIp) {
        return VRSQLink_Connect(h, 77, const_cast<char *>(ip), kPort, const_cast<char *>("demo"),
                                const_cast<char *>(password), kRequest, kAnswer);
    }
    // The client's calls: the simulator connects as no user.
    static std::vector<dqmx_testing::Call> ClientConnx() {
        std::vector<dqmx_testing::Call> out;
        for (auto &c : dqmx_testing::Calls(Op::Connx)) {
            if (c.user == "demo")
                out.push_back(c);
        }
        return out;
    }
    // Keeps only what went to the request queue, so the simulator's answers are not counted as
    // requests.
    static std::vector<dqmx_testing::Call> RequestsPut() {
        std::vector<dqmx_testing::Call> out;
        for (auto &c : dqmx_testing::Calls(Op::Put)) {
            if (c.queue == kRequest)
                out.push_back(c);
        }
        return out;
    }
    simulator::SimulatorHandle sim;
};

TEST_F(ConnectTest, GoodLoginThenLogout) {
    StartSim();
    void *h = reinterpret_cast<void *>(1);
    ASSERT_EQ(Connect(&h), 0);
    ASSERT_NE(h, nullptr);

    struct {
        int code, want;
    } options[] = {{1, 20}, {2, 0}, {3, 3}, {4, 0}, {5, 0}, {6, 0}, {8, 2}, {9, 1}};
    for (auto o : options) {
        // No row of the table expects -1, so an output left unwritten fails.
        int32_t value = -1;
        int length = 4;
        EXPECT_EQ(VRSQLink_GetOption(h, o.code, &value, &length), 0);
        EXPECT_EQ(value, o.want) << "code " << o.code;
    }
    ServerEntry entry;
    int length = sizeof entry;
    ASSERT_EQ(VRSQLink_GetOption(h, VRSQLINK_OPT_CURRENT_SERVER, &entry, &length), 0);
    EXPECT_STREQ(entry.ServerName, "__VRSQLINK_SERVERNAME_00__");
    EXPECT_EQ(int32_t{entry.ServerParam}, 77);
    EXPECT_STREQ(entry.QMgrIp, kIp);
    EXPECT_EQ(int32_t{entry.QMgrPort}, kPort);
    EXPECT_STREQ(entry.RequestQName, kRequest);
    EXPECT_STREQ(entry.AnswerQName, kAnswer);
    EXPECT_STREQ(entry.GroupName, "");

    auto connx = ClientConnx();
    ASSERT_EQ(connx.size(), 2u);
    for (auto &c : connx) {
        EXPECT_EQ(c.address, kIp);
        EXPECT_EQ(c.port, kPort);
        EXPECT_EQ(c.password, "demo-pass-12");
    }
    // Setting one connection afterwards changes nothing that was made.
    int32_t mode = 1;
    ASSERT_EQ(VRSQLink_SetOption(h, VRSQLINK_OPT_CONNECTION_MODE, &mode, 4), 0);
    // Back to 2 before the disconnect: both connections made by the connect must still be closed,
    // as the two Disconn calls counted below show.
    mode = 2;
    ASSERT_EQ(VRSQLink_SetOption(h, VRSQLINK_OPT_CONNECTION_MODE, &mode, 4), 0);

    EXPECT_EQ(VRSQLink_DisConnect(h), 0);
    // Login and logout are both requests of 126 bytes, told apart here by the third byte; the size
    // is asserted first so that reading that byte stays in range.
    auto puts = RequestsPut();
    ASSERT_EQ(puts.size(), 2u);
    for (auto &p : puts)
        ASSERT_EQ(p.data.size(), 126u);
    EXPECT_EQ(puts[0].data[2], '0');  // login
    EXPECT_EQ(puts[1].data[2], '1');  // logout
    EXPECT_EQ(simulator::RequestsServed(sim.get()), 2);
    EXPECT_EQ(dqmx_testing::Calls(Op::Disconn).size(), 2u);
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 1);  // the simulator's own
}

// Both connections are made before the login is answered, so a refusal has two to close. They are
// closed in the order they were made, and the one still counted at the end is the simulator's.
TEST_F(ConnectTest, RefusedLoginLeavesNothingOpen) {
    StartSim();
    // Starts as a non-null junk value, so a null afterwards shows that the failed connect wrote
    // it.
    void *h = reinterpret_cast<void *>(1);
    EXPECT_EQ(Connect(&h, "wrong-password"), simulator::kRetLoginRefused);
    EXPECT_EQ(h, nullptr);
    auto connx = ClientConnx();
    ASSERT_EQ(connx.size(), 2u);
    auto disconn = dqmx_testing::Calls(Op::Disconn);
    ASSERT_EQ(disconn.size(), 2u);
    EXPECT_EQ(disconn[0].conn, connx[0].conn);
    EXPECT_EQ(disconn[1].conn, connx[1].conn);
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 1);
}

// With no simulator running, the first get is the client's own and the connection count can fall
// to 0. A get that fails with reason 0 comes back as 9999, because 0 would tell the caller that it
// is connected. The single request put is the login: no logout follows when the login got no
// answer.
TEST_F(ConnectTest, LoginWithoutAnswer) {
    // No platform: the get for the login's answer fails.
    for (int32_t reason : {2033, 0}) {
        dqmx_testing::Reset();
        dqmx_testing::FailCall(Op::Get, 1, reason);
        void *h = reinterpret_cast<void *>(1);
        EXPECT_EQ(Connect(&h), reason == 0 ? 9999 : reason);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(RequestsPut().size(), 1u);
        EXPECT_EQ(dqmx_testing::ConnectionCount(), 0);
    }
}

TEST_F(ConnectTest, FailedConnectionReturnsItsReason) {
    StartSim();
    // The second connect fails after the first has succeeded, so the first has to be closed again
    // and no login may be put. The connection that remains is the simulator's.
    dqmx_testing::FailCall(Op::Connx, 2, 2059);
    void *h = reinterpret_cast<void *>(1);
    EXPECT_EQ(Connect(&h), 2059);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(RequestsPut().empty());
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 1);
}

TEST_F(ConnectTest, LongAddressCutTo32) {
    std::string address = "127.0.0.1.padding.to.forty.chars.long.";
    address.resize(40, 'x');
    // The simulator serves at the first 32 characters, "127.0.0.1.padding.to.forty.chars", so the
    // login is answered only if the connect cuts the 40-character address at the same place.
    StartSim(address.substr(0, 32).c_str());
    void *h = nullptr;
    ASSERT_EQ(Connect(&h, "demo-pass-12", address.c_str()), 0);
    ServerEntry entry;
    int length = sizeof entry;
    ASSERT_EQ(VRSQLink_GetOption(h, VRSQLINK_OPT_CURRENT_SERVER, &entry, &length), 0);
    EXPECT_EQ(std::string(entry.QMgrIp), address.substr(0, 32));
    EXPECT_EQ(VRSQLink_DisConnect(h), 0);
}

// Each null pointer is refused with -1 before any memory is taken or the queue manager is called,
// which the zero allocation count and the empty call log show. The handle is nulled even when a
// later argument is the bad one.
TEST_F(ConnectTest, NullArgumentsRefusedBeforeAllocation) {
    char ip[] = "127.0.0.1", user[] = "demo", pwd[] = "demo-pass-12";
    void *h = reinterpret_cast<void *>(1);
    EXPECT_EQ(VRSQLink_Connect(nullptr, 0, ip, kPort, user, pwd, kRequest, kAnswer), -1);
    EXPECT_EQ(VRSQLink_Connect(&h, 0, nullptr, kPort, user, pwd, kRequest, kAnswer), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(VRSQLink_Connect(&h, 0, ip, kPort, nullptr, pwd, kRequest, kAnswer), -1);
    EXPECT_EQ(VRSQLink_Connect(&h, 0, ip, kPort, user, nullptr, kRequest, kAnswer), -1);
    EXPECT_EQ(VRSQLink_Connect(&h, 0, ip, kPort, user, pwd, nullptr, kAnswer), -1);
    EXPECT_EQ(VRSQLink_Connect(&h, 0, ip, kPort, user, pwd, kRequest, nullptr), -1);
    EXPECT_EQ(AllocationCount(), 0);
    EXPECT_TRUE(dqmx_testing::Calls().empty());

    // A failed allocation returns -1 as well, so the code alone does not tell it from a null
    // argument; here too the queue manager is not called.
    FailAllocation(1);
    h = reinterpret_cast<void *>(1);
    EXPECT_EQ(VRSQLink_Connect(&h, 0, ip, kPort, user, pwd, kRequest, kAnswer), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(dqmx_testing::Calls().empty());

    EXPECT_EQ(VRSQLink_DisConnect(nullptr), 0);
}

}  // namespace
}  // namespace vrsq
