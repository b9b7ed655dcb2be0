#include "inspect.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vrsqcli {
namespace {

// Header of the empty record (checksum 098), and the same with a 3-byte body
// "abc" (checksum 140).
const std::string kNumbers =
    "00"
    "0"
    "0"
    "0000000000"
    "000000"
    "0"
    "00000"
    "00000"
    "00000";
const std::string kTexts(66, ' ');
const std::string kTail(10, ' ');
const std::string kEmpty = kNumbers + kTexts +
                           "00000"
                           "000000" +
                           kTail + "098";
const std::string kAbc = kNumbers + kTexts +
                         "00003"
                         "000000" +
                         kTail +
                         "140"
                         "abc";
const std::string kPrefix = "20261222101500 [  1234] [  5678] ";

TEST(Inspect, SampleHeadersAreWellFormed) {
    ASSERT_EQ(kEmpty.size(), 126u);
    ASSERT_EQ(kAbc.size(), 129u);
}

TEST(ParseTrace, RecordsEndWhereTheirHeaderSays) {
    // The second record's body holds a line feed followed by text that looks
    // like a prefix; the header's BodyLen still delimits it.
    std::string tricky = kAbc;
    tricky[127] = '\n';
    std::string file = kPrefix + "send:" + kEmpty + "\n" + kPrefix + "recv:" + tricky + "\n";
    size_t stray = 99;
    auto records = ParseTrace(file, &stray);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(stray, 0u);
    EXPECT_EQ(records[0].tag, "send");
    EXPECT_EQ(records[0].pid, 1234);
    EXPECT_EQ(records[0].tid, 5678);
    EXPECT_EQ(records[0].stamp, "20261222101500");
    EXPECT_EQ(records[0].data, kEmpty);
    EXPECT_EQ(records[1].tag, "recv");
    EXPECT_EQ(records[1].data, tricky);
}

TEST(ParseTrace, WrongLengthFallsBackToTheNextRecord) {
    std::string lying = kAbc;
    lying.replace(102, 5, "00050");  // promises 50 body bytes, has 3
    std::string file = kPrefix + "recv:" + lying + "\n" + kPrefix + "send:" + kEmpty + "\n";
    auto records = ParseTrace(file, nullptr);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].data, lying);
    EXPECT_EQ(records[1].data, kEmpty);
}

TEST(ParseTrace, StrayBytesAreCounted) {
    std::string file = kPrefix + "send:" + kEmpty + "\n" + "garbage line\n" + kPrefix + "recv:x\n";
    size_t stray = 0;
    auto records = ParseTrace(file, &stray);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(stray, 13u);
    EXPECT_EQ(records[1].data, "x");
}

TEST(PrintMessages, Verdicts) {
    struct Case {
        const char *name;
        std::string bytes;
        int damaged;
        const char *verdict;
    } cases[] = {
        {"good", kEmpty + kAbc, 0, "checksum 140: ok"},
        {"wrong checksum", kAbc.substr(0, 123) + "141abc", 1, "MISMATCH: stored 141, computed 140"},
        {"cut body", kAbc.substr(0, 127), 1, "1 of 3 bytes present"},
        {"short header", "0000", 1, "shorter than a 126-byte header"},
    };
    for (const Case &c : cases) {
        std::ostringstream out;
        EXPECT_EQ(PrintMessages(out, c.bytes, ""), c.damaged) << c.name;
        EXPECT_NE(out.str().find(c.verdict), std::string::npos) << c.name << "\n" << out.str();
    }
}

TEST(PrintMessages, PasswordFieldIsNotShown) {
    std::string m = kEmpty;
    m.replace(56, 12, "SECRETSECRET");
    std::ostringstream out;
    PrintMessages(out, m, "");
    EXPECT_EQ(out.str().find("SECRET"), std::string::npos);
    EXPECT_NE(out.str().find("UserPwd (not shown)"), std::string::npos);
}

TEST(InspectFile, ExitStatus) {
    std::ofstream("good.msg", std::ios::binary) << kAbc;
    std::ofstream("bad.dat", std::ios::binary)
        << kPrefix << "send:" << kAbc.substr(0, 123) << "000abc\n";
    std::ostringstream out, err;
    EXPECT_EQ(InspectFile("good.msg", out, err), 0);
    EXPECT_EQ(InspectFile("bad.dat", out, err), 1);
    EXPECT_EQ(InspectFile("missing.file", out, err), 2);
    EXPECT_NE(err.str().find("cannot read missing.file"), std::string::npos);
}

}  // namespace
}  // namespace vrsqcli
