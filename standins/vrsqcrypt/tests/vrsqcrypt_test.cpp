/*
 * Checks EncryptPassword against fixed outputs under several keys, then its in-place use, length
 * limits and refused arguments. Both tests share the process environment, so each sets the key it
 * needs before its first call, and the table test unsets it again at its end.
 */
#include "vrsqcrypt.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform_calls.h"

namespace {

// The key setting; null unsets it.
void SetKey(const char *key) {
    vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, key);
}

// The area is filled with 'z' first, so a terminator missing after the last digit would leave
// stray letters in the returned string and fail the comparison.
std::string Encrypt(const char *user, const char *password, int length = 32) {
    char out[64];
    memset(out, 'z', sizeof out);
    EXPECT_EQ(EncryptPassword(user, password, out, length), 0);
    return out;
}

TEST(EncryptPassword, KnownOutputsByKey) {
    SetKey(nullptr);
    struct {
        const char *key;  // null: the setting unset
        const char *user, *password, *want;
    } cases[] = {
        {nullptr, "alice", "secret", "39273B407EDF57C8F38CE0B49667729A"},
        {"", "alice", "secret", "39273B407EDF57C8F38CE0B49667729A"},
        {"vrsqcrypt-stand-in", "alice", "secret", "39273B407EDF57C8F38CE0B49667729A"},
        {"other-key", "alice", "secret", "57BB55986AB242331111F5022E838C5B"},
        {nullptr, "alice", "", "51F2C9255442B5CB710BDDFF062743D6"},
        // The user and the password are kept apart.
        {nullptr, "", "alicesecret", "32A8B2AC398DBBBADA7C21B6C8651269"},
    };
    for (auto c : cases) {
        SetKey(c.key);
        EXPECT_EQ(Encrypt(c.user, c.password), c.want) << (c.key ? c.key : "(unset)");
    }
    SetKey(nullptr);
}

TEST(EncryptPassword, InPlaceAndBoundedOutput) {
    SetKey(nullptr);
    // The 32 digits and their NUL fill these 33 bytes exactly.
    char area[33] = "secret";
    ASSERT_EQ(EncryptPassword("alice", area, area, 32), 0);
    EXPECT_STREQ(area, "39273B407EDF57C8F38CE0B49667729A");

    EXPECT_EQ(Encrypt("alice", "secret", 12), "39FB6A3A3B32");
    EXPECT_EQ(Encrypt("alice", "secret", 0), "");
    EXPECT_EQ(Encrypt("alice", "secret", 1000), "39273B407EDF57C8F38CE0B49667729A");

    // A refused call must leave the output as it was, so "abc" is compared after all four.
    char out[4] = "abc";
    EXPECT_EQ(EncryptPassword(nullptr, "p", out, 3), -1);
    EXPECT_EQ(EncryptPassword("u", nullptr, out, 3), -1);
    EXPECT_EQ(EncryptPassword("u", "p", nullptr, 3), -1);
    EXPECT_EQ(EncryptPassword("u", "p", out, -1), -1);
    EXPECT_STREQ(out, "abc");
}

}  // namespace
