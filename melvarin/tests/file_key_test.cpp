/*
 * Checks which values of the environment variable LoadFileKey takes as a key: one to 32 decimal
 * digits, with a default when the variable is unset.
 */
#include "file_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform_calls.h"

namespace melvarin {
namespace {

TEST(MelvarinFileKeyTest, DefaultWhenTheVariableIsUnset) {
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", nullptr);
    FileKey key;
    ASSERT_TRUE(LoadFileKey(&key));
    EXPECT_STREQ(key.text, "80314572");
    EXPECT_EQ(key.length, 8u);
}

TEST(MelvarinFileKeyTest, TheVariableReplacesTheDefault) {
    // 32 digits are the longest key taken; the next test refuses 33. A single digit is the lower
    // end.
    const std::string longest(32, '9');
    for (const char *value : {"0", "123", longest.c_str()}) {
        vrsq_test::SetEnv("MELVARIN_FILE_KEY", value);
        FileKey key;
        ASSERT_TRUE(LoadFileKey(&key)) << value;
        EXPECT_STREQ(key.text, value);
        EXPECT_EQ(key.length, strlen(value));
    }
}

TEST(MelvarinFileKeyTest, InvalidValuesAreRefused) {
    const std::string too_long(33, '1');
    // The bad character comes last, first or in the middle, so a check of only one end of the text
    // would let some of these through.
    std::vector<const char *> values = {"12a", "-12",      " 12",           "12 ",
                                        "1.5", "\xd3\xc3", too_long.c_str()};
#ifndef _WIN32
    values.push_back("");  // Windows has no empty variable: setting one removes it
#endif
    for (const char *value : values) {
        vrsq_test::SetEnv("MELVARIN_FILE_KEY", value);
        FileKey key;
        EXPECT_FALSE(LoadFileKey(&key)) << "[" << value << "]";
    }
}

}  // namespace
}  // namespace melvarin
