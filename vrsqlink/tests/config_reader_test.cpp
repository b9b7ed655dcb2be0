/*
 * Checks the configuration reader from its text helpers up to its file readers. The helpers work
 * on strings held in memory, the lookups among them on text already in prepared form; the Read
 * functions work on small files that WriteFile puts into the current directory. Many tests are
 * tables pairing an input with the exact return code and output expected. Codes belong to one
 * function each: the same failure can have different numbers in two readers.
 */
#include "config_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>

#include "allocation_testing.h"
#include "test_directory.h"

namespace vrsq {
namespace {

using ReadQMgrKeyFiles = InOwnDirectory;

using ReadSectionNameFiles = InOwnDirectory;

using ReadKeyFiles = InOwnDirectory;

// A failed open ends this helper only, not the test that called it. Binary mode writes the content
// byte for byte, and an older file of that name is emptied first.
void WriteFile(const char *name, const std::string &content) {
    FILE *f = fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

TEST(StripChars, RemovesEveryListedCharacterKeepingOrder) {
    struct {
        const char *text, *chars, *want;
    } cases[] = {
        {" Group Name =\tA B ", " \t", "GroupName=AB"},
        {"abcabc", "b", "acac"},
        {"abc", "", "abc"},
        {"abc", nullptr, "abc"},
        {"   ", " ", ""},
    };
    for (auto c : cases) {
        char text[32];
        strcpy(text, c.text);
        StripChars(text, c.chars);
        EXPECT_STREQ(text, c.want) << c.text;
    }
    StripChars(nullptr, " ");  // nothing to do, no crash
}

// The return value is the length of the field copied: "a" gives 1, "k=v" gives 3. Fields count
// from 1, and 0 is read as 1. A null text or a field past the last gives -2 and an empty output; a
// null output gives -1. An empty or null delimiter makes the whole text one field.
TEST(ExtractField, FieldsCutsAndErrors) {
    struct {
        const char *text;
        int n;
        int out_length;
        const char *delimiter;
        int want_rc;
        const char *want;
    } cases[] = {
        {"a]b]c", 1, 8, "]", 1, "a"},
        {"a]b]c", 3, 8, "]", 1, "c"},
        {"a]b]c", 4, 8, "]", -2, ""},
        {"abc", 1, 8, "]", 3, "abc"},  // no delimiter: to the end
        {"k=v\nnext", 1, 8, "\n", 3, "k=v"},
        {"a::b", 2, 8, "::", 1, "b"},  // a delimiter of several characters
        {"abc", 1, 8, "", 3, "abc"},
        {"abc", 2, 8, nullptr, -2, ""},
        {"abc", 0, 8, "]", 3, "abc"},
        {nullptr, 1, 8, "]", -2, ""},
    };
    for (auto c : cases) {
        // An output left untouched would still read "zzzzzzzz" and fail the comparison.
        char out[9] = "zzzzzzzz";
        EXPECT_EQ(ExtractField(c.text, c.n, out, c.out_length, c.delimiter), c.want_rc)
            << (c.text ? c.text : "(null)") << " field " << c.n;
        EXPECT_STREQ(out, c.want);
    }
    EXPECT_EQ(ExtractField("abc", 1, nullptr, 8, "]"), -1);
}

// With a bound of 3, "abc" takes the first three bytes and the fourth keeps its "z", so the caller
// has to provide the terminator. A negative bound copies nothing, returns 0 and ends the output at
// its first byte.
TEST(ExtractField, FieldAsLongAsTheBoundIsNotTerminated) {
    char out[6] = "zzzzz";
    EXPECT_EQ(ExtractField("abcdefgh", 1, out, 3, "]"), 3);
    EXPECT_EQ(std::string(out, 5), "abczz");
    EXPECT_EQ(ExtractField("abcdefgh", 1, out, -4, "]"), 0);
    EXPECT_EQ(out[0], '\0');
}

// A bell becomes a line feed, so "x\ay" ends as two lines. Spaces go even from inside a value: "v
// a l" becomes "val".
TEST(PrepareConfigText, WindowsLineEndsSpacesAndBells) {
    char text[] = "[A]\r\nKey = v a l\r\nK2\t=x\ay\r\rz";
    PrepareConfigText(text);
    // A carriage return not before a line feed stays.
    EXPECT_STREQ(text, "[A]\nKey=val\nK2=x\ny\r\rz");
}

// A key matches wherever its name and "=" stand in the section's body, not only at a line's start,
// which is why "XGroupName=WRONG" answers for GroupName. Code 4 is an unknown section, 5 a header
// with no text after it, 6 a key not in the body. The 40 digits of Value are cut to the bound of
// 32, and the zeroed 33rd byte of the output ends them.
TEST(KeyInText, LookupsInPreparedText) {
    const char *text =
        "[ALPHA01]\nXGroupName=WRONG\nGroupName=ALPHA\nRequestQ2=REQ.A\nGroupName=LATER\n"
        "Bracket=ab[cd\nAfter=1\n"
        "[LONG]\nValue=0123456789012345678901234567890123456789\n"
        "[EMPTY]\n[LAST]";
    struct {
        const char *section, *key;
        int want_rc;
        const char *want;
    } cases[] = {
        {"ALPHA01", "RequestQ2", 0, "REQ.A"},
        {"ALPHA01", "GroupName", 0, "WRONG"},  // XGroupName= comes first
        {"ALPHA01", "Bracket", 0, "ab"},       // the "[" ends the body
        {"ALPHA01", "After", 6, ""},           // beyond that "[" the section is over
        {"LONG", "Value", 0, "01234567890123456789012345678901"},
        {"alpha01", "GroupName", 4, ""},  // section names are case-sensitive
        {"ALPHA01", "groupname", 6, ""},  // and keys too
        {"EMPTY", "Value", 6, ""},
        {"LAST", "Value", 5, ""},  // nothing after the header
        {"NONE", "Value", 4, ""},
    };
    for (auto c : cases) {
        char out[33] = {};
        EXPECT_EQ(KeyInText(text, c.section, c.key, out, 32), c.want_rc)
            << c.section << "/" << c.key;
        EXPECT_STREQ(out, c.want) << c.section << "/" << c.key;
    }
}

// Indexes start at 0 and the text has four "[", so 0 to 3 find a name while 4 and -1 give 5. A
// name without its "]" runs to the end of the text, line feed included.
TEST(SectionNameInText, CountsEveryOpeningBracket) {
    const char *text = "[A]\nK=x[y\n[B]\n[UNTERMINATED\nK=v";
    struct {
        int n;
        int want_rc;
        const char *want;
    } cases[] = {
        {0, 0, "A"}, {1, 0, "y\n[B"},  // the "[" in a value counts, up to the next "]"
        {2, 0, "B"}, {3, 0, "UNTERMINATED\nK=v"},
        {4, 5, ""},  {-1, 5, ""},
    };
    for (auto c : cases) {
        char out[33] = {};
        EXPECT_EQ(SectionNameInText(text, c.n, out, 32), c.want_rc) << c.n;
        EXPECT_STREQ(out, c.want) << c.n;
    }
}

// A null argument and a file that cannot be opened both give 1. An empty or 33-character section
// name gives 2, as an empty file does; such a key gives 3. Codes 4 and 6 mean the same as in
// KeyInText.
TEST_F(ReadKeyFiles, CodesOfTheFileOperations) {
    WriteFile("cfg.ini", "[S]\nK=v\n");
    WriteFile("empty.ini", "");
    char out[33];
    std::string long_name(33, 'k');
    struct {
        const char *file, *section, *key;
        int want;
    } cases[] = {
        {"cfg.ini", "S", "K", 0},
        {nullptr, "S", "K", 1},
        {"cfg.ini", nullptr, "K", 1},
        {"cfg.ini", "S", nullptr, 1},
        {"missing.ini", "S", "K", 1},
        {"cfg.ini", "", "K", 2},
        {"cfg.ini", long_name.c_str(), "K", 2},
        {"empty.ini", "S", "K", 2},
        {"cfg.ini", "S", "", 3},
        {"cfg.ini", "S", long_name.c_str(), 3},
        {"cfg.ini", "T", "K", 4},
        {"cfg.ini", "S", "L", 6},
    };
    for (auto c : cases) {
        strcpy(out, "junk");
        EXPECT_EQ(ReadKey(c.file, c.section, c.key, out, 32), c.want)
            << (c.file ? c.file : "(null)") << " " << (c.section ? c.section : "(null)") << " "
            << (c.key ? c.key : "(null)");
    }
    EXPECT_EQ(ReadKey("cfg.ini", "S", "K", nullptr, 32), 1);

    ResetAllocationFailures();
    // A failed allocation gives 3, the code of an unusable key name too, and leaves the output
    // empty.
    FailAllocation(1);
    EXPECT_EQ(ReadKey("cfg.ini", "S", "K", out, 32), 3);
    EXPECT_STREQ(out, "");
}

// The numbers differ from ReadKey's for the same cause: an empty file is 3 here and 2 there, a
// failed allocation 4 here and 3 there.
TEST_F(ReadSectionNameFiles, CodesOfTheFileOperations) {
    WriteFile("cfg.ini", "[S]\nK=v\n[T]\n");
    WriteFile("empty.ini", "");
    char out[33];
    EXPECT_EQ(ReadSectionName("cfg.ini", 1, out, 32), 0);
    EXPECT_STREQ(out, "T");
    EXPECT_EQ(ReadSectionName("cfg.ini", 2, out, 32), 5);
    EXPECT_EQ(ReadSectionName("empty.ini", 0, out, 32), 3);
    EXPECT_EQ(ReadSectionName("missing.ini", 0, out, 32), 1);
    EXPECT_EQ(ReadSectionName(nullptr, 0, out, 32), 1);
    EXPECT_EQ(ReadSectionName("cfg.ini", 0, nullptr, 32), 1);
    ResetAllocationFailures();
    FailAllocation(1);
    EXPECT_EQ(ReadSectionName("cfg.ini", 0, out, 32), 4);
}

// What is not a regular file is a file not opened, at once: a connect that
// reads the configuration never waits on a FIFO in the current directory.
TEST_F(ReadKeyFiles, OnlyARegularFileIsRead) {
    vrsq_test::MakeDirectory("dir.ini");  // left by an earlier run, or new
    char out[33];
    EXPECT_EQ(ReadKey("dir.ini", "S", "K", out, 32), 1);
    EXPECT_EQ(ReadSectionName("dir.ini", 0, out, 32), 1);
#ifndef _WIN32
    remove("fifo.ini");
    ASSERT_EQ(mkfifo("fifo.ini", 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so the read gets a thread
    // of its own and the test can time it.
    auto read = std::async(std::launch::async, [] {
        char text[33];
        return ReadKey("fifo.ini", "S", "K", text, 32);
    });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the read waited on the FIFO";
    EXPECT_EQ(read.get(), 1);
#endif
}

TEST_F(ReadSectionNameFiles, FileThatDisappearsBetweenReads) {
    WriteFile("cfg.ini", "[S]\nK=v\n");
    char out[33] = {};
    ASSERT_EQ(ReadSectionName("cfg.ini", 0, out, 32), 0);
    ASSERT_EQ(remove("cfg.ini"), 0);
    // One buffer serves as both the section name and the output.
    EXPECT_EQ(ReadKey("cfg.ini", out, "K", out, 32), 1);
    EXPECT_EQ(ReadSectionName("cfg.ini", 0, out, 32), 1);
}

// The search goes from [QMgr] to [QMgr1], [QMgr2] and so on, and ends with the lookup's code at
// the first section that is missing or has no QMgrName. So "qm_a" gives 6 at the nameless [QMgr1],
// only1.ini gives 4 for want of [QMgr] although [QMgr1] matches, and QM_X gives 4 when no [QMgr3]
// follows.
TEST_F(ReadQMgrKeyFiles, SearchesQMgrThenNumberedSections) {
    WriteFile("q.ini",
              "[QMgr]\nQMgrName=QM_A\nQMgrIp=10.1.2.3\nQMgrPort=21a0\n"
              "[QMgr1]\nQMgrIp=no.name\n"
              "[QMgr2]\nQMgrName=QM_C\nQMgrPort=abc\n");
    WriteFile("only1.ini", "[QMgr1]\nQMgrName=QM_A\nQMgrIp=10.1.2.3\n");
    WriteFile("two.ini",
              "[QMgr]\nQMgrName=QM_A\nQMgrPort=+77\n[QMgr1]\nQMgrName=QM_B\nQMgrPort=-3\n"
              "[QMgr2]\nQMgrName=QM_C\nQMgrPort=99999999999\n");
    char out[33] = {};
    EXPECT_EQ(ReadQMgrKey("q.ini", "QM_A", "QMgrIp", out, 32), 0);
    EXPECT_STREQ(out, "10.1.2.3");
    EXPECT_EQ(ReadQMgrKey("q.ini", "qm_a", "QMgrIp", out, 32),
              6);  // exact match; QMgr1 has no name
    EXPECT_EQ(ReadQMgrKey("only1.ini", "QM_A", "QMgrIp", out, 32), 4);
    EXPECT_EQ(ReadQMgrKey("two.ini", "QM_X", "QMgrIp", out, 32), 4);
    EXPECT_EQ(ReadQMgrKey("q.ini", nullptr, "QMgrIp", out, 32), 1);

    // A number is read up to the first character that cannot belong to it, so "21a0" gives 21; a
    // sign is accepted, and 99999999999 is held at 2147483647. With the file missing, the value
    // keeps its -1234.
    struct {
        const char *file, *qmgr;
        int want_rc, want;
    } ints[] = {
        {"q.ini", "QM_A", 0, 21},          {"two.ini", "QM_A", 0, 77},
        {"two.ini", "QM_B", 0, -3},        {"two.ini", "QM_C", 0, 2147483647},
        {"missing.ini", "QM_A", 1, -1234},
    };
    for (auto c : ints) {
        int value = -1234;
        EXPECT_EQ(ReadQMgrInt(c.file, c.qmgr, "QMgrPort", &value), c.want_rc) << c.qmgr;
        EXPECT_EQ(value, c.want) << c.file << " " << c.qmgr;
    }
    EXPECT_EQ(ReadQMgrInt("q.ini", "QM_A", "QMgrPort", nullptr), 1);
}

}  // namespace
}  // namespace vrsq
