// The simulator's C interface: what a caller gets when it cannot start, and
// the count of requests once it serves. Whole sessions through it are the
// examples' job.
#include "vrsqsim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "vrsqlink.h"

namespace {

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
        char error[256] = "untouched";
        EXPECT_EQ(vrsqsim_start(c.address, 1501, c.queue, c.users_file, error, sizeof error),
                  nullptr);
        EXPECT_NE(std::string(error), "untouched");
        EXPECT_NE(error[0], '\0');

        char small[6];
        memset(small, 'x', sizeof small);
        EXPECT_EQ(vrsqsim_start(c.address, 1501, c.queue, c.users_file, small, sizeof small),
                  nullptr);
        EXPECT_EQ(std::string(small), std::string(error, 5));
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
    VRSQLink_DisConnect(handle);
    // The login and the logout; the count may move just after an answer
    // has gone out, so it is given a moment.
    for (int i = 0; i < 200 && vrsqsim_requests_served(sim) < 2; ++i)
        usleep(10000);
    EXPECT_EQ(vrsqsim_requests_served(sim), 2);
    vrsqsim_stop(sim);

    vrsqsim_stop(nullptr);
    EXPECT_EQ(vrsqsim_requests_served(nullptr), 0);
}

}  // namespace
