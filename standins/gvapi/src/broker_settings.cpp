/*
 * Turns environment variables into checked broker settings, and an address table into the list of
 * places to connect to. ReadBrokerSettings works on a local copy and fills the caller's only on
 * success, so a failed read leaves that untouched. Endpoints takes those settings as its fallback
 * for ports the table leaves at 0 and for a table without addresses. No state is kept between
 * calls.
 */
#include "broker_settings.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace gvapi {
namespace {

std::string Value(const char *(*lookup)(const char *), const char *name) {
    const char *v = lookup(name);
    return v == nullptr ? std::string() : std::string(v);
}

// A decimal number of at most 9 digits within [low, high]; an empty text
// keeps *out.
bool Number(const std::string &text, int low, int high, int *out) {
    // Succeeding without writing is what lets the caller's default stand for an unset variable.
    if (text.empty()) {
        return true;
    }
    // Nine digits fit an int, so stoi cannot throw; a sign or a space is refused here too.
    if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    int v = std::stoi(text);
    if (v < low || v > high) {
        return false;
    }
    *out = v;
    return true;
}

bool Readable(const std::string &path) {
    // With an error_code, a missing path gives false instead of an exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

}  // namespace

int ReadBrokerSettings(const char *(*lookup)(const char *), bool for_host, BrokerSettings *out) {
    BrokerSettings s;
    std::string transport = Value(lookup, "GVAPI_TRANSPORT");
    if (transport == "nats") {
        s.nats = true;
    } else if (!transport.empty() && transport != "inprocess") {
        return GVAPI_EBADSETTING;
    }
    // An in-process client returns before the broker variables are looked at, so a bad one cannot
    // fail it.
    if (!s.nats && !for_host) {
        *out = s;
        return GVAPI_OK;
    }
    std::string address = Value(lookup, "GVAPI_NATS_ADDRESS");
    if (!address.empty()) {
        if (address.size() > 255) {
            return GVAPI_EBADSETTING;
        }
        s.address = address;
    }
    // A port of "70000" passes the digit check but not the range, and the whole read fails.
    if (!Number(Value(lookup, "GVAPI_NATS_PORT"), 1, 65535, &s.port) ||
        !Number(Value(lookup, "GVAPI_CALL_TIMEOUT"), 1, 86400, &s.call_timeout_s) ||
        !Number(Value(lookup, "GVAPI_LOST_CLIENT_TIMEOUT"), 1, 86400, &s.lost_client_timeout_s)) {
        return GVAPI_EBADSETTING;
    }
    s.user = Value(lookup, "GVAPI_NATS_USER");
    s.password = Value(lookup, "GVAPI_NATS_PASSWORD");
    s.ca_file = Value(lookup, "GVAPI_NATS_CA");
    s.cert_file = Value(lookup, "GVAPI_NATS_CERT");
    s.key_file = Value(lookup, "GVAPI_NATS_KEY");
    // A certificate and its key go together: both set or both empty.
    if (s.cert_file.empty() != s.key_file.empty()) {
        return GVAPI_EBADSETTING;
    }
    for (const std::string *f : {&s.ca_file, &s.cert_file, &s.key_file}) {
        if (!f->empty() && !Readable(*f)) {
            return GVAPI_ETLS;
        }
    }
    *out = std::move(s);
    return GVAPI_OK;
}

std::vector<Endpoint> Endpoints(const unsigned char *table, const BrokerSettings &settings) {
    std::vector<Endpoint> out;
    for (int i = 0; table != nullptr && i < GVAPI_AT_ENTRIES; ++i) {
        const char *slot =
            reinterpret_cast<const char *>(table + GVAPI_AT_ADDR) + i * GVAPI_AT_ADDR_SIZE;
        // The text may fill its slot with no terminating zero, so the length is bounded by the
        // slot.
        std::string address(slot, strnlen(slot, GVAPI_AT_ADDR_SIZE));
        if (address.empty()) {
            continue;
        }
        int32_t port;
        // Ports are indexed by slot, so a skipped empty slot does not shift later ones; memcpy
        // because the table's bytes need not be aligned.
        memcpy(&port, table + GVAPI_AT_PORT + 4 * i, sizeof port);
        out.push_back(Endpoint{address, port == 0 ? settings.port : static_cast<int>(port)});
    }
    if (out.empty()) {
        out.push_back(Endpoint{settings.address, settings.port});
    }
    return out;
}

}  // namespace gvapi
