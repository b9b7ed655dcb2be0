// melvarin-tool run as a user runs it: bad command lines, failures and what it
// prints, checked against its exit status, standard output and standard error.
#include <gtest/gtest.h>

#ifdef _WIN32
// These runs use POSIX means (posix_spawn, FIFOs, control bytes in file
// names); on Windows the tool runs from end to end in melvarin.tool_end_to_end.
TEST(MelvarinToolTest, CommandLines) {
    GTEST_SKIP() << "the tool is started with posix_spawn and given FIFOs and control bytes in "
                    "file names, which Windows does not have";
}
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char **environ;

namespace melvarin {
namespace {

struct ToolRun {
    int status = -1;  // the exit status; -1 when it did not exit in time
    std::string out;
    std::string err;
};

// Runs the tool with `args` in the current directory, its output into two
// files; waits at most ten seconds, then kills it.
ToolRun RunTool(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(MELVARIN_TOOL));
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "tool.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, "tool.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    ToolRun run;
    int rc = posix_spawn(&pid, MELVARIN_TOOL, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
        ADD_FAILURE() << "cannot run " << MELVARIN_TOOL << ": " << strerror(rc);
        return run;
    }
    int wstatus = 0;
    for (int waited = 0; waitpid(pid, &wstatus, WNOHANG) == 0; ++waited) {
        if (waited == 1000) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    }
    run.out = ReadWholeFile("tool.out");
    run.err = ReadWholeFile("tool.err");
    return run;
}

class MelvarinToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("MELVARIN_FILE_KEY");
        char dir[] = "tool.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chdir(dir), 0);
        ASSERT_EQ(RunTool({"create", "u.dat", "a", "b", "c", "d", "e", "f"}).status, 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(".."), 0); }
};

TEST_F(MelvarinToolTest, BadCommandLinesExitWithTwoAndOneLineNamingWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        std::string err;  // all of standard error
    } cases[] = {
        {{}, "missing subcommand (create, show, rewrite, hex or code)"},
        {{"frob"}, "unknown subcommand 'frob' (expected create, show, rewrite, hex or code)"},
        {{"--frob"}, "unknown option --frob"},
        {{"show"}, "show: missing path (file to read)"},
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

TEST_F(MelvarinToolTest, VersionAndHelp) {
    ToolRun version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("melvarin-tool ") + MELVARIN_TOOL_VERSION + "\n");
    ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("2 for a command line it cannot use"), std::string::npos) << help.out;
}

TEST_F(MelvarinToolTest, FailuresGiveTheSystemsReasonAndTheSizeExpected) {
    WriteWholeFile("short.dat", std::string(100, 'x'));
    ASSERT_EQ(mkfifo("fifo.dat", 0600), 0);
    ASSERT_EQ(mkdir("dir.dat", 0700), 0);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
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
        {{"show", "fifo.dat"}, "只读打开文件fifo.dat失败 (not a regular file)"},
        {{"show", "dir.dat"}, "只读打开文件dir.dat失败 (not a regular file)"},
        {{"create", "u.dat", "a", "b", "c", "d", "e", "f"}, "用户信息文件u.dat已经存在"},
        {{"show", "m\x1b]0;x\x07.dat"},
         "只读打开文件m\\x1b]0;x\\x07.dat失败 (" + std::string(strerror(ENOENT)) + ")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "melvarin-tool: " + c.err + "\n");
    }
}

TEST_F(MelvarinToolTest, PrintedFieldsCarryNoControlBytes) {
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
}

}  // namespace
}  // namespace melvarin
#endif  // _WIN32
