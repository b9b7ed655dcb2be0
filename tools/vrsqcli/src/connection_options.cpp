/*
 * Checks connection settings, and connects through the client library with them. ValidConnection
 * stops at the first bad setting and leaves the reason in `why`, which must not be null.
 * ConnectWith does not repeat those checks, so they belong before it.
 */
#include "connection_options.h"

#include <cstdint>

#include "ostrel.h"
#include "vrsqlink.h"

namespace vrsqcli {

bool ValidConnection(const ConnectionOptions &c, std::string *why) {
    struct {
        const char *option;
        const std::string &value;
    } texts[] = {{"--address", c.address},
                 {"--user", c.user},
                 {"--request-queue", c.request_queue},
                 {"--answer-queue", c.answer_queue}};
    for (const auto &t : texts) {
        // A text of 32 characters passes, one of 33 does not.
        if (t.value.empty() || t.value.size() > kFieldMax) {
            *why = std::string(t.option) + ": " +
                   (t.value.empty() ? "empty"
                                    : "longer than " + std::to_string(kFieldMax) + " characters");
            return false;
        }
    }
    if (c.port < 0 || c.port > 65535) {
        *why = "--port: not from 0 to 65535";
        return false;
    }
    // An int cannot exceed kTimeoutMax here, so only the lower bound needs a test.
    if (c.timeout < 0) {
        *why = "--timeout: not from 0 to " + std::to_string(kTimeoutMax);
        return false;
    }
    return true;
}

int ConnectWith(const ConnectionOptions &c, std::string password, void **handle) {
    std::string address = c.address, user = c.user, request_q = c.request_queue,
                answer_q = c.answer_queue;
    int rc = VRSQ_Connect(handle, 0, &address[0], c.port, &user[0], &password[0], &request_q[0],
                          &answer_q[0]);
    // Done before rc is looked at, so that this copy of the password is zeroed after a failed
    // connect too.
    password.assign(password.size(), '\0');
    if (rc != 0)
        return rc;
    int32_t timeout = c.timeout;
    VRSQ_SetOption(*handle, VRSQLINK_OPT_TIMEOUT, &timeout, sizeof timeout);
    return 0;
}

}  // namespace vrsqcli
