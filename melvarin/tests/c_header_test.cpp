/*
 * Runs the C caller's round trip on a fresh path with the default key; a nonzero result names the
 * failed step.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform_calls.h"

extern "C" int MelvarinCallerRoundTrip(const char *path);

TEST(MelvarinCHeaderTest, ACallerInCUsesTheSharedLibrary) {
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", nullptr);
    const std::string path = "c_caller.dat";
    unlink(path.c_str());
    EXPECT_EQ(MelvarinCallerRoundTrip(path.c_str()), 0);
}
