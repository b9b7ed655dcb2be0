/*
 * Decides where the tools connect by combining the command's options with VRSQ_SERVER.
 * SettleServer reads that variable through ParseServerAddress, fills in what the options left open
 * and writes the chosen transport to DQMX_TRANSPORT. TransportInUse reads the same variable back,
 * so the process environment is the link between them, and SettleServer has to run first for its
 * choice to be seen.
 */
#include "server_settings.h"

#include <cstdlib>
#include <cstring>

#include "cli_usage.h"

namespace vrsq_cli {
namespace {

constexpr char kNatsScheme[] = "nats://";

bool ParsePort(const std::string &text, int *port) {
    // Five digits at most keep atoi far from overflow: 99999 is the largest value it can meet, and
    // the range check then refuses it. Leading zeros count as digits, so "00080" is 80 but
    // "000080" is refused.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *port = std::atoi(text.c_str());
    return *port <= 65535;
}

bool SetVariable(const char *name, const std::string &value) {
#ifdef _WIN32
    return _putenv_s(name, value.c_str()) == 0;
#else
    // The 1 makes setenv replace a value that is already there.
    return setenv(name, value.c_str(), 1) == 0;
#endif
}

}  // namespace

const char kServerHelp[] =
    "The queue manager's address and port come from --address and --port, else from\n"
    "VRSQ_SERVER=host:port (or nats://host[:port], which also selects the nats\n"
    "transport). --transport sets DQMX_TRANSPORT for this process: embedded (the\n"
    "default) is a queue manager inside this process that no other process can reach;\n"
    "nats is a NATS JetStream broker at that address and port.";

bool ParseServerAddress(const std::string &text, ServerAddress *out, std::string *why) {
    const std::string expected =
        std::string(kServerVariable) + "=\"" + text +
        "\": expected host:port, [IPv6 address]:port or nats://host[:port]";
    // Filled in locally and copied to `out` at the very end, so a refused text leaves the caller's
    // address as it was.
    ServerAddress a;
    std::string rest = text;
    if (rest.compare(0, strlen(kNatsScheme), kNatsScheme) == 0) {
        a.nats = true;
        a.port = kNatsDefaultPort;
        rest = rest.substr(strlen(kNatsScheme));
    } else if (rest.find("://") != std::string::npos) {
        *why = expected + " (nats:// is the only URL scheme)";
        return false;
    }
    std::string port;
    bool has_port = false;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        // After the bracket comes either the end or a colon. In "[::1]:4222" the bracket closes at
        // index 4, so the host is "::1" and the port text starts at index 6.
        if (close == std::string::npos || (close + 1 < rest.size() && rest[close + 1] != ':')) {
            *why = expected;
            return false;
        }
        a.host = rest.substr(1, close - 1);
        has_port = close + 1 < rest.size();
        port = has_port ? rest.substr(close + 2) : "";
    } else {
        size_t colon = rest.find(':');
        // A second colon means an IPv6 address without brackets, where host and port cannot be
        // told apart.
        if (colon != std::string::npos && rest.find(':', colon + 1) != std::string::npos) {
            *why = expected + " (an IPv6 address goes in brackets)";
            return false;
        }
        a.host = rest.substr(0, colon);
        // True for "host:" as well; ParsePort then refuses the empty port.
        has_port = colon != std::string::npos;
        port = has_port ? rest.substr(colon + 1) : "";
    }
    if (a.host.empty() || (!has_port && !a.nats)) {
        *why = expected;
        return false;
    }
    if (has_port && !ParsePort(port, &a.port)) {
        *why = std::string(kServerVariable) + "=\"" + text + "\": the port is not from 0 to 65535";
        return false;
    }
    *out = a;
    return true;
}

void AddTransportOption(CLI::App *cmd, ServerOptions *options) {
    // The parser writes into options->transport later, while parsing, so `options` must live until
    // then. The check leaves it empty or one of the two names.
    cmd->add_option("--transport", options->transport,
                    "queue middleware transport, embedded or nats: sets DQMX_TRANSPORT for this\n"
                    "process (default: DQMX_TRANSPORT as set, else embedded)")
        ->check(OneOf({"embedded", "nats"}));
}

bool SettleServer(const ServerOptions &options, size_t address_max, std::string *address, int *port,
                  std::string *why) {
    const char *value = std::getenv(kServerVariable);
    ServerAddress server;
    // An empty VRSQ_SERVER counts as unset. One that is set is checked even when both options were
    // given, so a malformed value still fails.
    const bool given = value != nullptr && *value != '\0';
    if (given) {
        if (!ParseServerAddress(value, &server, why))
            return false;
        if (server.host.size() > address_max) {
            *why = std::string(kServerVariable) + ": the host is longer than " +
                   std::to_string(address_max) + " characters";
            return false;
        }
        // Address and port are settled separately: --port 5000 with VRSQ_SERVER=broker:4222
        // connects to broker at 5000. A null option counts as not given.
        if (options.address == nullptr || options.address->count() == 0)
            *address = server.host;
        if (options.port == nullptr || options.port->count() == 0)
            *port = server.port;
    }
    const std::string transport =
        !options.transport.empty() ? options.transport : (given && server.nats ? "nats" : "");
    if (!transport.empty() && !SetVariable(kTransportVariable, transport)) {
        *why = std::string("cannot set ") + kTransportVariable;
        return false;
    }
    return true;
}

// The value is handed back unchecked, so a caller must be ready for names other than the two known
// ones.
std::string TransportInUse() {
    const char *value = std::getenv(kTransportVariable);
    if (value == nullptr || *value == '\0')
        return "embedded";
    return value;
}

}  // namespace vrsq_cli
