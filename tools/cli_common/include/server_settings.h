// Where vrsqcli request, vrsqcli serve and vrsq-platform-sim connect: the
// queue manager's address and port, and the queue middleware's transport.
//
// Each comes from the first of:
//   address, port  --address and --port; then VRSQ_SERVER; then the
//                  option's default
//   transport      --transport; then "nats" when VRSQ_SERVER is a nats://
//                  URL; then DQMX_TRANSPORT as the environment has it
//                  (unset: embedded)
// VRSQ_SERVER is "host:port", "[IPv6 address]:port" or
// "nats://host[:port]" (port 4222 when none is given). The transport is
// the middleware's setting DQMX_TRANSPORT: the tools set it for their own
// process before they connect, so --transport and a nats:// VRSQ_SERVER
// reach the middleware the same way the variable does.
#ifndef VRSQ_CLI_SERVER_SETTINGS_H
#define VRSQ_CLI_SERVER_SETTINGS_H

#include <CLI/CLI.hpp>
#include <string>

namespace vrsq_cli {

constexpr char kServerVariable[] = "VRSQ_SERVER";
constexpr char kTransportVariable[] = "DQMX_TRANSPORT";
constexpr int kNatsDefaultPort = 4222;

struct ServerAddress {
    std::string host;
    int port = 0;
    bool nats = false;  // given as a nats:// URL
};

// Reads a VRSQ_SERVER value. False, with the reason in `why`, for anything
// else than the forms above (an empty host, a port that is no whole number
// from 0 to 65535, another URL scheme, an IPv6 address without brackets).
bool ParseServerAddress(const std::string &text, ServerAddress *out, std::string *why);

// What a command's own options say about where it connects.
struct ServerOptions {
    CLI::Option *address = nullptr;  // --address and --port, to tell whether they were given
    CLI::Option *port = nullptr;
    std::string transport;  // --transport; empty when not given
};

// Adds --transport to `cmd`, into options->transport.
void AddTransportOption(CLI::App *cmd, ServerOptions *options);

// The sentence the commands' help gives about VRSQ_SERVER and the transport.
extern const char kServerHelp[];

// Settles the address and port (the options' values in `address` and
// `port`, replaced from VRSQ_SERVER where the option was not given) and the
// transport (DQMX_TRANSPORT set for this process when --transport or a
// nats:// VRSQ_SERVER says). False, with the reason in `why` (a usage
// error), when VRSQ_SERVER cannot be read or its host is longer than
// `address_max`; nothing is changed then.
bool SettleServer(const ServerOptions &options, size_t address_max, std::string *address, int *port,
                  std::string *why);

// The transport the middleware will take: "embedded" (DQMX_TRANSPORT unset
// or empty too), "nats", or whatever else DQMX_TRANSPORT holds.
std::string TransportInUse();

}  // namespace vrsq_cli

#endif  // VRSQ_CLI_SERVER_SETTINGS_H
