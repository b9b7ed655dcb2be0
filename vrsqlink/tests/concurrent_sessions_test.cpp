// Several threads, each running whole sessions with handles of its own
// (connect, a request and its answer, disconnect) against one simulated
// platform serving with several workers on the one request queue. Run under
// ThreadSanitizer by `make test-tsan`; here too, every answer must reach the
// session that asked for it, whole and byte for byte, which it does only
// when each request is gathered by one worker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dqmxapi_testing.h"
#include "platform_calls.h"
#include "simulator_testing.h"
#include "test_directory.h"
#include "vrsqcrypt.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"

namespace vrsq {
namespace {

constexpr char kIp[] = "127.0.0.1";
constexpr int kPort = 14220;
char kRequestQ[] = "MANY.REQUEST";
char kAnswerQ[] = "MANY.ANSWER";

constexpr int kWorkers = 4;
constexpr int kThreads = 8;
// Each thread's sessions echo these sizes in turn: 37 KB and 100 KB, ten
// and twenty-six fragments each way.
constexpr int kBodySizes[] = {37 * 1000, 100 * 1000, 37 * 1000, 100 * 1000};

// A body no other session sends: its thread and session, then bytes that
// run on from them.
std::string SessionBody(int thread, int session, size_t size) {
    std::string body = "thread " + std::to_string(thread) + " session " + std::to_string(session);
    body.reserve(size);
    for (size_t i = body.size(); i < size; ++i)
        body += static_cast<char>('a' + (i * 7 + thread * 3 + session) % 26);
    body.resize(size);
    return body;
}

// One session: an ECHO of its own body, its answer taken packet by packet
// by its message id off the answer queue every session shares. Returns the
// first thing that went wrong, or an empty text.
std::string RunSession(int thread, int session) {
    void *h = nullptr;
    int rc = VRSQLink_Connect(&h, 0, const_cast<char *>(kIp), kPort, const_cast<char *>("demo"),
                              const_cast<char *>("demo-pass-12"), kRequestQ, kAnswerQ);
    if (rc != 0)
        return "connect: " + std::to_string(rc);
    int32_t timeout = 10;
    VRSQLink_SetOption(h, VRSQLINK_OPT_TIMEOUT, &timeout, 4);

    const std::string body = SessionBody(thread, session, kBodySizes[session]);
    vrsqwire::MsgHeader header;
    memset(&header, 0, sizeof header);
    strcpy(header.FuncID, "ECHO");
    strcpy(header.UserID, "demo");
    header.BodyLen = static_cast<int>(body.size());
    std::string m(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&m[0], header);
    m += body;

    std::string failure;
    char id[VRSQLINK_MSG_ID_SIZE];
    rc = VRSQLink_Send(h, &m[0], static_cast<int>(m.size()), id);
    if (rc != 0)
        failure = "send: " + std::to_string(rc);
    std::string answer;
    std::vector<char> buffer(64 * 1024);
    for (int packets = 0; failure.empty() && packets < 100; ++packets) {
        int length = 0;
        rc = VRSQLink_Recv(h, buffer.data(), static_cast<int>(buffer.size()), &length, id);
        if (rc != 0) {
            failure = "receive: " + std::to_string(rc);
            break;
        }
        answer.append(buffer.data() + vrsqwire::kHeaderSize,
                      static_cast<size_t>(length - vrsqwire::kHeaderSize));
        if (VRSQLink_PackeOver(buffer.data()))
            break;
    }
    if (failure.empty() && answer != body)
        failure = "an answer of " + std::to_string(answer.size()) + " bytes, not this session's";
    VRSQLink_DisConnect(h);
    return failure;
}

class ConcurrentSessions : public InOwnDirectory {
  protected:
    void SetUp() override {
        InOwnDirectory::SetUp();
        vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
        dqmx_testing::ResetQueueManagers();
        dqmx_testing::SetCallLogging(false);
        ASSERT_TRUE(simulator::StartServing(&sim, kIp, kPort, kRequestQ, kWorkers));
    }
    simulator::SimulatorHandle sim;
};

TEST_F(ConcurrentSessions, EachSessionGetsItsOwnAnswerWhole) {
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int s = 0; s < static_cast<int>(std::size(kBodySizes)) && failures[t].empty(); ++s)
                failures[t] = RunSession(t, s);
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
    // Every session closed both its connections; the platform's workers'
    // stay, one each.
    EXPECT_EQ(dqmx_testing::ConnectionCount(), kWorkers);
    // A login, the echo and a logout per session, and nothing left over.
    EXPECT_EQ(simulator::RequestsServed(sim.get()),
              kThreads * static_cast<long>(std::size(kBodySizes)) * 3);
    EXPECT_EQ(dqmx_testing::QueueDepth(kIp, kPort, kRequestQ), 0);
    EXPECT_EQ(dqmx_testing::QueueDepth(kIp, kPort, kAnswerQ), 0);
}

}  // namespace
}  // namespace vrsq
