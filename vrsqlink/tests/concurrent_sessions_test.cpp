// Several threads, each running whole sessions with handles of its own
// (connect, a request and its answer, disconnect) against one simulated
// platform. Run under ThreadSanitizer by `make test-tsan`; here too, every
// answer must reach the session that asked for it.
#include <gtest/gtest.h>

#include <atomic>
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

constexpr int kThreads = 6;
constexpr int kSessionsEach = 8;

char kAnswerQ[] = "MANY.ANSWER";

// One session: an ECHO of a body only it sends, its answer taken by its
// message id off the answer queue every session shares. Returns the first
// thing that went wrong, or an empty text.
std::string RunSession(int thread, int session) {
    void *h = nullptr;
    int rc = VRSQLink_Connect(&h, 0, const_cast<char *>(kIp), kPort, const_cast<char *>("demo"),
                              const_cast<char *>("demo-pass-12"), kRequestQ, kAnswerQ);
    if (rc != 0)
        return "connect: " + std::to_string(rc);
    int32_t timeout = 10;
    VRSQLink_SetOption(h, VRSQLINK_OPT_TIMEOUT, &timeout, 4);

    // Bodies of 5 000 bytes and more: several fragments each way.
    std::string body = "thread " + std::to_string(thread) + " session " + std::to_string(session);
    body.resize(5000 + 100 * session, static_cast<char>('a' + thread));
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
    if (rc != 0) {
        failure = "send: " + std::to_string(rc);
    } else {
        std::vector<char> buffer(64 * 1024);
        int length = 0;
        rc = VRSQLink_Recv(h, buffer.data(), static_cast<int>(buffer.size()), &length, id);
        if (rc != 0)
            failure = "receive: " + std::to_string(rc);
        else if (std::string(buffer.data() + vrsqwire::kHeaderSize,
                             length - vrsqwire::kHeaderSize) != body)
            failure = "an answer that is not this session's";
    }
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
        ASSERT_TRUE(simulator::StartServing(&sim, kIp, kPort, kRequestQ));
    }
    simulator::SimulatorHandle sim;
};

TEST_F(ConcurrentSessions, EachThreadGetsItsOwnAnswers) {
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int s = 0; s < kSessionsEach && failures[t].empty(); ++s)
                failures[t] = RunSession(t, s);
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
    // Every session closed both its connections; the platform's stays.
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 1);
}

}  // namespace
}  // namespace vrsq
