// The call log as an application meets it: off, keeping nothing. This test
// has its program to itself, so that it sees the stand-in as a process
// starts, with no other test having touched it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gvapi.h"
#include "gvapi_testing.h"

namespace {

std::vector<std::string> CallLog() {
    std::vector<std::string> out;
    for (int i = 0; i < gvapi_testing_call_count(); ++i) {
        out.push_back(gvapi_testing_call(i));
    }
    return out;
}

TEST(GvapiCallLog, KeepsNothingUnlessATestTurnsItOn) {
    intptr_t started = gvapi_tpinit(0, 0, nullptr);
    ASSERT_GT(started, 0);
    void *s = reinterpret_cast<void *>(started);
    std::string request(4096, 'x');
    for (int i = 0; i < 1000; ++i) {
        char *answer;
        long length;
        int files;
        ASSERT_EQ(gvapi_tpcall("ECHO", request.data(), static_cast<long>(request.size()), &answer,
                               &length, &files, s),
                  0);
    }
    EXPECT_EQ(gvapi_testing_call_count(), 0);

    gvapi_testing_set_call_log(1);
    EXPECT_EQ(gvapi_set_key_data("k", s), 0);
    gvapi_testing_set_call_log(0);
    EXPECT_EQ(gvapi_set_key_data("k", s), 0);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"set_key_data(\"k\")"}));

    gvapi_testing_set_call_log(1);
    gvapi_testing_reset();  // turns it off again
    EXPECT_EQ(gvapi_tpterm(s), 0);
    EXPECT_EQ(gvapi_testing_call_count(), 0);
}

}  // namespace
