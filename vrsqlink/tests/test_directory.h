// Tests of one program share a working directory and may run at the same
// time; a test that writes the configuration files runs in a directory of
// its own, named after it.
#ifndef VRSQLINK_TESTS_TEST_DIRECTORY_H
#define VRSQLINK_TESTS_TEST_DIRECTORY_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform_calls.h"

namespace vrsq {

class InOwnDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string dir = std::string("cfg.") + info->test_suite_name() + "." + info->name();
        vrsq_test::MakeDirectory(dir.c_str());
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
};

}  // namespace vrsq

#endif  // VRSQLINK_TESTS_TEST_DIRECTORY_H
