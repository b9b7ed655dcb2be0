// What the putter and the getter share: the clock their histories use,
// connecting to the broker through the six operations, and the files by
// which the driver tells them when to start and they tell it they are
// ready.
#ifndef CHAOS_CLIENT_H
#define CHAOS_CLIENT_H

#include <cstdint>
#include <string>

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

}  // namespace chaos

#endif  // CHAOS_CLIENT_H
