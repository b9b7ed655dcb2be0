// A look at a broker before connecting to it: the first line a NATS server
// sends (its INFO, always in the clear), read with every wait bounded, so
// that a peer that answers nothing, or nothing a server would, fails the
// connect in its time; and what it asks of a client (a password, TLS).
#ifndef DQMXAPI_NATS_PROBE_H
#define DQMXAPI_NATS_PROBE_H

#include <chrono>
#include <cstdint>
#include <string>

namespace dqmx {

struct ServerAsks {
    bool auth_required = false;
    bool tls_required = false;
};

// The server's INFO as the text of its first line: false when none came
// before `deadline` (nothing listening, a silent peer, a line that is no
// INFO).
bool ProbeServer(const std::string &address, int32_t port,
                 std::chrono::steady_clock::time_point deadline, ServerAsks *out);

// What an INFO line asks for (pure, for the tests): false when `line` is no
// INFO line.
bool ParseInfo(const std::string &line, ServerAsks *out);

}  // namespace dqmx

#endif  // DQMXAPI_NATS_PROBE_H
