// vrsqcli: the queue client's command-line tool. Each command adds its
// options to the command line and runs from them.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli_usage.h"
#include "reason_text.h"
#ifdef VRSQCLI_DEMO
#include "demo.h"
#include "demo_replay.h"
#endif
#ifdef VRSQCLI_BROKER_DEMO
#include "demo_broker.h"
#endif
#include "encrypt.h"
#include "inspect.h"
#include "replay_check.h"
#include "replay_options.h"
#include "request.h"
#include "serve.h"
#include "server_settings.h"
#include "simulator.h"
#include "vrsqlink_version.h"

namespace vrsqcli {
namespace {

using vrsq_cli::Port;
using vrsq_cli::ReadableFile;
using vrsq_cli::Text;
using vrsq_cli::WholeNumber;

// One subcommand and the action behind it. `app` is borrowed: the root CLI::App in main owns the
// subcommand, so a Command may not be used after that object is gone.
struct Command {
    CLI::App *app;
    // Called at most once, after parsing; its result becomes the exit status of the process. The
    // closure also owns the option storage the parser wrote into.
    std::function<int()> run;
};

// Starts with a blank because it is glued to help texts that end in a comma or semicolon.
const char kUsageStatus[] = " 2 for a usage error.";

// Binds the three password sources to `input`. The parser keeps references to these fields and
// fills them later, so `input` has to outlive parsing. Nothing is read here: ReadPassword picks
// the source when the command runs.
void AddPasswordOptions(CLI::App *cmd, PasswordInput *input) {
    auto *pw = cmd->add_option("--password", input->password,
                               "password (visible to other users of this machine: prefer "
                               "--password-file or the environment)");
    auto *file = cmd->add_option("--password-file", input->password_file,
                                 "read the password from the first line of this file")
                     ->check(ReadableFile());
    // Exclusion works both ways in CLI11, so giving both options is a usage error in either order.
    // --password-env needs no such rule: it has a default, and ReadPassword turns to it only when
    // the other two are empty.
    pw->excludes(file);
    // capture_default_str copies the field's value at this moment into the help text, so a default
    // must already be in the struct when the option is added.
    cmd->add_option("--password-env", input->password_env,
                    "environment variable that holds the password")
        ->check(Text(255))
        ->capture_default_str();
}

// Where `request` and `replay-check` connect, and as whom.
// The options `request` and `replay-check` share: where to connect (with
// --transport, and VRSQ_SERVER settled by SettleServer before running) and
// as whom.
void AddConnectionOptions(CLI::App *cmd, ConnectionOptions *c, vrsq_cli::ServerOptions *server) {
    // The Option pointers are kept in `server` for SettleServer. After parsing, an Option can
    // still tell whether it was given, which the string cannot, since it holds a default either
    // way. The limit of 32 is spelled out by hand in the help texts here, while the checks use
    // kFieldMax, so the two must change together.
    server->address =
        cmd->add_option("--address", c->address, "queue manager address (at most 32 characters)")
            ->check(Text(kFieldMax))
            ->capture_default_str();
    server->port = cmd->add_option("--port", c->port, "queue manager port")
                       ->check(Port())
                       ->capture_default_str();
    // Has to come before parsing, like each add_option call; the choice lands in `server`, not in
    // `c`.
    vrsq_cli::AddTransportOption(cmd, server);
    cmd->add_option("--user", c->user, "user name (at most 32 characters)")
        ->check(Text(kFieldMax))
        ->required();
    // ConnectionOptions is itself a PasswordInput, so the password fields of `c` are filled
    // directly and RunReplayCheck can hand its whole config to ReadPassword.
    AddPasswordOptions(cmd, c);
    cmd->add_option("--request-queue", c->request_queue,
                    "request queue name (at most 32 characters)")
        ->check(Text(kFieldMax))
        ->capture_default_str();
    cmd->add_option("--answer-queue", c->answer_queue, "answer queue name (at most 32 characters)")
        ->check(Text(kFieldMax))
        ->capture_default_str();
    cmd->add_option("--timeout", c->timeout,
                    "seconds to wait for each fragment of an answer (not the login's answer)")
        ->check(WholeNumber(0, kTimeoutMax))
        ->capture_default_str();
}

Command AddInspect(CLI::App &app) {
    // Options live on the heap under shared ownership because the parser writes into them after
    // this function has returned. Locals would leave it with dangling references. The other Add
    // functions follow the same pattern.
    auto options = std::make_shared<InspectOptions>();
    auto path = std::make_shared<std::string>();
    CLI::App *cmd = app.add_subcommand(
        "inspect",
        std::string(
            "Print the header fields of a message file, or of every record of a trace file\n"
            "(\"%p.dat\"), with each message's checksum verdict: a sent message with the\n"
            "fragments sending cut it into, a received packet with its length and its last\n"
            "fragment's checksum checked. The file is read as a stream, - for standard\n"
            "input. Exit status: 0 when nothing is damaged, 1 when a message, packet or\n"
            "record is, 2 when the file cannot be read;") +
            kUsageStatus);
    // No ReadableFile check, because `-` is a legal value here. A file that cannot be opened is
    // therefore found when the command runs, not while parsing.
    cmd->add_option("FILE", *path, "message or trace file, - for standard input")->required();
    auto *summary =
        cmd->add_flag("--summary", options->summary, "print the counts and the verdict alone");
    // Asking for the counts alone and for the damaged items alone contradict each other, so the
    // pair is refused. Either may be combined with --json.
    cmd->add_flag("--damaged", options->damaged_only,
                  "print only the messages, packets and records that fail their checks")
        ->excludes(summary);
    cmd->add_flag("--json", options->json,
                  "for scripts: one JSON object a line for each message or record printed,\n"
                  "then one that sums up the file (see below); --summary and --damaged filter\n"
                  "them alike");
    // Scripts depend on this description, so it must change along with the JSON view. The 126 and
    // 64 in it are the header size and kBodyPreview written out by hand.
    cmd->footer(
        "JSON objects (inspect --json), each with \"type\":\n"
        "  \"message\"  index, offset, header (the header's fields by name, no UserPwd; null\n"
        "             when fewer than 126 bytes are left), body_present, body_start (its\n"
        "             first 64 bytes), checksum {stored, computed} (null when cut short),\n"
        "             damaged\n"
        "  \"record\"   index, offset, time, pid, tid, tag, bytes, cut, damaged, and kind:\n"
        "             \"sent\" with header, body_start, fragments [{number, flag, body,\n"
        "             checksum}]; \"packet\" with header, body_start, length_ok, checksum\n"
        "             {stored, verdict (ok, ok_password_blank, not_checked),\n"
        "             last_fragment_body}; \"messages\" with messages [message objects]\n"
        "  \"summary\"  file, format (trace or messages), records or messages,\n"
        "             damaged_records and stray_bytes (traces), damaged\n"
        "Texts are escaped so that every line is ASCII (\\u00XX for other bytes).");
    // [=] copies the shared pointers, not the values behind them. They are dereferenced only when
    // the command runs, so InspectFile gets what the parser stored and not the defaults of the
    // time the closure was made.
    return {cmd, [=] { return InspectFile(*path, *options, std::cin, std::cout, std::cerr); }};
}

#ifdef VRSQCLI_DEMO
// Built only with VRSQCLI_DEMO, the same condition that guards its entry in main's command list;
// without it the word `demo` is an unknown command.
Command AddDemo(CLI::App &app) {
    auto config = std::make_shared<DemoConfig>();
    CLI::App *cmd = app.add_subcommand(
        "demo",
        std::string(
            "Run a whole session in this process: the embedded queue manager and the simulated\n"
            "platform, then connect and log in, send an ECHO request of several fragments,\n"
            "receive its answer of several packets, log out and disconnect. Every step is\n"
            "printed with its time and the fragments it put or got (number, flags, sizes,\n"
            "checksum verdict). Exit status 0 when every step succeeded, 1 otherwise,") +
            kUsageStatus);
    cmd->add_option("--port", config->port, "port of the embedded queue manager")
        ->check(Port())
        ->capture_default_str();
    auto *trace =
        cmd->add_flag("--trace", config->trace,
                      "once connected, write the handle's trace file (\"%p.dat\") in the current\n"
                      "directory, for vrsqcli inspect");
    // Kept out of DemoConfig because it selects which function runs, rather than how the session
    // goes.
    auto replay = std::make_shared<bool>(false);
    auto *replay_flag = cmd->add_flag(
        "--replay", *replay,
        "record and replay: the session traced (the trace file begun afresh in the current\n"
        "directory), then the same session against a platform that replays that trace,\n"
        "and the answers the application got both times compared byte for byte");
    // --replay records a trace on its own account, so asking for --trace as well is a usage error.
    replay_flag->excludes(trace);
#ifdef VRSQCLI_BROKER_DEMO
    // Exists only in builds with VRSQCLI_BROKER_DEMO. It excludes --replay but not --trace, so
    // `--broker --trace` is accepted and the trace setting travels in the config.
    auto broker = std::make_shared<bool>(false);
    cmd->add_flag("--broker", *broker,
                  "the same session over a NATS JetStream broker: start a local nats-server on\n"
                  "a free port with a temporary store and the simulated platform as a process\n"
                  "of its own, then stop both (--port is not used)")
        ->excludes(replay_flag);
    // Chooses one of three runs: --replay gives RunReplayDemo, --broker gives RunBrokerDemo,
    // neither gives RunDemo. The parser has already refused both flags together, so the order of
    // the two tests decides nothing.
    return {cmd, [=] {
                if (*replay)
                    return RunReplayDemo(*config, std::cout, std::cerr);
                return *broker ? RunBrokerDemo(*config, std::cout, std::cerr)
                               : RunDemo(*config, std::cout, std::cerr);
            }};
#else
    // Without the broker demo only two runs are left, and DemoConfig is passed to both in the same
    // way.
    return {cmd, [=] {
                return *replay ? RunReplayDemo(*config, std::cout, std::cerr)
                               : RunDemo(*config, std::cout, std::cerr);
            }};
#endif
}
#endif

Command AddRequest(CLI::App &app) {
    // RequestConfig includes the connection options, which is why the same object goes to
    // AddConnectionOptions below and to RunRequest at the end.
    auto rq = std::make_shared<RequestConfig>();
    // Holds what the parser learned about the server until the closure settles it; the closure's
    // copy of the pointer keeps it alive.
    auto server = std::make_shared<vrsq_cli::ServerOptions>();
    CLI::App *cmd = app.add_subcommand(
        "request",
        std::string(
            "Send one request to a queue manager and print its whole answer: each packet's\n"
            "header and a hex view of its body, or with --raw the answer's body bytes alone.\n"
            "The password comes from --password, --password-file or the environment variable\n"
            "named by --password-env (VRSQCLI_PASSWORD unless told), and is never printed.\n") +
            vrsq_cli::kServerHelp + "\nThe login waits " + std::to_string(kLoginWaitSeconds) +
            " s for its answer (the client library's own time); each\n"
            "fragment of the answer is waited for --timeout seconds. On a terminal both waits\n"
            "are announced on standard error.\n"
            "Every field is checked before connecting. Exit status: 0 for an answer with\n"
            "RetCode 0; 1 for any failure code or a non-zero RetCode, with the reason on\n"
            "standard error; 2 for a usage error or when the password or body cannot be read.");
    AddConnectionOptions(cmd, rq.get(), server.get());
    cmd->add_option("--func", rq->func, "FuncID of the request (at most 8 characters)")
        ->check(Text(kFuncMax))
        ->required();
    // As with the inspector's FILE, `-` is legal, so the path is not checked while parsing. An
    // unreadable body gives status 2 at run time, the same as a usage error.
    cmd->add_option("--body", rq->body_file,
                    "file whose bytes are the request body, - for standard input (default: no\n"
                    "body). The client sends a message up to its first NUL byte: a body holding\n"
                    "one is cut there, with a warning on standard error");
    cmd->add_flag("--trace", rq->trace, "write the handle's trace file (\"%p.dat\")");
    cmd->add_flag("--verify-checksum", rq->verify_checksum,
                  "refuse answer fragments whose checksum does not match");
    // Example: the login answer is one fragment and takes count 0, so an answer of three fragments
    // must carry PacketNo 1, 2 and 3.
    cmd->add_flag("--check-sequence", rq->check_sequence,
                  "refuse answer fragments out of sequence (the count runs on from the\n"
                  "login answer's one fragment, so the first fragment must carry PacketNo 1)");
    cmd->add_flag("--raw", rq->raw, "write the answer's body bytes alone to standard output");
    // `app` is captured by reference for the usage message only. It is a local of main, which
    // calls the closure before returning, so the reference holds.
    return {cmd, [=, &app] {
                std::string why;
                // Must come before RunRequest: address and port go in by pointer, so the settled
                // values replace the parsed ones in `rq`. The length limit is the one the
                // --address check uses. On failure nothing has been sent yet.
                if (!vrsq_cli::SettleServer(*server, kFieldMax, &rq->address, &rq->port, &why))
                    return vrsq_cli::ReportUsageError(app, why);
                // The test is on standard error because the announcements go there. With `--raw >
                // body.bin` they still appear on the terminal; with `2> log` they are left out.
                rq->announce_wait = isatty(STDERR_FILENO) != 0;
                return RunRequest(*rq, std::cin, std::cout, std::cerr);
            }};
}

Command AddReplayCheck(CLI::App &app) {
    auto config = std::make_shared<ReplayCheckConfig>();
    CLI::App *cmd = app.add_subcommand(
        "replay-check",
        "Send the requests a trace file recorded to a live platform, in order, and compare\n"
        "each answer with the recorded one field by field, leaving out what changes from\n"
        "run to run (SerialNo, MacAddr, the password field, the checksum). The masked\n"
        "password field goes out as a login fills it; recorded logins and logouts are not\n"
        "sent (the connection makes its own). One line per request, its differences below\n"
        "it. Damaged trace records are reported on standard error and skipped. Exit status:\n"
        "0 when every answer agrees; 1 when one differs or the connection fails;\n"
        "2 for a usage error or when the password or the trace cannot be read.");
    // Standard input is not offered for a trace, so unlike --body the path can be checked while
    // parsing.
    cmd->add_option("TRACE", config->trace, "trace file (\"%p.dat\")")
        ->check(ReadableFile())
        ->required();
    auto server = std::make_shared<vrsq_cli::ServerOptions>();
    // Fills the connection part of `config`; the trace path above is the only option this command
    // adds of its own.
    AddConnectionOptions(cmd, config.get(), server.get());
    return {
        cmd, [=, &app] {
            std::string why;
            // Same step as in AddRequest: address and port are final only after this call, and
            // RunReplayCheck uses them both to connect and to word its errors.
            if (!vrsq_cli::SettleServer(*server, kFieldMax, &config->address, &config->port, &why))
                return vrsq_cli::ReportUsageError(app, why);
            return RunReplayCheck(*config, std::cout, std::cerr);
        }};
}

// Does not use AddConnectionOptions: a platform serves a queue and has no login user, answer queue
// or time-out to set, and its address may be longer than a client's.
Command AddServe(CLI::App &app) {
    auto config = std::make_shared<simulator::SimConfig>();
    auto server = std::make_shared<vrsq_cli::ServerOptions>();
    CLI::App *cmd = app.add_subcommand(
        "serve",
        std::string(
            "Run the simulated platform on a queue manager address and request queue until\n"
            "SIGINT or SIGTERM (or --max-requests), the same as vrsq-platform-sim; with\n"
            "--replay it answers as trace files recorded.\n") +
            vrsq_cli::kServerHelp +
            "\nOn the embedded transport only this process can reach the queue manager, so no\n"
            "vrsqcli request can: serve through a broker with --transport nats.\n"
            "Its arguments and traces are checked before it serves. Exit status 0 after a\n"
            "clean stop, 1 when it cannot start or --strict met a request that matches\n"
            "nothing," +
            kUsageStatus);
    // The limit of 255 appears again in the SettleServer call below. Both must agree, or an
    // address would be judged differently depending on where it came from.
    server->address = cmd->add_option("--address", config->address, "queue manager address")
                          ->check(Text(255))
                          ->capture_default_str();
    server->port = cmd->add_option("--port", config->port, "queue manager port")
                       ->check(Port())
                       ->capture_default_str();
    vrsq_cli::AddTransportOption(cmd, server.get());
    cmd->add_option("--queue", config->request_queue,
                    "request queue to serve (at most 32 characters)")
        ->check(Text(kFieldMax))
        ->capture_default_str();
    cmd->add_option("--users", config->users_file,
                    "users file, one \"<user> <encrypted password>\" a line as vrsqcli "
                    "encrypt prints it (default: the demo user alone)")
        ->check(ReadableFile());
    // The upper bound is the largest signed 32-bit number; 0 is allowed and means no limit.
    cmd->add_option("--max-requests", config->max_requests,
                    "stop after this many requests (0: until SIGINT or SIGTERM)")
        ->check(WholeNumber(0, 2147483647))
        ->capture_default_str();
    cmd->add_option("--workers", config->workers,
                    "serving threads, each with a connection of its own (default: the number "
                    "of cores, at most 8; a replay serves with one)")
        ->check(WholeNumber(1, simulator::kMaxWorkers))
        ->capture_default_str();
    // Only the user is an option. The password comes from the environment, so it does not show up
    // in the process list.
    cmd->add_option("--mw-user", config->mw_user,
                    "queue middleware user; its password is taken from $VRSQ_SIM_MW_PASSWORD")
        ->check(Text(255))
        ->capture_default_str();
    // Adds the replay options straight into config->replay, so they must be registered here,
    // before parsing, like the rest.
    simulator::AddReplayOptions(cmd, &config->replay);
    return {cmd, [=, &app] {
                std::string why;
                if (!vrsq_cli::SettleServer(*server, 255, &config->address, &config->port, &why))
                    return vrsq_cli::ReportUsageError(app, why);
                // Done when the command runs, so other commands never look at this variable. It
                // completes the config and so has to precede RunServe.
                simulator::TakeMwPasswordFromEnvironment(config.get());
                // Hands the simulator the command-line tools' wording of reasons; it must be set
                // before RunServe receives the config.
                config->describe_reason = vrsq_cli::PlatformReasonText;
                return RunServe(*config);
            }};
}

Command AddEncrypt(CLI::App &app) {
    auto user = std::make_shared<std::string>();
    auto input = std::make_shared<PasswordInput>();
    CLI::App *cmd = app.add_subcommand(
        "encrypt",
        "Print the users-file line of the simulated platform for a user:\n"
        "\"<user> <encrypted password>\", the password encrypted as the client encrypts it\n"
        "before login (keyed by VRSQCRYPT_KEY), so that the file holds no password in the\n"
        "clear. The password comes from --password, --password-file or the environment\n"
        "variable named by --password-env, and is never printed. Exit status 0, or\n"
        "2 for a usage error or a password that cannot be read or encrypted.");
    // The name is checked while parsing, so one that a users file could not hold is refused before
    // any password is read.
    cmd->add_option("--user", *user,
                    "user name as a users file holds it: 1 to 8 characters, no blank, no '#'\n"
                    "first")
        ->check(CLI::Validator(
            [](std::string &value) {
                // CLI11 reads the returned text as the verdict: empty accepts the value, anything
                // else is the error shown. The result of ValidUsersFileUser can be dropped because
                // the reason in `why` carries the same answer.
                std::string why;
                simulator::ValidUsersFileUser(value, &why);
                return why;
            },
            "USER"))
        ->required();
    AddPasswordOptions(cmd, input.get());
    // Needs no SettleServer step: the line is computed and printed locally, without a connection.
    return {cmd, [=] { return RunEncrypt(*user, *input, std::cout, std::cerr); }};
}

}  // namespace
}  // namespace vrsqcli

// Registers the commands, parses once, then runs the command that was named. Registration has to
// be complete before Parse, since the parser knows only what has been added.
int main(int argc, char **argv) {
    CLI::App app{
        "vrsqcli: tools for the platform's queue client. Usage errors (an unknown command\n"
        "or option, a missing or malformed value) exit with status 2 and a one-line reason.",
        "vrsqcli"};
    app.set_version_flag("--version", std::string("vrsqcli ") + VRSQLINK_VERSION);
    // Exactly one command per call: none or two are usage errors. The braced list below is
    // evaluated from left to right, so its order is also the order in which the commands are
    // registered.
    app.require_subcommand(1);
    // The demo runs only on a middleware with testing hooks (the stand-in's).
    std::vector<vrsqcli::Command> commands = {
        vrsqcli::AddInspect(app),
#ifdef VRSQCLI_DEMO
        vrsqcli::AddDemo(app),
#endif
        vrsqcli::AddRequest(app), vrsqcli::AddReplayCheck(app),
        vrsqcli::AddServe(app),   vrsqcli::AddEncrypt(app),
    };
    // A negative status means parsing succeeded and a command should run. Zero or more is a
    // finished exit status, as after a usage error.
    int status = vrsq_cli::Parse(app, argc, argv);
    if (status >= 0)
        return status;
    for (const vrsqcli::Command &c : commands)
        if (c.app->parsed())
            return c.run();
    // A fallback for when no command was parsed, which require_subcommand(1) already turns into a
    // usage error inside Parse.
    return vrsq_cli::kUsageError;
}
