// The command lines of vrsqcli and vrsq-platform-sim as their help describes
// them: every usage error exits with 2 and one line that names the option and
// what it expects, and nothing runs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform_calls.h"
#include "run_program.h"
#include "vrsqlink_version.h"

namespace {

using Outcome = vrsq_test::ProgramRun;

// Runs `program` with `args`, standard input empty; killed after 20 s.
Outcome RunProgram(const std::string &program, const std::vector<std::string> &args) {
    return vrsq_test::RunProgram(program, args, 20 * 1000);
}

const std::string kCli = VRSQCLI_PATH;
const std::string kSim = PLATFORM_SIM_PATH;

TEST(CommandLine, UsageErrorsExitWithTwoAndOneLineNamingTheOption) {
    vrsq_test::MakeDirectory("a-directory");  // both left for the next run: they never change
    std::ofstream("a-file") << "x";
    std::ofstream("users-ok") << "demo BCF6E2D951A3\n";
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
        {kSim, {"--strict"}, 2, "--strict requires --replay"},
        {kSim, {"--replay"}, 2, "--replay: missing value"},
        {kSim, {"--replay", "missing"}, 2, "--replay: cannot read missing"},
        {kSim, {"--replay", "a-file", "--match", "any"}, 2, "--match: not one of content, order"},
        {kCli, {"serve", "--after-last", "fail"}, 2, "--after-last requires --replay"},
        {kCli,
         {"serve", "--replay", "a-file", "--unmatched-retcode", "1000000"},
         2,
         "--unmatched-retcode: not from -99999 to 999999"},
        {kCli, {"replay-check", "--user", "u", "--password", "x"}, 2, "TRACE: missing (required)"},
        {kCli, {"replay-check", "a-directory", "--user", "u"}, 2, "a-directory is a directory"},
        // Not a usage error, but refused before either says it serves.
        {kSim, {"--users", "a-file"}, 1, "vrsq-platform-sim: a-file:1: expected"},
        {kCli, {"serve", "--users", "a-file"}, 1, "vrsqcli serve: a-file:1: expected"},
        {kSim,
         {"--users", "users-ok", "--replay", "a-file"},
         1,
         "vrsq-platform-sim: a-file: not a trace"},
        {kCli, {"serve", "--replay", "a-file", "a-file"}, 1, "vrsqcli serve: a-file: not a trace"},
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
        EXPECT_EQ(version.out, std::string(VRSQLINK_VERSION) + "\n");
        Outcome help = RunProgram(program, {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("2 for a usage error"), std::string::npos) << help.out;
    }
    for (const char *command : {"inspect", "request", "replay-check", "serve", "encrypt"}) {
        Outcome help = RunProgram(kCli, {command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find("2 for a usage error"), std::string::npos) << command;
    }
}

}  // namespace
