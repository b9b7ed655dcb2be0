// What the putter and the getter share: the clock their histories use,
// their common settings, connecting to the broker through the six
// operations, and the files by which the driver tells them when to start
// and they tell it they are ready.
#ifndef CHAOS_CLIENT_H
#define CHAOS_CLIENT_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace CLI {
class App;
}

namespace chaos {

// Milliseconds of the monotonic clock (shared by every process).
int64_t NowMs();
void SleepMs(int64_t ms);

bool FileExists(const std::string &path);
// Creates an empty file; false when it cannot.
bool TouchFile(const std::string &path);
// Waits until `path` exists, at most `timeout_ms`; false when it did not
// come.
bool WaitForFile(const std::string &path, int64_t timeout_ms);

struct Client {
    int32_t conn = -1;
    int32_t object = -1;
};

// Connects and opens `queue`, trying again while the broker cannot be
// reached, for at most `timeout_ms`. 0, or the last reason code.
int32_t ConnectClient(const std::string &address, int port, const std::string &queue,
                      int64_t timeout_ms, Client *out);
void DisconnectClient(Client *c);

// The settings every putter and getter takes.
struct ClientOptions {
    int id = 1;
    std::string address;
    int port = 4222;
    std::string queue = "CHAOS";
    std::string out;  // the history file, appended to
    std::string ready_file, start_file;
    double connect_seconds = 20;
};

// Adds the options of ClientOptions to `app`; `role` ("putter") and `call`
// ("put") name the program and its operation in their help.
void AddClientOptions(CLI::App *app, const char *role, const char *call, ClientOptions *o);

// A putter's or getter's start: opens the history file into *out, starts
// collecting broker events, connects (*c), creates the ready file and waits
// for the start file (30 s at most). 0, or the exit status to end with
// after saying why on stderr: 2 when the history file cannot be opened, 1
// without a connection or a start.
int StartClient(const ClientOptions &o, const char *role, FILE **out, Client *c);

}  // namespace chaos

#endif  // CHAOS_CLIENT_H
