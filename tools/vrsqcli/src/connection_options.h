// Where a command that talks to a platform connects, and as whom: the
// options `request` and `replay-check` share, and their checks.
#ifndef VRSQCLI_CONNECTION_OPTIONS_H
#define VRSQCLI_CONNECTION_OPTIONS_H

#include <cstddef>
#include <string>

#include "password_input.h"

namespace vrsqcli {

// The longest texts a connection takes: the client keeps 32 characters of
// the address, the user and the queue names. Longer ones are refused rather
// than cut.
constexpr size_t kFieldMax = 32;
constexpr long long kTimeoutMax = 2147483647;

struct ConnectionOptions : PasswordInput {
    std::string address = "127.0.0.1";
    int port = 1414;
    std::string user;
    std::string request_queue = "VRSQ.REQUEST";
    std::string answer_queue = "VRSQ.ANSWER";
    int timeout = 20;  // seconds to wait for each answer fragment
};

// Checks the texts' lengths, the port and the time-out; false with the
// reason (naming the option) in `why`.
bool ValidConnection(const ConnectionOptions &options, std::string *why);

// Connects and logs in with `password` (VRSQ_Connect), then sets the
// handle's time-out. The client's result: 0 with the handle in `*handle`.
int ConnectWith(const ConnectionOptions &options, std::string password, void **handle);

}  // namespace vrsqcli

#endif  // VRSQCLI_CONNECTION_OPTIONS_H
