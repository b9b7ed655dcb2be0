/*
 * Runs whole exchanges between a handle and a simulated platform: login, requests with answers of
 * one or more packets, and logout. The tests put requests through Login, Logout, VRSQLink_Send or
 * Request; the simulator answers from its own thread, and the answer is fetched by message id.
 * Results are checked in three places: the returned values, the log of queue calls, and the trace
 * and log files. Both sides share the call log, so the helpers filter it by queue. Requests reuse
 * the handle's receive buffer, which several tests replace to reach its allocation paths.
 */
#include "request_exchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "allocation.h"
#include "allocation_testing.h"
#include "connected_handle.h"
#include "login_logout.h"
#include "simulator_testing.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/trace_name.h"

namespace vrsq {
namespace {

using dqmx_testing::Op;
using namespace testing_support;

// A handle connected to the embedded queue manager, with the simulated
// platform serving the request queue in a thread of its own.
class ExchangeTest : public ::testing::Test {
  protected:
    // The simulator serves before the handle connects, and the call log is reset last, so a test
    // sees only the calls that follow.
    void SetUp() override {
        StartClean();
        ASSERT_TRUE(simulator::StartServing(&sim, kQMgrIp, kQMgrPort, kRequestQ));
        ConnectHandle(h);
        h.Timeout = 10;
        dqmx_testing::Reset();
        dqmx_testing::SetCallLogging(true);  // these tests read the call log
    }
    // Lets go of the simulator before the members are destroyed; left to themselves they would go
    // in reverse order, the handle first.
    void TearDown() override { sim.reset(); }

    // A request as a caller builds it: FuncID and body behind a header.
    std::string Message(const char *func, const std::string &body) {
        vrsqwire::MsgHeader header;
        memset(&header, 0, sizeof header);
        strcpy(header.FuncID, func);
        strcpy(header.UserID, "demo");
        header.BodyLen = static_cast<int>(body.size());
        std::string m(126, ' ');
        vrsqwire::BuildHeader(&m[0], header);
        return m + body;
    }

    // The platform's answers are puts as well, so only those on the request queue are taken. Each
    // string is one message, header included.
    std::vector<std::string> PutsOf(Op op = Op::Put) {
        std::vector<std::string> out;
        for (const auto &c : dqmx_testing::Calls(op)) {
            if (c.queue == kRequestQ)
                out.emplace_back(c.data.begin(), c.data.end());
        }
        return out;
    }

    // The gets on the answer queue (the simulator polls the request queue).
    size_t AnswerGets() {
        size_t n = 0;
        for (const auto &c : dqmx_testing::Calls(Op::Get))
            n += c.queue == kAnswerQ;
        return n;
    }

    // The block keeps only a pointer to the body, which must outlive the request; string literals
    // do. Fields not set here, such as UserPwd and MsgId, start as zeros.
    RequestBlock Block(int32_t kind, const char *func, const char *body) {
        RequestBlock b;
        memset(&b, 0, sizeof b);
        b.ExchangeKind = kind;
        strcpy(b.FuncID, func);
        strcpy(b.UserID, "demo");
        b.Body = body;
        b.BodyLen = static_cast<int32_t>(strlen(body));
        b.Timeout = 10;
        return b;
    }

    simulator::SimulatorHandle sim;
    ConnectionHandle h;
};

TEST_F(ExchangeTest, LoginAndLogoutRequestsOnTheWire) {
    ASSERT_EQ(Login(h), 0);
    ASSERT_EQ(Logout(h), 0);
    std::vector<std::string> puts = PutsOf();
    ASSERT_EQ(puts.size(), 2u);
    for (size_t n = 0; n < 2; ++n) {
        const std::string &m = puts[n];
        ASSERT_EQ(m.size(), 126u);
        // The first 36 characters are the fixed fields. The third one is the MsgCode, 0 for login
        // and 1 for logout.
        EXPECT_EQ(m.substr(0, 36), std::string("01") + (n == 0 ? "0" : "1") + "0" + "0000000000" +
                                       "000000" + "1" + "00000" + "00000" + "00000");
        EXPECT_TRUE(std::regex_match(m.substr(36, 12), std::regex("[0-9A-F]{12}")));
        EXPECT_EQ(m.substr(48, 75), std::string("demo    ") + "BCF6E2D951A3" +
                                        std::string(26 + 8, ' ') + "00000" + "000000" +
                                        std::string(10, ' '));
    }
    // Counting stops at 123, where the three checksum digits start; these may differ because they
    // follow from the MsgCode.
    int differ = 0;
    for (int i = 0; i < 123; ++i)
        differ += puts[0][i] != puts[1][i];
    EXPECT_EQ(differ, 1) << "only MsgCode, besides the checksum";
}

TEST_F(ExchangeTest, LoginRefused) {
    CopyTextField(h.Password, "wrong-pass-1");
    EXPECT_EQ(Login(h), simulator::kRetLoginRefused);
    // The valid password is put back along with the unknown name, so this refusal comes from the
    // name. Both cases give the same code.
    CopyTextField(h.User, "nobody");
    CopyTextField(h.Password, kDemoEncrypted);
    EXPECT_EQ(Login(h), simulator::kRetLoginRefused);
}

TEST_F(ExchangeTest, SessionWithMultiPacketAnswerTraced) {
    h.TraceOn = 1;
    std::string trace_name_file = vrsqwire::TraceFileName(&h);
    const char *trace_name = trace_name_file.c_str();
    // Removes a trace left by an earlier run, as the tags below must come from this session alone.
    remove(trace_name);

    ASSERT_EQ(Login(h), 0);
    EXPECT_EQ(h.PacketCount, 1);
    std::string request = Message("BYTES", "40000");
    // Send fills in the id, and each Recv passes it back to pick out the answers to this request.
    char id[24];
    ASSERT_EQ(VRSQLink_Send(&h, &request[0], static_cast<int>(request.size()), id), 0);
    // 40000 bytes: 11 fragments flagged 0 (seven times), 2, 2, 2, 3: four packets.
    std::vector<char> buffer(40000);
    std::vector<int> lengths;
    std::string body;
    int over = 0;
    // The limit of ten calls ends the loop even if no packet is ever marked as the last.
    for (int calls = 0; calls < 10 && !over; ++calls) {
        int length = 0;
        ASSERT_EQ(VRSQLink_Recv(&h, buffer.data(), static_cast<int>(buffer.size()), &length, id),
                  0);
        lengths.push_back(length);
        body.append(buffer.data() + 126, static_cast<size_t>(length - 126));
        over = VRSQLink_PackeOver(buffer.data());
    }
    // Ten bodies of 3958 bytes and one of 420 make 40000. The first packet joins eight of them,
    // 126 + 31664 = 31790; the last is 126 + 420 = 546.
    EXPECT_EQ(lengths, (std::vector<int>{31790, 4084, 4084, 546}));
    ASSERT_EQ(body.size(), 40000u);
    EXPECT_EQ(body.substr(0, 3), "ABC");
    EXPECT_EQ(body[25], 'Z');
    ASSERT_EQ(Logout(h), 0);

    std::string trace = ReadFile(trace_name);
    std::regex record("\\d{14} \\[ *\\d+\\] \\[ *\\d+\\] (send|recv):");
    std::string tags;
    for (std::sregex_iterator it(trace.begin(), trace.end(), record), end; it != end; ++it) {
        tags += (*it)[1].str() + " ";
    }
    // The trace has one record per packet, not per fragment: the eleven fragments give four recv
    // entries between the request's send and that of the logout.
    EXPECT_EQ(tags, "send recv send recv recv recv recv send recv ");
    // The password must not reach the trace; twelve asterisks stand in its place after the user
    // name.
    EXPECT_EQ(trace.find("BCF6E2D951A3"), std::string::npos);
    EXPECT_NE(trace.find("demo    ************"), std::string::npos);
    EXPECT_EQ(ReadFile("vrsqcli.log"),
              vrsq_test::TextLines("FuncID=\nGetMsgOpts.WaitInterval=10\nFuncID=BYTES\n"
                                   "GetMsgOpts.WaitInterval=10\nGetMsgOpts.WaitInterval=10\n"
                                   "GetMsgOpts.WaitInterval=10\nGetMsgOpts.WaitInterval=10\n"
                                   "FuncID=\nGetMsgOpts.WaitInterval=10\n"));
    remove(trace_name);
}

TEST_F(ExchangeTest, RequestKinds) {
    // Kind 0: the answer's values in the block, the body at the buffer's start.
    RequestBlock b = Block(kSendAndAwait, "ECHO", "hello");
    b.SerialNo = 1234567;
    b.AuxNo = 70000;  // the low 16 bits go out: 4464
    strcpy(b.AuxText, "aux text");
    strcpy(b.AuxTail, " tail");
    EXPECT_EQ(Request(h, b), 0);
    EXPECT_EQ(b.AnswerLen, 5);
    EXPECT_EQ(std::string(b.Answer, 5), "hello");
    // Answer is not a copy but points into the handle's buffer, so its text must be used before a
    // later exchange changes or replaces that buffer.
    EXPECT_EQ(b.Answer, h.RecvBuffer);
    EXPECT_EQ(b.SerialNo, 1234567);
    EXPECT_EQ(b.AuxNo, 4464);
    EXPECT_STREQ(b.AuxText, "aux text");
    // AuxTail comes back padded with blanks to ten characters, while AuxText above comes back
    // without padding.
    EXPECT_STREQ(b.AuxTail, " tail     ");
    EXPECT_EQ(b.PacketFlag, 1);
    EXPECT_STREQ(b.UserPwd, kDemoEncrypted);

    // Kind 1: MsgMode 8, nothing awaited.
    dqmx_testing::Reset();
    b = Block(kSendOnly, "ECHO", "x");
    // Starts at 77 so that the 0 checked below must have been written by Request.
    b.RetCode = 77;
    EXPECT_EQ(Request(h, b), 0);
    EXPECT_EQ(b.RetCode, 0);
    EXPECT_EQ(b.PacketFlag, 0);
    ASSERT_EQ(PutsOf().size(), 1u);
    EXPECT_EQ(PutsOf()[0][3], '8');
    EXPECT_EQ(AnswerGets(), 0u);

    // Kind 5: the answer to an earlier request, sent here by the caller.
    std::string request = Message("RETCODE", "42");
    RequestBlock later = Block(kAwaitOnly, "", "");
    // Send writes the id straight into the block, and Request then waits for the answer with that
    // id. The 42 returned is the platform's own code, passed through as the result.
    ASSERT_EQ(VRSQLink_Send(&h, &request[0], static_cast<int>(request.size()), later.MsgId), 0);
    EXPECT_EQ(Request(h, later), 42);
    EXPECT_EQ(later.AnswerLen, 0);

    // Another kind: -99, nothing sent, but the password and buffer prepared.
    dqmx_testing::Reset();
    // Swaps in a buffer of 100 bytes to show that Request enlarges it to 32672 even for a kind it
    // then refuses.
    ReleaseBytes(h.RecvBuffer);
    h.RecvBuffer = static_cast<char *>(AllocateBytes(100));
    h.RecvBufferSize = 100;
    b = Block(2, "ECHO", "x");
    EXPECT_EQ(Request(h, b), -99);
    EXPECT_TRUE(PutsOf().empty());
    EXPECT_EQ(AnswerGets(), 0u);
    EXPECT_STREQ(b.UserPwd, kDemoEncrypted);
    EXPECT_EQ(h.RecvBufferSize, 32672);

    // A negative BodyLen sends an empty body and stays 0 in the block.
    dqmx_testing::Reset();
    b = Block(kSendAndAwait, "ECHO", "abc");
    b.BodyLen = -5;
    EXPECT_EQ(Request(h, b), 0);
    EXPECT_EQ(b.BodyLen, 0);
    EXPECT_EQ(PutsOf()[0].size(), 126u);
}

TEST_F(ExchangeTest, FailureRows) {
    RequestBlock b = Block(kSendAndAwait, "NOANSWER", "");
    b.Timeout = 0;  // the get fails at once
    EXPECT_EQ(Request(h, b), DQMX_RC_NO_MESSAGE);
    EXPECT_EQ(b.Answer, nullptr);
    EXPECT_EQ(b.AnswerLen, 0);

    b = Block(kAwaitOnly, "", "");
    // Exactly 24 bytes are copied, without a NUL, as the id is compared by length.
    memcpy(b.MsgId, "NO-SUCH-REQUEST-ID-00000", 24);
    b.Timeout = 0;
    EXPECT_EQ(Request(h, b), DQMX_RC_NO_MESSAGE);
    EXPECT_EQ(b.Answer, nullptr);

    // Malformed answers from the platform.
    h.VerifyChecksum = 1;
    b = Block(kSendAndAwait, "BADSUM", "abc");
    EXPECT_EQ(Request(h, b), 101);
    h.CheckSequence = 1;
    b = Block(kSendAndAwait, "BADSEQ", "abc");
    EXPECT_EQ(Request(h, b), 102);
    b = Block(kSendAndAwait, "BADLEN", "abc");
    EXPECT_EQ(Request(h, b), 101);

    // The request message cannot be allocated: -1, nothing sent.
    dqmx_testing::Reset();
    ResetAllocationFailures();
    // The handle already has its buffer from the requests above, so the first allocation counted
    // is the request message.
    FailAllocation(1);
    b = Block(kSendAndAwait, "ECHO", "abc");
    EXPECT_EQ(Request(h, b), -1);
    EXPECT_TRUE(PutsOf().empty());

    // The receive buffer cannot be made: receiving grows it from nothing.
    ReleaseBytes(h.RecvBuffer);
    // Pointer and size are cleared together, so the released memory is not used or released again.
    // With no buffer, the first allocation is now the buffer itself.
    h.RecvBuffer = nullptr;
    h.RecvBufferSize = 0;
    ResetAllocationFailures();
    FailAllocation(1);
    b = Block(kSendAndAwait, "ECHO", "abc");
    EXPECT_EQ(Request(h, b), 0);
    EXPECT_EQ(std::string(b.Answer, 3), "abc");
    EXPECT_EQ(h.RecvBufferSize, 32672);

    // ... and when that fails too: 100.
    ReleaseBytes(h.RecvBuffer);
    h.RecvBuffer = nullptr;
    h.RecvBufferSize = 0;
    ResetAllocationFailures();
    FailAllocation(1);
    FailAllocation(3);  // 1: the buffer, 2: the request, 3: the growth
    b = Block(kSendAndAwait, "ECHO", "abc");
    EXPECT_EQ(Request(h, b), 100);
    // After the failed growth the handle still has no buffer, and the pointer stays null.
    EXPECT_EQ(h.RecvBuffer, nullptr);

    // A failing put: its reason code.
    dqmx_testing::Reset();
    dqmx_testing::FailCall(Op::Put, 1, 2009);
    b = Block(kSendAndAwait, "ECHO", "abc");
    // The put's reason is returned unchanged, so callers have to tell queue reasons from platform
    // codes by their value.
    EXPECT_EQ(Request(h, b), 2009);
}

}  // namespace
}  // namespace vrsq
