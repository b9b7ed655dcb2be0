/*
 * Checks how a server address is read from text and how it is combined with command-line options
 * and the environment. The first test calls ParseServerAddress alone, with texts it takes and
 * texts it refuses. The second builds a small CLI11 program for each row, parses arguments and
 * lets SettleServer change the address and port, then asks TransportInUse for the result. Both
 * environment variables are shared by the process, so each row sets or unsets both first.
 */
#include "server_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_calls.h"

namespace vrsq_cli {
namespace {

TEST(ParseServerAddress, Forms) {
    struct Case {
        const char *text;
        const char *host;
        int port;
        bool nats;
    } cases[] = {
        {"qm.example:1414", "qm.example", 1414, false},
        {"10.0.0.2:0", "10.0.0.2", 0, false},
        {"[::1]:4223", "::1", 4223, false},
        {"nats://broker:5222", "broker", 5222, true},
        {"nats://broker", "broker", 4222, true},
        {"nats://[fe80::1]", "fe80::1", 4222, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ServerAddress a;
        std::string why;
        ASSERT_TRUE(ParseServerAddress(c.text, &a, &why)) << why;
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.nats, c.nats);
    }
    struct Bad {
        const char *text;
        const char *why;
    } bad[] = {
        {"qm.example", "expected host:port"},
        {":1414", "expected host:port"},
        {"qm:", "the port is not from 0 to 65535"},
        {"qm:14x", "the port is not from 0 to 65535"},
        {"qm:65536", "the port is not from 0 to 65535"},
        {"qm:-1", "the port is not from 0 to 65535"},
        {"::1:4222", "(an IPv6 address goes in brackets)"},
        {"[::1", "expected host:port"},
        {"[::1]4222", "expected host:port"},
        {"nats://", "expected host:port"},
        {"tls://qm:4222", "(nats:// is the only URL scheme)"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        ServerAddress a;
        // A marker: a refused text must leave the caller's host as it was.
        a.host = "kept";
        std::string why;
        EXPECT_FALSE(ParseServerAddress(b.text, &a, &why));
        // The table holds just a part of the reason, so that the rest of the wording may change.
        EXPECT_NE(why.find(b.why), std::string::npos) << why;
        // rfind with position 0 can match only at the start, so this asks that the reason begins
        // with the variable and the refused text, such as VRSQ_SERVER="qm:".
        EXPECT_EQ(why.rfind(std::string("VRSQ_SERVER=\"") + b.text + "\"", 0), 0u) << why;
        EXPECT_EQ(a.host, "kept");
    }
}

// Options first, then VRSQ_SERVER, then DQMX_TRANSPORT as it was.
TEST(SettleServer, OptionsWinOverTheEnvironment) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *server;     // VRSQ_SERVER; null: unset
        const char *transport;  // DQMX_TRANSPORT before; null: unset
        std::string address;    // after
        int port;
        std::string transport_after;  // TransportInUse() after
    } cases[] = {
        {"defaults", {}, nullptr, nullptr, "127.0.0.1", 1414, "embedded"},
        {"the variable", {}, "qm:2000", nullptr, "qm", 2000, "embedded"},
        {"a nats URL", {}, "nats://broker", nullptr, "broker", 4222, "nats"},
        {"the URL over DQMX_TRANSPORT", {}, "nats://broker:1", "embedded", "broker", 1, "nats"},
        {"DQMX_TRANSPORT kept", {}, "qm:2000", "nats", "qm", 2000, "nats"},
        {"--address", {"--address", "a"}, "nats://broker:5", nullptr, "a", 5, "nats"},
        {"--port", {"--port", "7"}, "qm:2000", nullptr, "qm", 7, "embedded"},
        {"--transport",
         {"--transport", "embedded"},
         "nats://broker",
         "nats",
         "broker",
         4222,
         "embedded"},
        {"--transport nats", {"--transport", "nats"}, nullptr, nullptr, "127.0.0.1", 1414, "nats"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vrsq_test::SetEnv(kServerVariable, c.server);
        vrsq_test::SetEnv(kTransportVariable, c.transport);
        // A new app for each row, since CLI11 options remember what was parsed. The pointers in
        // `options` belong to this app, which must outlive the SettleServer call.
        CLI::App app;
        // These start values are the defaults that remain when neither an option nor the variable
        // gives one.
        std::string address = "127.0.0.1";
        int port = 1414;
        ServerOptions options;
        options.address = app.add_option("--address", address);
        options.port = app.add_option("--port", port);
        AddTransportOption(&app, &options);
        std::vector<std::string> args(c.args.rbegin(),
                                      c.args.rend());  // parse() takes them reversed
        app.parse(args);
        std::string why;
        EXPECT_TRUE(SettleServer(options, 32, &address, &port, &why)) << why;
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(TransportInUse(), c.transport_after);
    }
    // The host has 37 characters, over the limit of 32 passed below.
    vrsq_test::SetEnv(kServerVariable, "averyveryveryverylonghostname.example:1");
    std::string address = "kept", why;
    int port = 1;
    EXPECT_FALSE(SettleServer(ServerOptions{}, 32, &address, &port, &why));
    EXPECT_EQ(why, "VRSQ_SERVER: the host is longer than 32 characters");
    EXPECT_EQ(address, "kept");
    vrsq_test::SetEnv(kServerVariable, nullptr);
    vrsq_test::SetEnv(kTransportVariable, nullptr);
}

}  // namespace
}  // namespace vrsq_cli
