#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

extern "C" int MelvarinCallerRoundTrip(const char *path);

TEST(MelvarinCHeaderTest, ACallerInCUsesTheSharedLibrary) {
    unsetenv("MELVARIN_FILE_KEY");
    const std::string path = "c_caller.dat";
    unlink(path.c_str());
    EXPECT_EQ(MelvarinCallerRoundTrip(path.c_str()), 0);
}
