// melvarin-tool run as a user runs it: bad command lines, failures and what it
// prints, checked against its exit status, standard output and standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform_calls.h"
#include "run_program.h"
#include "test_support.h"
#include "vrsqlink_version.h"

namespace melvarin {
namespace {

using ToolRun = vrsq_test::ProgramRun;

// Runs the tool with `args` in the current directory; waits at most ten
// seconds, then kills it.
ToolRun RunTool(const std::vector<std::string> &args) {
    return vrsq_test::RunProgram(MELVARIN_TOOL, args, 10 * 1000);
}

// Gives a test its own directory with u.dat, a valid file of the texts a to f. The tests name
// files relatively and set the key in their own process, so the tool has to start with the same
// directory and environment.
class MelvarinToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tool takes its locale from the environment. The messages expected below are UTF-8
        // Chinese with English system reasons, so the locale is pinned before the first run.
        vrsq_test::SetEnv("LC_ALL", "C.UTF-8");
        // Null selects the default key. This has to precede the create below, or u.dat would be
        // written under whatever key the environment held.
        vrsq_test::SetEnv("MELVARIN_FILE_KEY", nullptr);
        std::string dir = vrsq_test::MakeTemporaryDirectory("tool.XXXXXX");
        ASSERT_NE(dir, "");
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(RunTool({"create", "u.dat", "a", "b", "c", "d", "e", "f"}).status, 0);
    }
    // The working directory belongs to the process and would otherwise carry over into the next
    // SetUp.
    void TearDown() override { EXPECT_EQ(chdir(".."), 0); }
};

// Covers the points where main turns a command line down: its look at the first word, the parser's
// errors, leftover arguments and ParseSize. The sizes reach separate branches: -1 fails the digit
// test, 2147483648 has ten digits and fails the comparison with INT_MAX, and the run of nines is
// refused by its length before any conversion.
TEST_F(MelvarinToolTest, BadCommandLinesExitWithTwoAndOneLineNamingWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        std::string err;  // all of standard error
    } cases[] = {
        {{}, "missing subcommand (create, show, rewrite, hex or code)"},
        {{"frob"}, "unknown subcommand 'frob' (expected create, show, rewrite, hex or code)"},
        {{"--frob"}, "unknown option --frob"},
        {{"show"}, "show: missing path (file to read; - reads standard input)"},
        {{"show", "u.dat", "more"}, "show: unexpected argument 'more'"},
        {{"show", "--frob", "u.dat"}, "show: unknown option --frob"},
        {{"create", "p", "a", "b"}, "create: missing field3 (text of field 3)"},
        {{"code", "a"}, "code: missing second (second text)"},
        {{"rewrite", "u.dat", "--field2"},
         "rewrite: --field2: missing value (new text of field 2)"},
        {{"rewrite", "u.dat", "--field2=a", "--field2=b"},
         "rewrite: --field2: given more than once"},
        {{"rewrite", "u.dat", "--field7", "x"}, "rewrite: unknown option --field7"},
        {{"hex", "u.dat", "--size"},
         "hex: --size: missing value (number of bytes, 0 to 2147483647; default 1024)"},
        {{"hex", "u.dat", "--size", "ten"}, "hex: --size: not a number of bytes (0 to 2147483647)"},
        {{"hex", "u.dat", "--size", "-1"}, "hex: --size: not a number of bytes (0 to 2147483647)"},
        {{"hex", "u.dat", "--size", "2147483648"}, "hex: --size: too large (at most 2147483647)"},
        {{"hex", "u.dat", "--size", "99999999999999999999"},
         "hex: --size: too large (at most 2147483647)"},
        {{"fr\x1b[2Job"},
         "unknown subcommand 'fr\\x1b[2Job' (expected create, show, rewrite, hex "
         "or code)"},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &a : c.args) {
            line += " " + a;
        }
        SCOPED_TRACE("melvarin-tool" + line);
        ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "melvarin-tool: " + c.err + "\n");
        EXPECT_EQ(run.out, "");
    }
}

// Help and version leave the parser as CLI::Success, which main catches apart from real errors,
// hence status 0 and text on standard output.
TEST_F(MelvarinToolTest, VersionAndHelp) {
    ToolRun version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("melvarin-tool ") + VRSQLINK_VERSION + "\n");
    ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    // Searched for as one piece, so the description in main must keep this phrase on one line.
    EXPECT_NE(help.out.find("2 for a command line it cannot use"), std::string::npos) << help.out;
    // The program's name, not the path it was run from.
    EXPECT_NE(help.out.find("\nUsage: melvarin-tool [OPTIONS] SUBCOMMAND\n"), std::string::npos)
        << help.out;
    ToolRun show_help = RunTool({"show", "--help"});
    EXPECT_NE(show_help.out.find("\nUsage: melvarin-tool show [OPTIONS] path\n"), std::string::npos)
        << show_help.out;
}

// Standard input reaches the library through a temporary file. The second case checks that the
// message names (standard input) instead of that file's path, and that the size test still works
// on the copy.
TEST_F(MelvarinToolTest, ShowDashReadsStandardInput) {
    WriteWholeFile("short.dat", std::string(100, 'x'));
    struct Case {
        const char *input;
        int status;
        std::string out, err;
    } cases[] = {
        {"u.dat", 0, "field 1: a\nfield 2: b\nfield 3: c\nfield 4: d\nfield 5: e\nfield 6: f\n",
         ""},
        {"short.dat", 1, "",
         "melvarin-tool: 读文件(standard input)失败 (the file has 100 bytes; a user information "
         "file has 1024)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        ToolRun run = vrsq_test::RunProgram(MELVARIN_TOOL, {"show", "-"}, 10 * 1000, c.input);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// The text in brackets follows the order of tests in the tool's Reason: not a regular file, then
// the system's error, then a size that falls short. Creating over u.dat meets none of them, so the
// library's message stands without brackets.
TEST_F(MelvarinToolTest, FailuresGiveTheSystemsReasonAndTheSizeExpected) {
    WriteWholeFile("short.dat", std::string(100, 'x'));
    ASSERT_EQ(vrsq_test::MakeDirectory("dir.dat"), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    std::vector<Case> cases = {
        {{"show", "missing.dat"},
         "只读打开文件missing.dat失败 (" + std::string(strerror(ENOENT)) + ")"},
        {{"rewrite", "missing.dat", "--field1", "x"},
         "只读打开文件missing.dat失败 (" + std::string(strerror(ENOENT)) + ")"},
        {{"create", "none/u.dat", "a", "b", "c", "d", "e", "f"},
         "独占打开文件none/u.dat失败 (" + std::string(strerror(ENOENT)) + ")"},
        {{"show", "short.dat"},
         "读文件short.dat失败 (the file has 100 bytes; a user information file has 1024)"},
        {{"hex", "u.dat", "--size", "2000"},
         "读文件u.dat失败 (the file has 1024 bytes, fewer than the 2000 asked for)"},
        {{"show", "dir.dat"}, "只读打开文件dir.dat失败 (not a regular file)"},
        {{"create", "u.dat", "a", "b", "c", "d", "e", "f"}, "用户信息文件u.dat已经存在"},
    };
#ifndef _WIN32
    // Windows has no FIFOs, and allows no control bytes in file names.
    ASSERT_EQ(mkfifo("fifo.dat", 0600), 0);
    // Opening a FIFO for reading blocks while it has no writer, and the run would then be killed
    // after ten seconds instead of exiting with 1.
    cases.push_back({{"show", "fifo.dat"}, "只读打开文件fifo.dat失败 (not a regular file)"});
    // The ESC and BEL bytes in the name must come out as \x1b and \x07 even where the library's
    // message carries the name.
    cases.push_back(
        {{"show", "m\x1b]0;x\x07.dat"},
         "只读打开文件m\\x1b]0;x\\x07.dat失败 (" + std::string(strerror(ENOENT)) + ")"});
#endif
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "melvarin-tool: " + c.err + "\n");
    }
}

// Under a key other than the one it was written with, a file reads as
// garbage: show and rewrite refuse it, and the rewrite writes nothing.
TEST_F(MelvarinToolTest, AWrongKeyIsRefusedAndNothingIsWritten) {
    const std::string written = ReadWholeFile("u.dat");
    // A well-formed key, so the runs get past the check of the key itself and fail at the marker.
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", "123");
    const std::string refused =
        "melvarin-tool: u.dat does not decode as a user information record under the file key "
        "(the marker is missing); written with another MELVARIN_FILE_KEY? ";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"show", "u.dat"}, refused + "Nothing shown (--force shows it anyway).\n"},
        {{"rewrite", "u.dat", "--field1", "x"},
         refused + "Nothing written (--force rewrites it anyway).\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadWholeFile("u.dat"), written);
    }

    // --force does as asked: the garbage is shown, and a rewrite under the
    // wrong key keeps the fields it does not touch readable with the right one.
    ToolRun shown = RunTool({"show", "--force", "u.dat"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out.find("field 1: a\n"), std::string::npos) << shown.out;
    // Field 1 is read under 123 and written back under 123, which cancels out, so its text
    // survives under the default key. The marker is written anew instead of carried over, so it
    // decodes under 123 alone.
    EXPECT_EQ(RunTool({"rewrite", "u.dat", "--force", "--field6", "g"}).status, 0);
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", nullptr);
    ToolRun back = RunTool({"show", "u.dat"});
    EXPECT_EQ(back.status, 1) << "the marker, rewritten under the wrong key, is garbage now";
    EXPECT_NE(RunTool({"show", "--force", "u.dat"}).out.find("field 1: a\n"), std::string::npos);
}

// U+009B is a control character that UTF-8 stores as C2 9B, and both bytes are expected escaped,
// while 中文 passes unchanged. The backslash is doubled so that a typed \x1b cannot be mistaken for
// a real ESC byte.
TEST_F(MelvarinToolTest, PrintedFieldsCarryNoControlBytes) {
#ifdef _WIN32
    GTEST_SKIP()
        << "a Windows command line carries text in the system's code page, not these bytes";
#else
    ASSERT_EQ(
        RunTool({"create", "esc.dat", "a\x1b[31m", "back\\slash", "c1\xc2\x9b", "\t", "e", "中文"})
            .status,
        0);
    ToolRun run = RunTool({"show", "esc.dat"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "field 1: a\\x1b[31m\n"
              "field 2: back\\\\slash\n"
              "field 3: c1\\xc2\\x9b\n"
              "field 4: \\x09\n"
              "field 5: e\n"
              "field 6: 中文\n");
#endif
}

}  // namespace
}  // namespace melvarin
