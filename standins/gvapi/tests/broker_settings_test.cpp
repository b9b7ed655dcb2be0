/*
 * Checks how broker settings are read from an environment and how they combine with an address
 * table into the list of endpoints. Read installs a fake environment and passes Lookup to the
 * reader, so the process's real variables play no part. The endpoint test needs no environment: it
 * fills the settings and the table's bytes directly.
 */
#include "broker_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace gvapi;

std::map<std::string, std::string> g_env;

const char *Lookup(const char *name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

int Read(std::map<std::string, std::string> env, BrokerSettings *out, bool for_host = false) {
    // Replaces the whole map, so a variable set for one case does not carry over to the next.
    g_env = std::move(env);
    return ReadBrokerSettings(Lookup, for_host, out);
}

TEST(BrokerSettings, DefaultsAndValues) {
    BrokerSettings s;
    ASSERT_EQ(Read({}, &s), GVAPI_OK);
    EXPECT_FALSE(s.nats);
    ASSERT_EQ(Read({{"GVAPI_TRANSPORT", "nats"}}, &s), GVAPI_OK);
    EXPECT_TRUE(s.nats);
    EXPECT_EQ(s.address, "127.0.0.1");
    EXPECT_EQ(s.port, 4222);
    EXPECT_EQ(s.call_timeout_s, 30);
    EXPECT_EQ(s.lost_client_timeout_s, 30);
    // The numbers sit on the edges of what is accepted: 65535 for the port, 1 and 86400 seconds
    // for the two timeouts.
    ASSERT_EQ(Read({{"GVAPI_TRANSPORT", "nats"},
                    {"GVAPI_NATS_ADDRESS", "broker.example"},
                    {"GVAPI_NATS_PORT", "65535"},
                    {"GVAPI_NATS_USER", "u"},
                    {"GVAPI_NATS_PASSWORD", "p"},
                    {"GVAPI_CALL_TIMEOUT", "1"},
                    {"GVAPI_LOST_CLIENT_TIMEOUT", "86400"}},
                   &s),
              GVAPI_OK);
    EXPECT_EQ(s.address, "broker.example");
    EXPECT_EQ(s.port, 65535);
    EXPECT_EQ(s.user, "u");
    EXPECT_EQ(s.password, "p");
    EXPECT_EQ(s.call_timeout_s, 1);
    EXPECT_EQ(s.lost_client_timeout_s, 86400);
    // A host reads the broker's settings whatever the transport says.
    ASSERT_EQ(Read({{"GVAPI_NATS_PORT", "7000"}}, &s, true), GVAPI_OK);
    EXPECT_EQ(s.port, 7000);
}

TEST(BrokerSettings, ValuesOutsideTheirRangeAreRefused) {
    // Values one step outside the accepted range, text around a number, a number too large for 32
    // bits, and a certificate given alone.
    const char *cases[][2] = {
        {"GVAPI_NATS_PORT", "0"},
        {"GVAPI_NATS_PORT", "65536"},
        {"GVAPI_NATS_PORT", "-1"},
        {"GVAPI_NATS_PORT", "42x"},
        {"GVAPI_CALL_TIMEOUT", "0"},
        {"GVAPI_CALL_TIMEOUT", "86401"},
        {"GVAPI_CALL_TIMEOUT", "9999999999"},
        {"GVAPI_LOST_CLIENT_TIMEOUT", " 5"},
        {"GVAPI_NATS_CERT", "only-a-cert.pem"},
    };
    for (const auto &c : cases) {
        BrokerSettings s;
        EXPECT_EQ(Read({{"GVAPI_TRANSPORT", "nats"}, {c[0], c[1]}}, &s), GVAPI_EBADSETTING)
            << c[0] << "=" << c[1];
    }
    BrokerSettings s;
    EXPECT_EQ(Read({{"GVAPI_TRANSPORT", "embedded"}}, &s), GVAPI_EBADSETTING);
    EXPECT_EQ(Read({{"GVAPI_TRANSPORT", "nats"}, {"GVAPI_NATS_CA", "no-such-file"}}, &s),
              GVAPI_ETLS);
    // The path exists but is a directory, so a check for mere existence would let it pass.
    EXPECT_EQ(Read({{"GVAPI_TRANSPORT", "nats"}, {"GVAPI_NATS_CA", "."}}, &s), GVAPI_ETLS);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Read. Its content is no certificate, yet the settings are accepted: reading them does not
    // parse it.
    std::ofstream("ca.pem") << "x";
    EXPECT_EQ(Read({{"GVAPI_TRANSPORT", "nats"}, {"GVAPI_NATS_CA", "ca.pem"}}, &s), GVAPI_OK);
    EXPECT_EQ(s.ca_file, "ca.pem");
}

void PutEntry(unsigned char *table, int i, const char *address, int32_t port) {
    // Copies no terminator and relies on the table being zeroed. A 16-character address still
    // leaves the last byte of its slot zero.
    memcpy(table + GVAPI_AT_ADDR + i * GVAPI_AT_ADDR_SIZE, address, strlen(address));
    memcpy(table + GVAPI_AT_PORT + 4 * i, &port, 4);
}

TEST(BrokerSettings, EndpointsAreTheTablesAddressesInOrderElseTheDefault) {
    BrokerSettings s;
    s.address = "default.example";
    s.port = 4000;
    auto text = [](const std::vector<Endpoint> &e) {
        std::string out;
        for (const Endpoint &x : e) {
            out += x.address + ":" + std::to_string(x.port) + " ";
        }
        return out;
    };
    EXPECT_EQ(text(Endpoints(nullptr, s)), "default.example:4000 ");
    unsigned char table[GVAPI_AT_SIZE] = {};
    EXPECT_EQ(text(Endpoints(table, s)), "default.example:4000 ");
    int32_t port = 5000;  // a port without an address is no entry
    memcpy(table + GVAPI_AT_PORT, &port, 4);
    EXPECT_EQ(text(Endpoints(table, s)), "default.example:4000 ");
    PutEntry(table, 1, "10.0.0.1", 0);
    PutEntry(table, 3, "1234567890123456", -1);
    PutEntry(table, 4, "b", 7001);
    EXPECT_EQ(text(Endpoints(table, s)), "10.0.0.1:4000 1234567890123456:-1 b:7001 ");
}

}  // namespace
