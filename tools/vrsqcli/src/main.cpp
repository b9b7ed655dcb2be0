// vrsqcli: the queue client's command-line tool.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "demo.h"
#include "encrypt.h"
#include "inspect.h"
#include "request.h"
#include "serve.h"

int main(int argc, char **argv) {
    CLI::App app{"vrsqcli: tools for the platform's queue client"};
    app.require_subcommand(1);

    std::string path;
    CLI::App *inspect = app.add_subcommand(
        "inspect",
        "Print the header fields of a message file, or of every record of a trace file\n"
        "(\"%p.dat\"), with each message's checksum verdict: a sent message with the\n"
        "fragments sending cut it into, a received packet with its length and its last\n"
        "fragment's checksum checked. Exit status: 0 when nothing is damaged, 1 when a\n"
        "message or packet is, 2 when the file cannot be read.");
    inspect->add_option("FILE", path, "message or trace file")->required();

    vrsqcli::DemoConfig demo_config;
    CLI::App *demo = app.add_subcommand(
        "demo",
        "Run a whole session in this process: the embedded queue manager and the simulated\n"
        "platform, then connect and log in, send an ECHO request of several fragments,\n"
        "receive its answer of several packets, log out and disconnect. Every step is\n"
        "printed with its time and the fragments it put or got (number, flags, sizes,\n"
        "checksum verdict). Exit status 0 when every step succeeded, 1 otherwise.");
    demo->add_option("--port", demo_config.port, "port of the embedded queue manager")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    demo->add_flag("--trace", demo_config.trace,
                   "once connected, write the handle's trace file (\"%p.dat\") in the current\n"
                   "directory, for vrsqcli inspect");

    vrsqcli::RequestConfig rq;
    CLI::App *request = app.add_subcommand(
        "request",
        "Send one request to a queue manager and print its whole answer: each packet's\n"
        "header and a hex view of its body, or with --raw the answer's body bytes alone.\n"
        "The password comes from --password, --password-file or the environment variable\n"
        "named by --password-env (VRSQCLI_PASSWORD unless told), and is never printed.\n"
        "Exit status: 0 for an answer with RetCode 0; 1 for any failure code or a non-zero\n"
        "RetCode, with the reason on standard error; 2 when the password or body cannot be\n"
        "read.");
    request->add_option("--address", rq.address, "queue manager address")->capture_default_str();
    request->add_option("--port", rq.port, "queue manager port")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    request->add_option("--user", rq.user, "user name (at most 32 characters are used)")
        ->required();
    auto *pw = request->add_option("--password", rq.password,
                                   "password (visible to other users of this machine: prefer "
                                   "--password-file or the environment)");
    auto *pw_file = request
                        ->add_option("--password-file", rq.password_file,
                                     "read the password from the first line of this file")
                        ->check(CLI::ExistingFile);
    pw->excludes(pw_file);
    request
        ->add_option("--password-env", rq.password_env,
                     "environment variable that holds the password")
        ->capture_default_str();
    request->add_option("--request-queue", rq.request_queue, "request queue name")
        ->capture_default_str();
    request->add_option("--answer-queue", rq.answer_queue, "answer queue name")
        ->capture_default_str();
    request->add_option("--func", rq.func, "FuncID of the request (at most 8 characters)")
        ->required();
    request->add_option("--body", rq.body_file,
                        "file whose bytes are the request body, - for standard input "
                        "(default: no body)");
    request->add_option("--timeout", rq.timeout, "seconds to wait for each answer fragment")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    request->add_flag("--trace", rq.trace, "write the handle's trace file (\"%p.dat\")");
    request->add_flag("--verify-checksum", rq.verify_checksum,
                      "refuse answer fragments whose checksum does not match");
    request->add_flag("--check-sequence", rq.check_sequence,
                      "refuse answer fragments out of sequence (the count runs on from the\n"
                      "login answer's one fragment, so the first fragment must carry PacketNo 1)");
    request->add_flag("--raw", rq.raw, "write the answer's body bytes alone to standard output");

    platform_sim::SimConfig serve_config;
    CLI::App *serve = app.add_subcommand(
        "serve",
        "Run the simulated platform on a queue manager address and request queue until\n"
        "SIGINT or SIGTERM. Exit status 0 after a clean stop, 1 when it cannot start.");
    serve->add_option("--address", serve_config.address, "queue manager address")
        ->capture_default_str();
    serve->add_option("--port", serve_config.port, "queue manager port")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    serve->add_option("--queue", serve_config.request_queue, "request queue to serve")
        ->capture_default_str();
    serve
        ->add_option("--users", serve_config.users_file,
                     "users file, one \"<user> <encrypted password>\" a line as vrsqcli "
                     "encrypt prints it (default: the demo user alone)")
        ->check(CLI::ExistingFile);

    std::string encrypt_user;
    vrsqcli::PasswordInput encrypt_input;
    CLI::App *encrypt = app.add_subcommand(
        "encrypt",
        "Print the users-file line of the simulated platform for a user:\n"
        "\"<user> <encrypted password>\", the password encrypted as the client encrypts it\n"
        "before login (keyed by VRSQCRYPT_KEY), so that the file holds no password in the\n"
        "clear. The password comes from --password, --password-file or the environment\n"
        "variable named by --password-env, and is never printed.");
    encrypt->add_option("--user", encrypt_user, "user name (1 to 8 characters)")->required();
    encrypt->add_option("--password", encrypt_input.password, "password (visible to other users)")
        ->excludes(encrypt
                       ->add_option("--password-file", encrypt_input.password_file,
                                    "read the password from the first line of this file")
                       ->check(CLI::ExistingFile));
    encrypt
        ->add_option("--password-env", encrypt_input.password_env,
                     "environment variable that holds the password")
        ->capture_default_str();

    CLI11_PARSE(app, argc, argv);

    if (*demo)
        return vrsqcli::RunDemo(demo_config, std::cout, std::cerr);
    if (*request)
        return vrsqcli::RunRequest(rq, std::cin, std::cout, std::cerr);
    if (*serve)
        return vrsqcli::RunServe(serve_config);
    if (*encrypt)
        return vrsqcli::RunEncrypt(encrypt_user, encrypt_input, std::cout, std::cerr);

    if (*inspect)
        return vrsqcli::InspectFile(path, std::cout, std::cerr);
    return 0;
}
