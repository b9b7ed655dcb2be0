// VRSQ_Recv against the simulated platform, and the exports that take no
// part in the messaging.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "block_allocation.h"
#include "dqmxapi_testing.h"
#include "ostrel.h"
#include "platform_calls.h"
#include "simulator_testing.h"
#include "vrsqcrypt.h"
#include "vrsqwire/msg_header.h"

namespace {

using dqmx_testing::Op;

constexpr char kIp[] = "127.0.0.1";
constexpr int kPort = 14180;
constexpr char kRequestQ[] = "OSTREL.REQUEST";
constexpr char kAnswerQ[] = "OSTREL.ANSWER";

std::string Request(const char *func, const std::string &body) {
    vrsqwire::MsgHeader header;
    memset(&header, 0, sizeof header);
    strcpy(header.FuncID, func);
    strcpy(header.UserID, "demo");
    header.BodyLen = static_cast<int32_t>(body.size());
    std::string m(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&m[0], header);
    return m + body;
}

int32_t LengthAt(const char *block) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(block[i]);
    return static_cast<int32_t>(v);
}

class OstrelRecv : public ::testing::Test {
  protected:
    void SetUp() override {
        vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
        dqmx_testing::ResetQueueManagers();
        dqmx_testing::Reset();
        dqmx_testing::SetCallLogging(true);  // these tests read the call log
        ostrel::FailBlockAllocation(0);
        ASSERT_TRUE(simulator::StartServing(&sim, kIp, kPort, kRequestQ));
        ASSERT_EQ(VRSQ_Connect(&h, 0, const_cast<char *>(kIp), kPort, const_cast<char *>("demo"),
                               const_cast<char *>("demo-pass-12"), const_cast<char *>(kRequestQ),
                               const_cast<char *>(kAnswerQ)),
                  0);
    }
    void TearDown() override {
        if (sim == nullptr) {
            int32_t timeout = 1;  // the logout finds no platform
            VRSQ_SetOption(h, 1, &timeout, 4);
        }
        EXPECT_EQ(VRSQ_DisConnect(h), 0);
        sim.reset();
    }
    void Send(const char *func, const std::string &body) {
        std::string m = Request(func, body);
        ASSERT_EQ(VRSQ_Send(h, &m[0], static_cast<int>(m.size()), msg_id), 0);
    }
    // Waits (bounded) until the whole answer is queued, then stops the
    // platform, so that only the client's calls count from here on.
    void AnswerQueuedThenStop(int fragments) {
        for (int i = 0; i < 500 && dqmx_testing::QueueDepth(kIp, kPort, kAnswerQ) < fragments;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(dqmx_testing::QueueDepth(kIp, kPort, kAnswerQ), fragments);
        sim.reset();
        dqmx_testing::Reset();
    }
    void *h = nullptr;
    simulator::SimulatorHandle sim;
    char msg_id[25] = {};
};

TEST_F(OstrelRecv, OnePacket) {
    Send("ECHO", std::string(500, 'e'));
    char *answer = nullptr;
    int length = 0;
    ASSERT_EQ(VRSQ_Recv(h, &answer, &length, msg_id), 0);
    ASSERT_EQ(length, 630);
    EXPECT_EQ(std::string(answer, 4), std::string("\x72\x02\x00\x00", 4));  // 626
    EXPECT_EQ(answer[4 + 20], '1');                                         // PacketFlag
    EXPECT_EQ(std::string(answer + 4 + 126, 500), std::string(500, 'e'));
    free(answer);
}

TEST_F(OstrelRecv, ThreePacketsInOrder) {
    // Ten fragments: 0 to 7 make the first packet, 8 (flag 2) and 9 (flag 3)
    // one each.
    Send("BYTES", "35722");
    char *answer = nullptr;
    int length = 0;
    ASSERT_EQ(VRSQ_Recv(h, &answer, &length, msg_id), 0);
    ASSERT_EQ(length, 31790 + 4084 + 226 + 12);
    const char *p = answer;
    std::string body;
    struct {
        int32_t length;
        char flag;
    } want[] = {{31790, '2'}, {4084, '2'}, {226, '3'}};
    for (auto w : want) {
        ASSERT_EQ(LengthAt(p), w.length);
        EXPECT_EQ(p[4 + 20], w.flag);
        body.append(p + 4 + 126, static_cast<size_t>(w.length - 126));
        p += 4 + w.length;
    }
    ASSERT_EQ(body.size(), 35722u);
    for (size_t i = 0; i < body.size(); ++i)
        ASSERT_EQ(body[i], 'A' + static_cast<char>(i % 26));
    free(answer);
}

TEST_F(OstrelRecv, SecondReceiveFailsAndTheFirstPacketIsFreed) {
    Send("BYTES", "35722");
    AnswerQueuedThenStop(10);
    dqmx_testing::FailCall(Op::Get, 9, 2033);  // the first get of the second packet
    char *answer = reinterpret_cast<char *>(0x1);
    int length = -7;
    EXPECT_EQ(VRSQ_Recv(h, &answer, &length, msg_id), -1);
    EXPECT_EQ(answer, reinterpret_cast<char *>(0x1));
    EXPECT_EQ(length, -7);
    EXPECT_EQ(dqmx_testing::Calls(Op::Get).size(), 9u);
}

TEST_F(OstrelRecv, BlockThatCannotGrow) {
    for (int nth : {1, 2}) {
        SCOPED_TRACE(nth);
        Send("BYTES", "35722");
        AnswerQueuedThenStop(10);
        ostrel::FailBlockAllocation(nth);
        char *answer = nullptr;
        int length = -7;
        EXPECT_EQ(VRSQ_Recv(h, &answer, &length, msg_id), -2);
        EXPECT_EQ(answer, nullptr);
        EXPECT_EQ(length, -7);
        // Take what is left of the answer off the queue for the next round.
        ostrel::FailBlockAllocation(0);
        while (dqmx_testing::QueueDepth(kIp, kPort, kAnswerQ) > 0) {
            ASSERT_EQ(VRSQ_Recv(h, &answer, &length, msg_id), 0);
            free(answer);
        }
        ASSERT_TRUE(simulator::StartServing(&sim, kIp, kPort, kRequestQ));
    }
}

// The setting bounds the block: an answer that would take more fails with
// -2 at the packet that crosses the bound, and its later packets stay
// queued; a setting that is no number in range leaves the default bound
// (far above these answers).
TEST_F(OstrelRecv, TheBlockIsBoundedByTheSetting) {
    const int kWhole = 31790 + 4084 + 226 + 12;  // three packets
    struct {
        const char *setting;
        int result;
        int rest;  // the block of the packets left queued, 0 for none
    } cases[] = {
        {"36112", 0, 0},
        {"36111", -2, 0},              // the third packet crosses it
        {"35000", -2, 226 + 4},        // the second
        {"1000", -2, kWhole - 31794},  // the first
        {"2147483647", 0, 0},
        {"junk", 0, 0},
        {"-5", 0, 0},
        {"2147483648", 0, 0},
        {nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
        Send("BYTES", "35722");
        vrsq_test::SetEnv(OSTREL_RECV_LIMIT_VARIABLE, c.setting);
        char *answer = nullptr;
        int length = -7;
        EXPECT_EQ(VRSQ_Recv(h, &answer, &length, msg_id), c.result);
        vrsq_test::SetEnv(OSTREL_RECV_LIMIT_VARIABLE, nullptr);
        if (c.result == 0) {
            EXPECT_EQ(length, kWhole);
            free(answer);
            continue;
        }
        EXPECT_EQ(answer, nullptr);
        EXPECT_EQ(length, -7);
        if (c.rest > 0) {
            ASSERT_EQ(VRSQ_Recv(h, &answer, &length, msg_id), 0);
            EXPECT_EQ(length, c.rest);
            free(answer);
        }
    }
}

TEST_F(OstrelRecv, NullOutArgumentsRefused) {
    dqmx_testing::Reset();
    char *answer = nullptr;
    int length = 0;
    EXPECT_EQ(VRSQ_Recv(h, nullptr, &length, msg_id), -1);
    EXPECT_EQ(VRSQ_Recv(h, &answer, nullptr, msg_id), -1);
    EXPECT_TRUE(dqmx_testing::Calls(Op::Get).empty());
}

TEST(Ostrel, ExportsWithoutMessaging) {
#ifndef _WIN32
    // On Windows fnOstrel shows a message box, which no test clicks; the
    // Windows build checks that Ostrel.dll imports USER32!MessageBoxA.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fnOstrel(), 42);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dll ok!: ok\n");
#endif
    EXPECT_EQ(nOstrel, 0);
    COstrel a, b;
    EXPECT_EQ(&(a = b), &a);
}

}  // namespace
