// The one place the tools turn the queue middleware's reason codes into
// text for people (vrsqcli request and serve, vrsq-platform-sim): what the
// code means, and what it is about where the tool can tell (the address and
// port, the TLS file, the setting, the user the broker refused).
#ifndef VRSQ_CLI_REASON_TEXT_H
#define VRSQ_CLI_REASON_TEXT_H

#include <cstdint>
#include <string>

namespace vrsq_cli {

// Where a connection went, for the texts that name it.
struct ConnectionContext {
    std::string address;
    int port = 0;
    // What gave the broker its user and password, for a refused login to
    // the broker: "--user and the password" for a client.
    std::string credentials;
};

// True for the reason codes the middleware stand-in gives (3001 to 3019).
bool IsMiddlewareReason(int code);

// "<code> (<what it means>)", e.g. "3010 (the queue manager at
// 127.0.0.1:4222 cannot be reached over the nats transport)". A TLS file
// that cannot be read or used (3014) is named with the setting that names
// it, a setting with a value it cannot take (3016) likewise, each with the
// values it may take; both are read from this process's environment, which
// the middleware read too. A code the stand-in does not give reads "<code>
// (the queue middleware's reason code)".
std::string ReasonText(int32_t reason, const ConnectionContext &where);

// ReasonText for the simulated platform's own connection (vrsqcli serve,
// vrsq-platform-sim), whose broker login is --mw-user's with the password
// from VRSQ_SIM_MW_PASSWORD. Its form fits SimConfig::describe_reason.
std::string PlatformReasonText(int32_t reason, const std::string &address, int32_t port);

}  // namespace vrsq_cli

#endif  // VRSQ_CLI_REASON_TEXT_H
