// Tests of one program share a working directory and may run at the same
// time; a test that writes files (the configuration files, the log, traces)
// runs in a directory of its own, named after it.
#ifndef VRSQLINK_TESTS_TEST_DIRECTORY_H
#define VRSQLINK_TESTS_TEST_DIRECTORY_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform_calls.h"

namespace vrsq {

// The working directory the program started in, taken before any test moved
// away from it.
inline const std::string &StartDirectory() {
    static const std::string start = [] {
        char path[PATH_MAX];
        return std::string(getcwd(path, sizeof path) != nullptr ? path : ".");
    }();
    return start;
}

// Moves into `prefix` + "<suite>.<test>" beside the other tests' directories,
// so that a program that runs all its tests in one process does not nest
// them one inside the next.
inline void EnterDirectoryOfTest(const std::string &prefix) {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir =
        StartDirectory() + "/" + prefix + info->test_suite_name() + "." + info->name();
    vrsq_test::MakeDirectory(dir.c_str());
    ASSERT_EQ(chdir(dir.c_str()), 0) << dir;
}

class InOwnDirectory : public ::testing::Test {
  protected:
    void SetUp() override { EnterDirectoryOfTest("cfg."); }
};

}  // namespace vrsq

#endif  // VRSQLINK_TESTS_TEST_DIRECTORY_H
