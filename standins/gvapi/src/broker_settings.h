// What the broker transport reads from the environment (gvapi.h,
// Transports) and where a session connects: the addresses of its
// AddressTable, or the settings' default.
#ifndef GVAPI_BROKER_SETTINGS_H
#define GVAPI_BROKER_SETTINGS_H

#include <string>
#include <vector>

#include "gvapi.h"

namespace gvapi {

struct BrokerSettings {
    bool nats = false;  // GVAPI_TRANSPORT=nats
    std::string address = "127.0.0.1";
    int port = GVAPI_DEFAULT_NATS_PORT;
    std::string user, password;
    std::string ca_file, cert_file, key_file;
    int call_timeout_s = GVAPI_DEFAULT_CALL_TIMEOUT;
    int lost_client_timeout_s = GVAPI_DEFAULT_LOST_CLIENT_TIMEOUT;
};

// Reads the settings through `lookup` (getenv in the library); an unset or
// empty variable keeps its default. The broker's settings are read only
// when GVAPI_TRANSPORT is "nats", or always for a host (`for_host`), which
// ignores GVAPI_TRANSPORT. GVAPI_EBADSETTING for a value outside its
// documented ones; GVAPI_ETLS for a TLS file that is not a readable regular
// file (never opened when it is not a regular file, so a FIFO cannot hang
// the call).
int ReadBrokerSettings(const char *(*lookup)(const char *), bool for_host, BrokerSettings *out);

struct Endpoint {
    std::string address;
    int port;  // as the table gives it; one outside 1..65535 never answers
};

// The addresses tpinit tries, in order: each slot of the table whose address
// text is not empty, with its port (0: the settings' port); with no table,
// or none such, the settings' address and port alone.
std::vector<Endpoint> Endpoints(const unsigned char *table, const BrokerSettings &settings);

}  // namespace gvapi

#endif
