// The command lines of vrsqcli and vrsq-platform-sim as their help describes
// them: every usage error exits with 2 and one line that names the option and
// what it expects, and nothing runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `program` with `args`, standard input empty; killed after 20 s.
Outcome RunProgram(const std::string &program, const std::vector<std::string> &args) {
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Tests run at once in one directory: the files are this process's.
    const std::string out = "out." + std::to_string(getpid()),
                      err = "err." + std::to_string(getpid());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    Outcome r;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return r;
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 4000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(5 * 1000);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out.c_str());
    r.err = Slurp(err.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

const std::string kCli = VRSQCLI_PATH;
const std::string kSim = PLATFORM_SIM_PATH;

TEST(CommandLine, UsageErrorsExitWithTwoAndOneLineNamingTheOption) {
    mkdir("a-directory", 0700);  // both left for the next run: they never change
    std::ofstream("a-file") << "x";
    const std::string long_queue(33, 'Q');
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string reason;  // on standard error
    } cases[] = {
        {kCli, {}, 2, "vrsqcli: no command given"},
        {kCli, {"bogus"}, 2, "vrsqcli: bogus: unknown command"},
        {kCli, {"--bogus"}, 2, "vrsqcli: --bogus: unknown option"},
        {kCli, {"serve", "--foo"}, 2, "--foo: unknown option (see vrsqcli serve --help)"},
        {kCli, {"serve", "--port", "abc"}, 2, "--port: not a number"},
        {kCli, {"serve", "--port", "70000"}, 2, "--port: not from 0 to 65535"},
        {kCli, {"serve", "--port", "-1"}, 2, "--port: not a number"},
        {kCli, {"serve", "--port"}, 2, "--port: missing value"},
        {kCli, {"serve", "--port", "1", "--port", "2"}, 2, "--port: given more than once"},
        {kCli,
         {"request", "--user", "u", "--func", "E", "--raw=maybe"},
         2,
         "--raw: takes no value"},
        {kCli, {"request", "--func", "ECHO", "--password", "x"}, 2, "--user: missing (required)"},
        {kCli,
         {"request", "--user", "u", "--func", "TOOLONGFN", "--password", "x"},
         2,
         "--func: longer than 8 characters"},
        {kCli, {"request", "--user", "u", "--func", "", "--password", "x"}, 2, "--func: empty"},
        {kCli,
         {"request", "--user", "u", "--func", "E", "--password", "x", "--timeout", "1e3"},
         2,
         "--timeout: not a number"},
        {kCli,
         {"request", "--user", "u", "--func", "E", "--password", "x", "--timeout",
          "99999999999999999999"},
         2,
         "--timeout: not from 0 to 2147483647"},
        {kCli,
         {"request", "--user", "u", "--func", "E", "--request-queue", long_queue},
         2,
         "--request-queue: longer than 32 characters"},
        {kCli,
         {"request", "--user", "u", "--func", "E", "--password", "x", "--password-file", "a-file"},
         2,
         "--password: not together with --password-file"},
        {kCli,
         {"request", "--user", "u", "--func", "E", "--password-file", "a-directory"},
         2,
         "--password-file: a-directory is a directory, not a file"},
        {kCli,
         {"request", "--user", "u", "--func", "E", "--password", "x", "--body", "a-directory"},
         2,
         "cannot read the body file a-directory: Is a directory"},
        {kCli,
         {"request", "--user", "u", "--func", "E", "--password", "x", "--body", "missing"},
         2,
         "cannot read the body file missing: No such file or directory"},
        {kCli, {"inspect"}, 2, "FILE: missing (required)"},
        {kCli, {"inspect", "a-directory"}, 2, "cannot read a-directory: Is a directory"},
        {kCli,
         {"inspect", "--summary", "--damaged", "a-file"},
         2,
         "--summary: not together with --damaged"},
        {kCli, {"inspect", "a-file", "another"}, 2, "another: unexpected argument"},
        {kCli,
         {"serve", "--users", "missing"},
         2,
         "--users: cannot read missing: No such file or directory"},
        {kCli, {"serve", "--queue", long_queue}, 2, "--queue: longer than 32 characters"},
        {kCli,
         {"encrypt", "--user", "averylonguser", "--password", "x"},
         2,
         "--user: longer than 8 characters"},
        {kSim, {"--bogus"}, 2, "vrsq-platform-sim: --bogus: unknown option"},
        {kSim, {"extra"}, 2, "extra: unexpected argument"},
        {kSim, {"--port", "65536"}, 2, "--port: not from 0 to 65535"},
        {kSim, {"--max-requests", "1e309"}, 2, "--max-requests: not a number"},
        {kSim, {"--max-requests", "-5"}, 2, "--max-requests: not a number"},
        {kSim, {"--users", "a-directory"}, 2, "--users: a-directory is a directory"},
        // Not a usage error, but refused before either says it serves.
        {kSim, {"--users", "a-file"}, 1, "vrsq-platform-sim: a-file:1: expected"},
        {kCli, {"serve", "--users", "a-file"}, 1, "vrsqcli serve: a-file:1: expected"},
    };
    for (const Case &c : cases) {
        std::string line = c.program.substr(c.program.rfind('/') + 1);
        for (const std::string &a : c.args)
            line += " '" + a + "'";
        Outcome r = RunProgram(c.program, c.args);
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << line << ": one line\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << line << "\n" << r.out;
    }
}

TEST(CommandLine, HelpAndVersionExitWithZero) {
    for (const std::string &program : {kCli, kSim}) {
        Outcome version = RunProgram(program, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(VRSQ_TOOLS_VERSION) + "\n");
        Outcome help = RunProgram(program, {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("2 for a usage error"), std::string::npos) << help.out;
    }
    for (const char *command : {"inspect", "request", "serve", "encrypt"}) {
        Outcome help = RunProgram(kCli, {command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find("2 for a usage error"), std::string::npos) << command;
    }
}

}  // namespace
