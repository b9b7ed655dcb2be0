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
#ifdef VRSQCLI_DEMO
#include "demo.h"
#endif
#ifdef VRSQCLI_BROKER_DEMO
#include "demo_broker.h"
#endif
#include "encrypt.h"
#include "inspect.h"
#include "request.h"
#include "serve.h"
#include "vrsqlink_version.h"

namespace vrsqcli {
namespace {

using vrsq_cli::Port;
using vrsq_cli::ReadableFile;
using vrsq_cli::Text;
using vrsq_cli::WholeNumber;

struct Command {
    CLI::App *app;
    std::function<int()> run;
};

const char kUsageStatus[] = " 2 for a usage error.";

void AddPasswordOptions(CLI::App *cmd, PasswordInput *input) {
    auto *pw = cmd->add_option("--password", input->password,
                               "password (visible to other users of this machine: prefer "
                               "--password-file or the environment)");
    auto *file = cmd->add_option("--password-file", input->password_file,
                                 "read the password from the first line of this file")
                     ->check(ReadableFile());
    pw->excludes(file);
    cmd->add_option("--password-env", input->password_env,
                    "environment variable that holds the password")
        ->check(Text(255))
        ->capture_default_str();
}

Command AddInspect(CLI::App &app) {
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
    cmd->add_option("FILE", *path, "message or trace file, - for standard input")->required();
    auto *summary =
        cmd->add_flag("--summary", options->summary, "print the counts and the verdict alone");
    cmd->add_flag("--damaged", options->damaged_only,
                  "print only the messages, packets and records that fail their checks")
        ->excludes(summary);
    return {cmd, [=] { return InspectFile(*path, *options, std::cin, std::cout, std::cerr); }};
}

#ifdef VRSQCLI_DEMO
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
    cmd->add_flag("--trace", config->trace,
                  "once connected, write the handle's trace file (\"%p.dat\") in the current\n"
                  "directory, for vrsqcli inspect");
#ifdef VRSQCLI_BROKER_DEMO
    auto broker = std::make_shared<bool>(false);
    cmd->add_flag("--broker", *broker,
                  "the same session over a NATS JetStream broker: start a local nats-server on\n"
                  "a free port with a temporary store and the simulated platform as a process\n"
                  "of its own, then stop both (--port is not used)");
    return {cmd, [=] {
                return *broker ? RunBrokerDemo(*config, std::cout, std::cerr)
                               : RunDemo(*config, std::cout, std::cerr);
            }};
#else
    return {cmd, [=] { return RunDemo(*config, std::cout, std::cerr); }};
#endif
}
#endif

Command AddRequest(CLI::App &app) {
    auto rq = std::make_shared<RequestConfig>();
    CLI::App *cmd = app.add_subcommand(
        "request",
        "Send one request to a queue manager and print its whole answer: each packet's\n"
        "header and a hex view of its body, or with --raw the answer's body bytes alone.\n"
        "The password comes from --password, --password-file or the environment variable\n"
        "named by --password-env (VRSQCLI_PASSWORD unless told), and is never printed.\n"
        "Every field is checked before connecting. Exit status: 0 for an answer with\n"
        "RetCode 0; 1 for any failure code or a non-zero RetCode, with the reason on\n"
        "standard error; 2 for a usage error or when the password or body cannot be read.");
    cmd->add_option("--address", rq->address, "queue manager address (at most 32 characters)")
        ->check(Text(kFieldMax))
        ->capture_default_str();
    cmd->add_option("--port", rq->port, "queue manager port")->check(Port())->capture_default_str();
    cmd->add_option("--user", rq->user, "user name (at most 32 characters)")
        ->check(Text(kFieldMax))
        ->required();
    AddPasswordOptions(cmd, rq.get());
    cmd->add_option("--request-queue", rq->request_queue,
                    "request queue name (at most 32 characters)")
        ->check(Text(kFieldMax))
        ->capture_default_str();
    cmd->add_option("--answer-queue", rq->answer_queue, "answer queue name (at most 32 characters)")
        ->check(Text(kFieldMax))
        ->capture_default_str();
    cmd->add_option("--func", rq->func, "FuncID of the request (at most 8 characters)")
        ->check(Text(kFuncMax))
        ->required();
    cmd->add_option("--body", rq->body_file,
                    "file whose bytes are the request body, - for standard input "
                    "(default: no body)");
    cmd->add_option("--timeout", rq->timeout, "seconds to wait for each answer fragment")
        ->check(WholeNumber(0, kTimeoutMax))
        ->capture_default_str();
    cmd->add_flag("--trace", rq->trace, "write the handle's trace file (\"%p.dat\")");
    cmd->add_flag("--verify-checksum", rq->verify_checksum,
                  "refuse answer fragments whose checksum does not match");
    cmd->add_flag("--check-sequence", rq->check_sequence,
                  "refuse answer fragments out of sequence (the count runs on from the\n"
                  "login answer's one fragment, so the first fragment must carry PacketNo 1)");
    cmd->add_flag("--raw", rq->raw, "write the answer's body bytes alone to standard output");
    return {cmd, [=] {
                rq->announce_wait = isatty(STDERR_FILENO) != 0;
                return RunRequest(*rq, std::cin, std::cout, std::cerr);
            }};
}

Command AddServe(CLI::App &app) {
    auto config = std::make_shared<simulator::SimConfig>();
    CLI::App *cmd = app.add_subcommand(
        "serve",
        std::string(
            "Run the simulated platform on a queue manager address and request queue until\n"
            "SIGINT or SIGTERM. Its arguments are checked before it serves. Exit status 0\n"
            "after a clean stop, 1 when it cannot start,") +
            kUsageStatus);
    cmd->add_option("--address", config->address, "queue manager address")
        ->check(Text(255))
        ->capture_default_str();
    cmd->add_option("--port", config->port, "queue manager port")
        ->check(Port())
        ->capture_default_str();
    cmd->add_option("--queue", config->request_queue,
                    "request queue to serve (at most 32 characters)")
        ->check(Text(kFieldMax))
        ->capture_default_str();
    cmd->add_option("--users", config->users_file,
                    "users file, one \"<user> <encrypted password>\" a line as vrsqcli "
                    "encrypt prints it (default: the demo user alone)")
        ->check(ReadableFile());
    cmd->add_option("--workers", config->workers,
                    "serving threads, each with a connection of its own (default: the number "
                    "of cores, at most 8)")
        ->check(WholeNumber(1, simulator::kMaxWorkers))
        ->capture_default_str();
    cmd->add_option("--mw-user", config->mw_user,
                    "queue middleware user; its password is taken from $VRSQ_SIM_MW_PASSWORD")
        ->check(Text(255))
        ->capture_default_str();
    return {cmd, [=] {
                simulator::TakeMwPasswordFromEnvironment(config.get());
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
    cmd->add_option("--user", *user, "user name (1 to 8 characters)")
        ->check(Text(kUserMax))
        ->required();
    AddPasswordOptions(cmd, input.get());
    return {cmd, [=] { return RunEncrypt(*user, *input, std::cout, std::cerr); }};
}

}  // namespace
}  // namespace vrsqcli

int main(int argc, char **argv) {
    CLI::App app{
        "vrsqcli: tools for the platform's queue client. Usage errors (an unknown command\n"
        "or option, a missing or malformed value) exit with status 2 and a one-line reason.",
        "vrsqcli"};
    app.set_version_flag("--version", VRSQLINK_VERSION);
    app.require_subcommand(1);
    // The demo runs only on a middleware with testing hooks (the stand-in's).
    std::vector<vrsqcli::Command> commands = {
        vrsqcli::AddInspect(app),
#ifdef VRSQCLI_DEMO
        vrsqcli::AddDemo(app),
#endif
        vrsqcli::AddRequest(app), vrsqcli::AddServe(app), vrsqcli::AddEncrypt(app),
    };
    int status = vrsq_cli::Parse(app, argc, argv);
    if (status >= 0)
        return status;
    for (const vrsqcli::Command &c : commands)
        if (c.app->parsed())
            return c.run();
    return vrsq_cli::kUsageError;
}
