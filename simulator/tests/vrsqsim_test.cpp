// The simulator's C interface: what a caller gets when it cannot start, and
// the count of requests once it serves. Whole sessions through it are the
// examples' job.
#include "vrsqsim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "replay_samples.h"
#include "vrsqlink.h"

namespace {

// Drives the simulator through its C functions and checks what a caller sees. Two tests make
// starts fail and look for a null result and a reason in the caller's buffer. The other two start
// a simulator, talk to it as a client through VRSQLink, and read its counters before stopping it.
// Each test has a port of its own, 1501 to 1504, which keeps their simulators apart.
TEST(VrsqsimStart, RefusesWithTheReasonCutToTheCallersArea) {
    struct Case {
        const char *what;
        const char *address;
        const char *queue;
        const char *users_file;
    } cases[] = {
        {"no address", nullptr, "VRSQ.REQUEST", nullptr},
        {"no request queue", "127.0.0.1", nullptr, nullptr},
        {"a users file that is not there", "127.0.0.1", "VRSQ.REQUEST", "no-such-users-file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The preset text tells a call that wrote nothing from one that wrote a reason; the second
        // check below also rules out an empty reason.
        char error[256] = "untouched";
        EXPECT_EQ(vrsqsim_start(c.address, 1501, c.queue, c.users_file, error, sizeof error),
                  nullptr);
        EXPECT_NE(std::string(error), "untouched");
        EXPECT_NE(error[0], '\0');

        char small[6];
        // Filled without a NUL, so the terminator must come from the call. Six bytes leave room
        // for five characters: a reason "abcdefgh" has to arrive as "abcde".
        memset(small, 'x', sizeof small);
        EXPECT_EQ(vrsqsim_start(c.address, 1501, c.queue, c.users_file, small, sizeof small),
                  nullptr);
        EXPECT_EQ(std::string(small), std::string(error, 5));
        // With nowhere to write the reason, the start must still refuse by returning null.
        EXPECT_EQ(vrsqsim_start(c.address, 1501, c.queue, c.users_file, nullptr, 0), nullptr);
    }
}

TEST(VrsqsimStart, ServesAndCountsUntilStopped) {
    char error[256] = "";
    vrsqsim *sim = vrsqsim_start("127.0.0.1", 1502, "VRSQ.REQUEST", "", error, sizeof error);
    ASSERT_NE(sim, nullptr) << error;
    EXPECT_EQ(vrsqsim_requests_served(sim), 0);

    char address[] = "127.0.0.1", user[] = VRSQSIM_DEMO_USER, password[] = VRSQSIM_DEMO_PASSWORD;
    char request_queue[] = "VRSQ.REQUEST", answer_queue[] = "VRSQ.ANSWER";
    void *handle = nullptr;
    ASSERT_EQ(
        VRSQLink_Connect(&handle, 0, address, 1502, user, password, request_queue, answer_queue),
        0);
    // The result is not checked here; the logout shows up as the second request in the count
    // below.
    VRSQLink_DisConnect(handle);
    // The login and the logout; the count may move just after an answer
    // has gone out, so it is given a moment.
    for (int i = 0; i < 200 && vrsqsim_requests_served(sim) < 2; ++i)
        usleep(10000);
    // The wait gives up after about 200 times 10 ms, so a missing request fails here instead of
    // hanging. Equality also catches a count above two.
    EXPECT_EQ(vrsqsim_requests_served(sim), 2);
    vrsqsim_stop(sim);

    vrsqsim_stop(nullptr);
    EXPECT_EQ(vrsqsim_requests_served(nullptr), 0);
}

TEST(VrsqsimStartReplay, RefusesWhatItCannotReplay) {
    // The temporary stream closes at the end of this statement, so the byte is in the file before
    // any start reads it.
    std::ofstream("not-a-trace.dat") << "x";
    const char *one[] = {"not-a-trace.dat"};
    const char *null_entry[] = {nullptr};
    struct Case {
        const char *what;
        const char *const *files;
        int count;
        int flags;
        // 1000000 is one past the upper limit. Both limits, -99999 and 999999, fill exactly six
        // characters, the width of the RetCode read from a packet in the next test.
        int ret_code;
        // Only a part of the reason, looked up with find. The flag and RetCode cases name the same
        // bad file as the last case, so they also show that those arguments are reported ahead of
        // the file's content.
        const char *error;
    } cases[] = {
        {"no list", nullptr, 1, 0, 4, "no trace file to replay"},
        {"an empty list", one, 0, 0, 4, "no trace file to replay"},
        {"a null entry", null_entry, 1, 0, 4, "trace file 0 is null"},
        {"an unknown flag", one, 1, 8, 4, "unknown replay flags 8"},
        {"a RetCode too wide", one, 1, 0, 1000000, "not from -99999 to 999999"},
        {"a file that is no trace", one, 1, 0, 4, "not-a-trace.dat: not a trace"},
    };
    for (const Case &c : cases) {
        char error[256] = "";
        EXPECT_EQ(vrsqsim_start_replay("127.0.0.1", 1503, "VRSQ.REQUEST", c.files, c.count, nullptr,
                                       c.flags, c.ret_code, error, sizeof error),
                  nullptr)
            << c.what;
        EXPECT_NE(std::string(error).find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST(VrsqsimStartReplay, AnswersAsRecordedAndCountsWhatMatchesNothing) {
    // One request paired with one answer. Binary mode keeps the record bytes unchanged on
    // platforms that translate line ends.
    std::ofstream("echo.dat", std::ios::binary)
        << simulator::Record("send", simulator::SampleRequest("ECHO", "hi")) +
               simulator::Record("recv", simulator::SamplePacket("ECHO", 1, "recorded"));
    const char *traces[] = {"echo.dat"};
    char error[256] = "";
    // With this flag, a request repeated after its last recorded answer gets RetCode 9, the
    // argument after the flag.
    vrsqsim *sim = vrsqsim_start_replay("127.0.0.1", 1504, "VRSQ.REQUEST", traces, 1, "",
                                        VRSQSIM_REPLAY_FAIL_AFTER_LAST, 9, error, sizeof error);
    ASSERT_NE(sim, nullptr) << error;

    char address[] = "127.0.0.1", user[] = VRSQSIM_DEMO_USER, password[] = VRSQSIM_DEMO_PASSWORD;
    char request_queue[] = "VRSQ.REQUEST", answer_queue[] = "VRSQ.ANSWER";
    void *handle = nullptr;
    ASSERT_EQ(
        VRSQLink_Connect(&handle, 0, address, 1504, user, password, request_queue, answer_queue),
        0);
    // The same request goes out twice: the first takes the only recorded answer, the second finds
    // none left and gets an empty body.
    for (const char *want : {"recorded", ""}) {
        std::string m = simulator::SampleRequest("ECHO", "hi");
        char id[VRSQLINK_MSG_ID_SIZE];
        ASSERT_EQ(VRSQLink_Send(handle, &m[0], static_cast<int>(m.size()), id), 0);
        char packet[512];
        int length = 0;
        ASSERT_EQ(VRSQLink_Recv(handle, packet, sizeof packet, &length, id), 0);
        // The received length includes the header, so the body is what remains after it.
        EXPECT_EQ(std::string(packet + VRSQLINK_HEADER_SIZE, length - VRSQLINK_HEADER_SIZE), want);
        // RetCode is six zero-padded digits at offset 107: "recorded" expects 000000, and the
        // empty text, whose first character is NUL, expects 000009.
        EXPECT_EQ(std::string(packet + 107, 6), want[0] ? "000000" : "000009") << "RetCode";
    }
    VRSQLink_DisConnect(handle);
    // The login is not in the trace either, yet only the second ECHO is counted.
    EXPECT_EQ(vrsqsim_unmatched_requests(sim), 1) << "asked twice, recorded once";
    vrsqsim_stop(sim);
    EXPECT_EQ(vrsqsim_unmatched_requests(nullptr), 0);
}

}  // namespace
