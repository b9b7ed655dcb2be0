// Services for the broker tests, in a process of their own so that a test
// can kill it, and a client that holds a transaction until it is killed.
//
//   gvapi_test_host serve PORT       serves the built-in services and WHOAMI
//                                    (the answer: this process's id), SLOW
//                                    (sleeps the request's milliseconds, at
//                                    most 60000), BIG (answers the request's
//                                    number of bytes, at most 64 MiB) and
//                                    OPENTX (the transactions this host
//                                    holds); prints "serving" once it does,
//                                    stops on SIGTERM
//   gvapi_test_host hold PORT KEY    opens a session with key KEY, begins a
//                                    transaction, adds 5 to COUNTER in it,
//                                    prints "held" and waits to be killed
// The broker is 127.0.0.1 and PORT; other settings come from the
// environment (GVAPI_LOST_CLIENT_TIMEOUT, say).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gvapi.h"
#include "gvapi_testing.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnTerm(int) {
    g_stop = 1;
}

long Number(const char *request, long length, long high) {
    std::string text(request, static_cast<size_t>(length));
    char *end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' || v < 0 || v > high ? -1 : v;
}

int Reply(gvapi_reply *reply, const std::string &text) {
    return gvapi_reply_data(reply, text.data(), static_cast<long>(text.size()));
}

int WhoAmI(void *, const char *, long, gvapi_reply *reply) {
    return Reply(reply, std::to_string(getpid()));
}

int Slow(void *, const char *request, long length, gvapi_reply *reply) {
    long ms = Number(request, length, 60000);
    if (ms < 0) {
        return GVAPI_EINVAL;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Reply(reply, "slept");
}

int Big(void *, const char *request, long length, gvapi_reply *reply) {
    long n = Number(request, length, 64L << 20);
    if (n < 0) {
        return GVAPI_EINVAL;
    }
    std::vector<char> bytes(static_cast<size_t>(n), 'B');
    return gvapi_reply_data(reply, bytes.data(), n);
}

int OpenTx(void *, const char *, long, gvapi_reply *reply) {
    return Reply(reply, std::to_string(gvapi_testing_open_transactions()));
}

int Serve(int port) {
    gvapi_register_service("WHOAMI", WhoAmI, nullptr);
    gvapi_register_service("SLOW", Slow, nullptr);
    gvapi_register_service("BIG", Big, nullptr);
    gvapi_register_service("OPENTX", OpenTx, nullptr);
    gvapi_host *host = nullptr;
    int r = gvapi_host_start("127.0.0.1", port, &host);
    if (r < 0) {
        fprintf(stderr, "gvapi_test_host: host start failed with %d\n", r);
        return 1;
    }
    printf("serving\n");
    fflush(stdout);
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return gvapi_host_stop(host) == 0 ? 0 : 1;
}

int Hold(int port, const char *key) {
    std::string p = std::to_string(port);
    setenv("GVAPI_TRANSPORT", "nats", 1);
    setenv("GVAPI_NATS_PORT", p.c_str(), 1);
    intptr_t started = gvapi_tpinit(0, 0, nullptr);
    void *s = reinterpret_cast<void *>(started);
    char *answer;
    long length;
    int files;
    if (started <= 0 || gvapi_set_key_data(key, s) != 0 || gvapi_tpbegin(0, 0, s) != 0 ||
        gvapi_tpcall("COUNTER", "5", 1, &answer, &length, &files, s) != 0) {
        fprintf(stderr, "gvapi_test_host: could not hold a transaction\n");
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    for (;;) {
        pause();
    }
}

}  // namespace

int main(int argc, char **argv) {
    signal(SIGTERM, OnTerm);
    if (argc == 3 && strcmp(argv[1], "serve") == 0) {
        return Serve(atoi(argv[2]));
    }
    if (argc == 4 && strcmp(argv[1], "hold") == 0) {
        return Hold(atoi(argv[2]), argv[3]);
    }
    fprintf(stderr, "usage: gvapi_test_host serve PORT | hold PORT KEY\n");
    return 2;
}
