// melvarin-tool run as a user runs it: bad command lines, failures and what it
// prints, checked against its exit status, standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform_calls.h"
#include "test_support.h"

#ifndef _WIN32
extern char **environ;
#endif

namespace melvarin {
namespace {

struct ToolRun {
    int status = -1;  // the exit status; -1 when it did not exit in time
    std::string out;
    std::string err;
};

#ifdef _WIN32
// `arg` quoted for a Windows command line as the C runtime splits it.
std::string Quoted(const std::string &arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

HANDLE Inheritable(const char *name, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The tool writes text: CRLF line ends on Windows, given back as LF.
std::string TextOf(const std::string &file) {
    std::string text = ReadWholeFile(file);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    }
    return out;
}

// Runs the tool with `args` in the current directory, its output into two
// files; waits at most ten seconds, then ends it.
ToolRun RunTool(const std::vector<std::string> &args) {
    std::string line = Quoted(MELVARIN_TOOL);
    for (const std::string &a : args)
        line += " " + Quoted(a);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    start.hStdOutput = Inheritable("tool.out", GENERIC_WRITE, CREATE_ALWAYS);
    start.hStdError = Inheritable("tool.err", GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process = {};
    ToolRun run;
    BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &start, &process);
    for (HANDLE h : {start.hStdInput, start.hStdOutput, start.hStdError})
        CloseHandle(h);
    if (!started) {
        ADD_FAILURE() << "cannot run " << MELVARIN_TOOL << ": error " << GetLastError();
        return run;
    }
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 255);
        WaitForSingleObject(process.hProcess, INFINITE);
    } else if (GetExitCodeProcess(process.hProcess, &code)) {
        run.status = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.out = TextOf("tool.out");
    run.err = TextOf("tool.err");
    return run;
}
#else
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
#endif

class MelvarinToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vrsq_test::SetEnv("LC_ALL", "C.UTF-8");
        vrsq_test::SetEnv("MELVARIN_FILE_KEY", nullptr);
        std::string dir = vrsq_test::MakeTemporaryDirectory("tool.XXXXXX");
        ASSERT_NE(dir, "");
        ASSERT_EQ(chdir(dir.c_str()), 0);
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
    cases.push_back({{"show", "fifo.dat"}, "只读打开文件fifo.dat失败 (not a regular file)"});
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
