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
#ifdef VRSQ_BROKER_BACKEND
#include "nats_test_server.h"
#endif

namespace {

using Outcome = vrsq_test::ProgramRun;

// Runs `program` with `args`, standard input empty; killed after 20 s.
Outcome RunProgram(const std::string &program, const std::vector<std::string> &args) {
    // The limit is given in milliseconds. It is a backstop for a program that starts serving when
    // it should have refused its arguments.
    return vrsq_test::RunProgram(program, args, 20 * 1000);
}

// The build passes in both paths as macros, so the tests run the programs it has just made and not
// ones found on the search path.
const std::string kCli = VRSQCLI_PATH;
const std::string kSim = PLATFORM_SIM_PATH;

// Starts one process per row of the table and holds the exit status and both output streams
// against it. A new option or limit needs only a new row, as long as its failure fits on one line
// of standard error.
TEST(CommandLine, UsageErrorsExitWithTwoAndOneLineNamingTheOption) {
    vrsq_test::MakeDirectory("a-directory");  // both left for the next run: they never change
    // One byte that is neither a users file line nor a trace. Rows that need a file that exists
    // use it, and so do those at the end that need a readable file with the wrong content.
    std::ofstream("a-file") << "x";
    // A well-formed users file, so that the row using it gets past --users and fails on the trace
    // given to --replay.
    std::ofstream("users-ok") << "demo BCF6E2D951A3\n";
    // One character over the limit of 32 for queue names. With ":1" added it also serves as a host
    // that is too long in VRSQ_SERVER.
    const std::string long_queue(33, 'Q');
    // The rows separate text that is no whole number from a number out of range: "1e3" and "1e309"
    // are "not a number", while 99999999999999999999, too large for any integer type in common
    // use, is reported as out of range like -5. Limits are tried just outside, such as 65536 for a
    // port.
    struct Case {
        std::string program;
        std::vector<std::string> args;
        // 2 for a command line or environment that is refused as such. The rows with 1 have valid
        // options, but name a users file or a trace whose content cannot be used.
        int status;
        // Looked for as a substring, so a row may give the whole message or just the part that
        // matters. It must not be empty, or it would match anything.
        std::string reason;       // on standard error
        // The default lets most rows leave it out. An address such as "::1:4222" is refused
        // because an IPv6 address needs brackets to tell its colons from the one before the port.
        std::string server = "";  // VRSQ_SERVER, unset when empty
    } cases[] = {
        {kCli, {}, 2, "vrsqcli: no command given"},
        {kCli, {"bogus"}, 2, "vrsqcli: bogus: unknown command"},
        {kCli, {"--bogus"}, 2, "vrsqcli: --bogus: unknown option"},
        {kCli, {"serve", "--foo"}, 2, "--foo: unknown option (see vrsqcli serve --help)"},
        {kCli, {"serve", "--port", "abc"}, 2, "--port: not a number"},
        {kCli, {"serve", "--port", "70000"}, 2, "--port: not from 0 to 65535"},
        {kCli, {"serve", "--port", "-1"}, 2, "--port: not from 0 to 65535"},
        {kCli, {"serve", "--max-requests", "x"}, 2, "--max-requests: not a number"},
        {kCli, {"serve", "--transport", "tcp"}, 2, "--transport: not embedded or nats"},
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
         {"request", "--user", "u", "--func", "E", "--password", "x", "--timeout", "-5"},
         2,
         "--timeout: not from 0 to 2147483647"},
        {kCli,
         {"request", "-p", "4222"},
         2,
         "vrsqcli: -p: unknown option (did you mean --port, --password, --password-file or "
         "--password-env?) (see vrsqcli request --help)"},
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
        {kCli, {"inspect", "-x.msg"}, 2, "-x.msg: unknown option (a file of that name: ./-x.msg)"},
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
        {kCli,
         {"encrypt", "--user", "a b", "--password", "x"},
         2,
         "--user: holds a blank (a space, a tab or a line end), which a users file cannot"},
        {kCli,
         {"encrypt", "--user", "#a", "--password", "x"},
         2,
         "--user: starts with '#', which a users file reads as a comment"},
        {kSim, {"--bogus"}, 2, "vrsq-platform-sim: --bogus: unknown option"},
        {kSim, {"extra"}, 2, "extra: unexpected argument"},
        {kSim, {"--port", "65536"}, 2, "--port: not from 0 to 65535"},
        {kSim, {"--max-requests", "1e309"}, 2, "--max-requests: not a number"},
        {kSim, {"--max-requests", "-5"}, 2, "--max-requests: not from 0 to 2147483647"},
        {kSim, {"--transport", "NATS"}, 2, "--transport: not embedded or nats"},
        // The server address from the environment.
        {kCli,
         {"serve"},
         2,
         "vrsqcli: VRSQ_SERVER=\"localhost\": expected host:port, [IPv6 address]:port or "
         "nats://host[:port] (see vrsqcli serve --help)",
         "localhost"},
        {kSim, {}, 2, "VRSQ_SERVER=\"::1:4222\": expected", "::1:4222"},
        {kSim, {}, 2, "(nats:// is the only URL scheme)", "tls://h:4222"},
        {kCli,
         {"request", "--user", "u", "--func", "E", "--password", "x"},
         2,
         "VRSQ_SERVER=\"h:65536\": the port is not from 0 to 65535",
         "h:65536"},
        {kCli,
         {"request", "--user", "u", "--func", "E", "--password", "x"},
         2,
         "VRSQ_SERVER: the host is longer than 32 characters",
         long_queue + ":1"},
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
        // The name without its directory, for failure messages. If the path has no slash, rfind
        // gives npos, adding 1 wraps to 0 and the whole string is kept.
        std::string line = c.program.substr(c.program.rfind('/') + 1);
        for (const std::string &a : c.args)
            line += " '" + a + "'";
        // The child inherits this process's environment, so the variable is set here, or unset so
        // that a value from outside cannot replace the error the row expects.
        vrsq_test::SetEnv("VRSQ_SERVER", c.server.empty() ? nullptr : c.server.c_str());
        Outcome r = RunProgram(c.program, c.args);
        // Unset again at once, since the later tests run their programs in the same environment.
        vrsq_test::SetEnv("VRSQ_SERVER", nullptr);
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << line << "\n" << r.err;
        // The first line end must be the last byte, which makes the output exactly one line. With
        // empty output both sides would be npos and agree; the check for the reason above is what
        // catches that case.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << line << ": one line\n" << r.err;
        // Errors belong on standard error alone, so that a script reading the output never takes a
        // message for data.
        EXPECT_TRUE(r.out.empty()) << line << "\n" << r.out;
    }
}

TEST(CommandLine, HelpAndVersionExitWithZero) {
    for (const std::string &program : {kCli, kSim}) {
        // Both separators are searched for, because the path may be a Windows one.
        const std::string name = program.substr(program.find_last_of("/\\") + 1);
        Outcome version = RunProgram(program, {"--version"});
        EXPECT_EQ(version.status, 0);
        // The version line gives the name without ".exe": "vrsqcli.exe" and "vrsqcli" both give
        // "vrsqcli". In the second case find returns npos and substr keeps the whole name.
        EXPECT_EQ(version.out, name.substr(0, name.find(".exe")) + " " + VRSQLINK_VERSION + "\n");
        Outcome help = RunProgram(program, {"--help"});
        EXPECT_EQ(help.status, 0);
        // The help has to state the exit status that the test above relies on.
        EXPECT_NE(help.out.find("2 for a usage error"), std::string::npos) << help.out;
    }
    // The subcommands belong to vrsqcli alone, so the simulator is not run here. A command added
    // to the tool needs its name in this list to have its help checked.
    for (const char *command : {"inspect", "request", "replay-check", "serve", "encrypt"}) {
        Outcome help = RunProgram(kCli, {command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find("2 for a usage error"), std::string::npos) << command;
    }
    // Where the commands that connect take the queue manager from.
    const std::vector<std::vector<std::string>> connecting = {
        {"request", "--help"}, {"serve", "--help"}, {"--help"}};
    for (const std::vector<std::string> &args : connecting) {
        // Two arguments are a subcommand and --help, for vrsqcli; the row with --help alone is for
        // the simulator, which has no subcommands.
        Outcome help = RunProgram(args.size() == 2 ? kCli : kSim, args);
        // The option with its choices and both environment variables must be in the help, since
        // any of them can decide where a command connects.
        for (const char *want : {"--transport", "{embedded,nats}", "VRSQ_SERVER", "DQMX_TRANSPORT"})
            EXPECT_NE(help.out.find(want), std::string::npos) << args[0] << ": " << want;
    }
}

// Failures to connect name what the tool can tell about them, and show
// that --transport, VRSQ_SERVER and DQMX_TRANSPORT reach the middleware.
TEST(CommandLine, ConnectionFailuresNameTheirCause) {
    // A row is a valid command line that fails only when the program tries to connect, or to use
    // its connection settings.
    struct Case {
        std::string program;
        std::vector<std::string> args;
        // Variables set for this row's process alone. They are given as pairs because some rows
        // need two at once.
        std::vector<std::pair<const char *, std::string>> env;
        std::string reason;
    };
    // A vector, since builds with the broker backend append more rows below. This first row needs
    // no broker: the unknown transport name is refused with 3011, and the address in the message
    // is the default one.
    std::vector<Case> cases = {
        {kCli,
         {"serve"},
         {{"DQMX_TRANSPORT", "bogus"}},
         "vrsqcli serve: cannot connect to the queue manager at 127.0.0.1:1414: 3011 "
         "(DQMX_TRANSPORT=\"bogus\" names no transport (embedded or nats))"},
    };
#ifdef VRSQ_BROKER_BACKEND
    // A port found free at this moment, so nothing should be listening there and the connection is
    // refused. The number goes into both the arguments and the expected messages.
    const std::string p = std::to_string(dqmx_test::FreePort());
    const std::string at = "127.0.0.1:" + p;
    // Gives an address but neither a port nor a transport. The expected text has localhost from
    // here with the port and nats from VRSQ_SERVER, which shows that an option replaces just its
    // own part of the URL.
    const std::vector<std::string> request_localhost = {"request",    "--user",       "demo",
                                                        "--password", "demo-pass-12", "--func",
                                                        "ECHO",       "--address",    "localhost"};
    // The first three rows fail to reach a server (3010). The others fail on the settings
    // themselves: 7 replicas where 1 to 5 are allowed, a certificate without its key (both 3016),
    // and a CA file that does not exist (3014).
    cases.insert(
        cases.end(),
        {
            {kCli,
             {"serve", "--transport", "nats", "--port", p},
             {},
             "vrsqcli serve: cannot connect to the queue manager at " + at +
                 ": 3010 (the queue "
                 "manager at " +
                 at +
                 " cannot be reached over the nats transport: is a nats-server "
                 "with JetStream (-js) listening there?)"},
            {kSim,
             {},
             {{"VRSQ_SERVER", "nats://" + at}},
             at + ": 3010 (the queue manager at " + at},
            // The address from the option, the port and the transport from the URL.
            {kCli,
             request_localhost,
             {{"VRSQ_SERVER", "nats://" + at}},
             "vrsqcli request: connect and login failed: 3010 (the queue manager at localhost:" +
                 p + " cannot be reached over the nats transport"},
            {kCli,
             {"serve", "--transport", "nats"},
             {{"DQMX_NATS_REPLICAS", "7"}, {"DQMX_NATS_STORAGE", "file"}},
             "3016 (a DQMX_NATS_* setting has a value it cannot take: DQMX_NATS_REPLICAS=\"7\" "
             "(1 to 5), DQMX_NATS_STORAGE=\"file\" (file or memory))"},
            {kSim,
             {"--transport", "nats"},
             {{"DQMX_NATS_CERT", "client.pem"}},
             "3016 (a DQMX_NATS_* setting has a value it cannot take: DQMX_NATS_CERT without "
             "DQMX_NATS_KEY (both or neither))"},
            {kSim,
             {"--transport", "nats"},
             {{"DQMX_NATS_CA", "missing.pem"}},
             "3014 (a TLS file cannot be read: DQMX_NATS_CA=missing.pem: No such file or "
             "directory)"},
        });
#endif
    for (const Case &c : cases) {
        std::string line = c.program.substr(c.program.rfind('/') + 1);
        // Each variable goes in front of what is there, so they appear in reverse order: the
        // replicas row reads DQMX_NATS_STORAGE=file DQMX_NATS_REPLICAS=7 vrsqcli 'serve' and so
        // on.
        for (const auto &e : c.env)
            line = std::string(e.first) + "=" + e.second + " " + line;
        for (const std::string &a : c.args)
            line += " '" + a + "'";
        // All of the row's variables must be in place before the program starts, as it gets a copy
        // of the environment at that moment.
        for (const auto &e : c.env)
            vrsq_test::SetEnv(e.first, e.second.c_str());
        Outcome r = RunProgram(c.program, c.args);
        // Unset and not restored: the next row, and any later test, must not run with this row's
        // settings.
        for (const auto &e : c.env)
            vrsq_test::SetEnv(e.first, nullptr);
        // 1 and not 2, because the command line itself was accepted.
        EXPECT_EQ(r.status, 1) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << line << "\n" << r.err;
    }
}

// Serving on the embedded transport says that nothing outside can reach it.
TEST(CommandLine, ServingOnTheEmbeddedTransportSaysOnlyThisProcessCanReachIt) {
#ifdef _WIN32
    // Both programs serve until stopped, so each row takes this whole time. It must be long enough
    // for the program to start and write its notice before it is killed.
    const int wait_ms = 8000;  // a process under Wine takes a while to start
#else
    const int wait_ms = 2000;
#endif
    // Each row has a port of its own, named in the arguments and, for vrsqcli, in the expected
    // text as well.
    struct Case {
        std::string program;
        std::vector<std::string> args;
        // Matched across line ends, so for vrsqcli the warning must come directly before the line
        // that says it is serving.
        std::string notice;
    } cases[] = {
        {kCli,
         {"serve", "--port", "14197"},
         "vrsqcli serve: the embedded transport: only this process can reach its queue manager, "
         "so no vrsqcli request can (--transport nats serves through a broker)\n"
         "vrsqcli serve: serving VRSQ.REQUEST on 127.0.0.1:14197 until stopped\n"},
        {kSim,
         {"--port", "14198"},
         "vrsq-platform-sim: the embedded transport: only this process can reach its queue "
         "manager (--transport nats serves through a broker)\n"},
    };
    for (const Case &c : cases) {
        Outcome r = vrsq_test::RunProgram(c.program, c.args, wait_ms);  // stopped by the kill
        // Only the text is checked. The exit status says nothing here, as the program is ended
        // from outside; what it wrote before that is still in err.
        EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
    }
}

}  // namespace
