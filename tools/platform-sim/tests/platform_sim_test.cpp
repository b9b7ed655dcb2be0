/*
 * Tests the users table through small files written to the working directory, and the simulator
 * through its start, stop and run calls. The expected credentials are fixed encrypted values, so a
 * change in EncryptPassword shows up here too. The simulator cases cover a clean stop, two refused
 * starts and a run that is told to stop beforehand.
 */
#include "platform_sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "dqmxapi_testing.h"
#include "users_table.h"

namespace platform_sim {
namespace {

// Binary mode keeps line ends exactly as given, which the carriage return case relies on.
void WriteFile(const char *path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(UsersTable, ReadsEntriesSkipsCommentsAndBlankLines) {
    // One input covers a comment, a blank line, a carriage return, leading spaces and a tab as
    // separator.
    WriteFile("users-1.txt", "# user password\n\nalice  alice-pwd-12\r\n  bob\tb0b\n");
    UsersTable table;
    std::string error;
    ASSERT_TRUE(LoadUsersFile("users-1.txt", &table, &error)) << error;
    EXPECT_EQ(table.size(), 2u);
    // UserPwd carries the first 12 characters of EncryptPassword(user, password).
    EXPECT_TRUE(CredentialsMatch(table, "alice", "B0671F9CCF9D"));
    EXPECT_TRUE(CredentialsMatch(table, "bob", "ADA09EE2C43B"));
    // A trailing space must fail: the whole string is compared, not just its first 12 characters.
    EXPECT_FALSE(CredentialsMatch(table, "bob", "ADA09EE2C43B "));
    EXPECT_FALSE(CredentialsMatch(table, "bob", "b0b"));  // the password in the clear
    EXPECT_FALSE(CredentialsMatch(table, "alice", "ADA09EE2C43B"));
    EXPECT_FALSE(CredentialsMatch(table, "carol", ""));
}

TEST(UsersTable, BadLinesAreErrors) {
    // In the last two cases averylonguser has 13 characters where 8 are allowed, and
    // thirteen-chars has 14 where 12 are.
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"alice\n", "users-2.txt:1:"},
        {"ok pwd\nalice pwd extra\n", "users-2.txt:2:"},
        {"averylonguser pwd\n", "users-2.txt:1:"},
        {"alice thirteen-chars\n", "users-2.txt:1:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile("users-2.txt", c.text);
        UsersTable table;
        std::string error;
        EXPECT_FALSE(LoadUsersFile("users-2.txt", &table, &error));
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    UsersTable table;
    std::string error;
    EXPECT_FALSE(LoadUsersFile("no-such-file.txt", &table, &error));
    EXPECT_NE(error.find("no-such-file.txt"), std::string::npos);
}

TEST(UsersTable, DemoUserOnlyWithoutAFile) {
    SimConfig config;
    UsersTable table;
    std::string error;
    ASSERT_TRUE(LoadUsers(config, &table, &error));
    EXPECT_TRUE(CredentialsMatch(table, "demo", "BCF6E2D951A3"));

    WriteFile("users-3.txt", "alice alice-pwd-12\n");
    config.users_file = "users-3.txt";
    ASSERT_TRUE(LoadUsers(config, &table, &error));
    // The same table is loaded twice, so this shows that a users file replaces the demo user
    // rather than adding to it.
    EXPECT_FALSE(CredentialsMatch(table, "demo", "BCF6E2D951A3"));
    EXPECT_TRUE(CredentialsMatch(table, "alice", "B0671F9CCF9D"));
}

TEST(PlatformSim, StartsAndStopsOrRefusesToStart) {
    SimConfig config;
    config.port = 14150;
    std::string error;
    PlatformSim *sim = StartPlatformSim(config, &error);
    ASSERT_NE(sim, nullptr) << error;
    EXPECT_EQ(RequestsServed(sim), 0);
    StopPlatformSim(sim);
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 0);

    config.users_file = "no-such-file.txt";
    EXPECT_EQ(StartPlatformSim(config, &error), nullptr);
    config.users_file.clear();
    // Beyond the highest port, 65535. The users file is cleared first so that the connection is
    // what fails.
    config.port = 70000;
    EXPECT_EQ(StartPlatformSim(config, &error), nullptr);
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

TEST(PlatformSim, RunStopsWhenAsked) {
    SimConfig config;
    config.port = 14151;
    // Already set before the run, so no second thread is needed to end it.
    std::atomic<bool> stop{true};
    std::string error;
    EXPECT_EQ(RunPlatformSim(config, stop, &error), 0);
}

}  // namespace
}  // namespace platform_sim
