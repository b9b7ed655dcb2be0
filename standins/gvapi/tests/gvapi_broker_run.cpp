// gvapi_broker_run: runs a command against a broker and a service host of
// its own, then stops both.
//
//   gvapi_broker_run [--timeout SECONDS] HOST [ARGS...] -- COMMAND [ARGS...]
//
// Starts a nats-server on a free loopback port (its store in a temporary
// directory), then HOST with its arguments ("{port}" in any argument of
// either program stands for the broker's port), waits until the host's
// ECHO answers, runs COMMAND with GVAPI_TRANSPORT=nats, GVAPI_NATS_ADDRESS
// and GVAPI_NATS_PORT set to the broker (and DQMX_TRANSPORT=nats, for a
// host that is the whole platform), and waits for it at most SECONDS
// (default 110). Exit status: the command's; 1 when the host did not come
// up or the command ran out of time; 77 when there is no nats-server (a
// test runner reads that as skipped); 2 for a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gvapi.h"
#include "nats_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string WithPort(std::string arg, int port) {
    for (size_t at; (at = arg.find("{port}")) != std::string::npos;) {
        arg.replace(at, 6, std::to_string(port));
    }
    return arg;
}

bool EchoAnswers() {
    intptr_t started = gvapi_tpinit(0, 0, nullptr);
    if (started <= 0) {
        return false;
    }
    void *s = reinterpret_cast<void *>(started);
    char *answer;
    long length;
    int files;
    bool ok = gvapi_tpcall("ECHO", "up", 2, &answer, &length, &files, s) == 0;
    gvapi_tpterm(s);
    return ok;
}

int Usage() {
    fprintf(stderr,
            "usage: gvapi_broker_run [--timeout SECONDS] HOST [ARGS...] -- COMMAND "
            "[ARGS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    int timeout = 110;
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--timeout") == 0) {
        timeout = atoi(argv[i + 1]);
        i += 2;
    }
    std::vector<std::string> host, command;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        host.push_back(argv[i]);
    }
    for (++i; i < argc; ++i) {
        command.push_back(argv[i]);
    }
    if (host.empty() || command.empty() || timeout <= 0) {
        return Usage();
    }
    if (dqmx_test::NatsServerProgram().empty()) {
        fprintf(stderr,
                "gvapi_broker_run: nats-server is not installed "
                "(scripts/install-deps.sh installs it)\n");
        return 77;
    }
    dqmx_test::NatsTestServer server;
    std::string why;
    if (!server.Start(&why)) {
        fprintf(stderr, "gvapi_broker_run: %s\n", why.c_str());
        return 1;
    }
    int port = server.port();
    for (auto *args : {&host, &command}) {
        for (std::string &a : *args) {
            a = WithPort(a, port);
        }
    }
    setenv("GVAPI_TRANSPORT", "nats", 1);
    setenv("GVAPI_NATS_ADDRESS", "127.0.0.1", 1);
    setenv("GVAPI_NATS_PORT", std::to_string(port).c_str(), 1);
    setenv("DQMX_TRANSPORT", "nats", 1);
    setenv("GVAPI_CALL_TIMEOUT", "2", 1);  // for the probe below; the command gets its own
    dqmx_test::TempDir dir;
    std::string host_log = dir.path() + "/host.log";
    dqmx_test::Child host_process(host, {}, host_log);
    auto end = Clock::now() + std::chrono::seconds(20);
    while (!EchoAnswers()) {
        if (Clock::now() >= end) {
            fprintf(stderr, "gvapi_broker_run: the host did not serve ECHO:\n%s",
                    dqmx_test::ReadFile(host_log).c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    unsetenv("GVAPI_CALL_TIMEOUT");
    dqmx_test::Child run(command, {});
    int status = run.Wait(timeout);
    host_process.Terminate();
    if (host_process.Wait(15) != 0) {
        fprintf(stderr, "gvapi_broker_run: the host did not stop cleanly:\n%s",
                dqmx_test::ReadFile(host_log).c_str());
    }
    if (status < 0) {
        fprintf(stderr, "gvapi_broker_run: the command ran out of its %d seconds\n", timeout);
        return 1;
    }
    return status;
}
