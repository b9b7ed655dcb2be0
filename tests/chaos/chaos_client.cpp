/*
 * Brings a test process from its command line to an open queue. StartClient runs the steps in
 * order: it opens the history file, starts collecting broker events, connects, signals readiness
 * through one file and waits for another. Waiting and connecting share one pattern: a deadline on
 * the monotonic clock, polled with short sleeps, so a change of the system time does not disturb
 * them. A Client holds the two handles, with -1 for none.
 */
#include "chaos_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstring>
#include <thread>

#include "broker_events.h"
#include "dqmxapi.h"

namespace chaos {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int64_t ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool FileExists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool TouchFile(const std::string &path) {
    // Without O_TRUNC, a file that already exists keeps its contents and the call still succeeds.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool WaitForFile(const std::string &path, int64_t timeout_ms) {
    int64_t end = NowMs() + timeout_ms;
    while (!FileExists(path)) {
        // The file is looked for before the clock, so even a timeout of 0 checks once.
        if (NowMs() >= end)
            return false;
        SleepMs(10);
    }
    return true;
}

int32_t ConnectClient(const std::string &address, int port, const std::string &queue,
                      int64_t timeout_ms, Client *out) {
    int64_t end = NowMs() + timeout_ms;
    int32_t completion = 0, reason = 0;
    // Tries at least once, then every 200 ms or so until the deadline. Only connecting is
    // repeated; a failed open below ends the call.
    for (;;) {
        DQMX_Connx(address.c_str(), port, "", "", &out->conn, &completion, &reason);
        if (completion == DQMX_CC_OK)
            break;
        if (NowMs() >= end)
            return reason;
        SleepMs(200);
    }
    uint8_t od[DQMX_OD_SIZE] = {};
    // Seven characters and the terminating zero fill the eight bytes.
    std::memcpy(od + DQMX_OD_STRUCID, "OD     ", 8);
    std::memcpy(od + DQMX_OD_VERSION, "1.0.0.0", 8);
    // strncpy pads a short name with zeros; a name of DQMX_QNAME_LEN characters or more fills the
    // field with no terminator.
    std::strncpy(reinterpret_cast<char *>(od + DQMX_OD_QUEUE_NAME), queue.c_str(), DQMX_QNAME_LEN);
    od[DQMX_OD_OBJECT_TYPE] = 1;
    DQMX_Open(out->conn, od, DQMX_OPEN_OPTIONS, &out->object, &completion, &reason);
    if (completion != DQMX_CC_OK) {
        // Gives the connection back, so that a caller told of failure holds no handles.
        DisconnectClient(out);
        return reason;
    }
    return 0;
}

void DisconnectClient(Client *c) {
    int32_t completion = 0, reason = 0;
    // The handles are reset below, so a second call does nothing.
    if (c->conn != -1)
        DQMX_Disconn(&c->conn, 0, &completion, &reason);
    c->conn = -1;
    c->object = -1;
}

void AddClientOptions(CLI::App *app, const char *role, const char *call, ClientOptions *o) {
    app->add_option("--id", o->id, std::string("this ") + role + "'s number, 1 to 99")
        ->check(CLI::Range(1, 99));
    app->add_option("--address", o->address, "the broker's address")->required();
    app->add_option("--port", o->port, "the broker's port");
    app->add_option("--queue", o->queue, "the queue");
    app->add_option("--out", o->out, "the history file")->required();
    app->add_option("--ready-file", o->ready_file, "created once connected");
    app->add_option("--start-file", o->start_file,
                    std::string("waited for (30 s at most) before the first ") + call);
    app->add_option("--connect-seconds", o->connect_seconds, "how long to try connecting");
}

int StartClient(const ClientOptions &o, const char *role, FILE **out, Client *c) {
    *out = std::fopen(o.out.c_str(), "a");
    if (*out == nullptr) {
        std::perror(o.out.c_str());
        return 2;
    }
    // Started before connecting, so that collection is already running when the first call reaches
    // the broker.
    StartBrokerEvents();
    if (int32_t rc = ConnectClient(o.address, o.port, o.queue,
                                   static_cast<int64_t>(o.connect_seconds * 1000), c)) {
        std::fprintf(stderr, "%s %d: cannot connect to %s:%d (reason %d)\n", role, o.id,
                     o.address.c_str(), o.port, rc);
        return 1;
    }
    if (!o.ready_file.empty())
        TouchFile(o.ready_file);
    if (!o.start_file.empty() && !WaitForFile(o.start_file, 30000)) {
        std::fprintf(stderr, "%s %d: no start\n", role, o.id);
        return 1;
    }
    return 0;
}

}  // namespace chaos
