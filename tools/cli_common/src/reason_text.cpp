/*
 * Builds the text for a reason code in two steps: ReasonText sorts out codes outside the
 * middleware's range, and Meaning picks the sentence for the rest. The TLS file and bad setting
 * cases go on to TlsFiles and BadSettings, which look at the environment and the disk to name
 * likely causes. Nothing is remembered between calls, so a text describes the variables and files
 * as they are when it is made, not as they were when the connection failed.
 */
#include "reason_text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dqmxapi.h"
#include "dqmxapi_reasons.h"
#include "server_settings.h"

namespace vrsq_cli {
namespace {

// An unset variable and an empty one both give "", so the callers here treat them alike.
std::string Setting(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string Endpoint(const ConnectionContext &where) {
    return where.address + ":" + std::to_string(where.port);
}

// Why a TLS file cannot be read, or "" when it can (it may still hold no
// usable certificate or key). Regular files alone are opened, so that a
// FIFO never blocks.
std::string Unreadable(const std::string &path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes the check below.
    if (stat(path.c_str(), &st) != 0)
        return strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // stat succeeds on a file this process may not read; opening it is what shows a missing
    // permission.
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return strerror(errno);
    fclose(f);
    return "";
}

// One pass fills two lists: `named` with the variables that are set, `unreadable` with those whose
// file fails Unreadable. The order of the returns matters: once both earlier cases are ruled out,
// the files can be opened, so their contents are left to blame. With a readable DQMX_NATS_CA and a
// DQMX_NATS_KEY=/k.pem that does not exist, just the key is named, with the system's reason.
std::string TlsFiles() {
    std::string named, unreadable;
    for (const char *name : {"DQMX_NATS_CA", "DQMX_NATS_CERT", "DQMX_NATS_KEY"}) {
        const std::string path = Setting(name);
        if (path.empty())
            continue;
        const std::string item = std::string(name) + "=" + path;
        named += (named.empty() ? "" : ", ") + item;
        const std::string why = Unreadable(path);
        if (!why.empty())
            unreadable += (unreadable.empty() ? "" : ", ") + item + ": " + why;
    }
    if (named.empty())
        return "a TLS file cannot be read or used (none of DQMX_NATS_CA, DQMX_NATS_CERT and "
               "DQMX_NATS_KEY is set here)";
    if (!unreadable.empty())
        return "a TLS file cannot be read: " + unreadable;
    return "a TLS file is not a usable certificate or key (PEM): " + named;
}

// Does not judge the values: each listed setting that is set is shown beside what it accepts, for
// the reader to compare. DQMX_NATS_REPLICAS=9 reads DQMX_NATS_REPLICAS="9" (1 to 5), and a good
// value is listed the same way.
std::string BadSettings() {
    struct {
        const char *name;
        const char *values;
    } settings[] = {
        {"DQMX_NATS_STREAM", "1 to 32 of A-Z a-z 0-9 _ -"},
        {"DQMX_NATS_REPLICAS", "1 to 5"},
        {"DQMX_NATS_STORAGE", "file or memory"},
    };
    std::string named;
    for (const auto &s : settings) {
        const std::string value = Setting(s.name);
        if (!value.empty())
            named += (named.empty() ? "" : ", ") + std::string(s.name) + "=\"" + value + "\" (" +
                     s.values + ")";
    }
    // The certificate and its key work as a pair, so exactly one of them being set is a mistake
    // whatever its value.
    const bool cert = !Setting("DQMX_NATS_CERT").empty(), key = !Setting("DQMX_NATS_KEY").empty();
    if (cert != key)
        named += (named.empty() ? "" : ", ") +
                 std::string(cert ? "DQMX_NATS_CERT without DQMX_NATS_KEY"
                                  : "DQMX_NATS_KEY without DQMX_NATS_CERT") +
                 " (both or neither)";
    // With nothing to list, the sentence ends without the colon.
    return "a DQMX_NATS_* setting has a value it cannot take" +
           (named.empty() ? std::string() : ": " + named);
}

// The sentence that ReasonText puts in brackets after the code. Codes without a case of their own
// fall back on the middleware's text.
std::string Meaning(int32_t reason, const ConnectionContext &where) {
    const std::string transport = TransportInUse();
    switch (reason) {
        case DQMX_RC_UNAVAILABLE:
            return "the queue manager at " + Endpoint(where) + " cannot be reached over the " +
                   transport + " transport" +
                   (transport == "nats" ? ": is a nats-server with JetStream (-js) listening there?"
                                        : "");
        // The address is in quotes so that an empty one, or one with blanks, can be seen.
        case DQMX_RC_BAD_ADDRESS:
            return "the queue manager address \"" + where.address + "\" or port " +
                   std::to_string(where.port) + " cannot be used";
        case DQMX_RC_BAD_TRANSPORT:
            return std::string(kTransportVariable) + "=\"" + Setting(kTransportVariable) +
                   "\" names no transport (embedded or nats)";
        case DQMX_RC_NOT_AUTHORIZED:
            return "the broker at " + Endpoint(where) + " refused the user and password" +
                   (where.credentials.empty() ? "" : " (" + where.credentials + ")");
        case DQMX_RC_TLS_FILE:
            return TlsFiles();
        case DQMX_RC_TLS_FAILED: {
            // The hint depends on whether a CA file is named: without one the likely cause is a
            // broker that insists on TLS, with one it is a broker without TLS or a certificate
            // from another CA.
            const std::string ca = Setting("DQMX_NATS_CA");
            return "the TLS handshake with the broker at " + Endpoint(where) + " failed" +
                   (ca.empty() ? ": the broker wants TLS, and DQMX_NATS_CA names no CA file"
                               : ": does the broker have TLS on, and did DQMX_NATS_CA=" + ca +
                                     " sign its certificate?");
        }
        case DQMX_RC_BAD_SETTING:
            return BadSettings();
        case DQMX_RC_PLAIN_PASSWORD:
            return "the broker at " + Endpoint(where) +
                   " asks for a password, and the link has no TLS: set DQMX_NATS_CA for TLS, or "
                   "DQMX_NATS_ALLOW_PLAIN_PASSWORD=1 to send it in the clear";
        case DQMX_RC_PUT_UNCERTAIN:
            return "the broker at " + Endpoint(where) +
                   " did not confirm the put in time; the message may be stored";
        default:
            return DQMX_ReasonText(reason);
    }
}

}  // namespace

bool IsMiddlewareReason(int code) {
    // Relies on these two being the lowest and highest codes. A new code beyond either end needs
    // this range moved, or ReasonText will not explain it.
    return code >= DQMX_RC_BAD_CONNECTION && code <= DQMX_RC_PLAIN_PASSWORD;
}

std::string ReasonText(int32_t reason, const ConnectionContext &where) {
    const std::string code = std::to_string(reason);
    // Checked before Meaning, which would otherwise pass a foreign code to the middleware's own
    // lookup.
    if (!IsMiddlewareReason(reason))
        return code + " (the queue middleware's reason code)";
    return code + " (" + Meaning(reason, where) + ")";
}

}  // namespace vrsq_cli

namespace vrsq_cli {

std::string PlatformReasonText(int32_t reason, const std::string &address, int32_t port) {
    // The braces fill ConnectionContext in the order its fields are declared, so that order must
    // hold. The credentials text shows up just for a refused login.
    return ReasonText(reason, {address, port, "--mw-user and VRSQ_SIM_MW_PASSWORD"});
}

}  // namespace vrsq_cli
