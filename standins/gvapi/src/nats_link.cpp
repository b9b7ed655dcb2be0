#include "nats_link.h"

#include <signal.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace gvapi {
namespace {

std::string Hex(const std::string &bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string Url(const std::string &address, int port, bool tls) {
    std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return std::string(tls ? "tls://" : "nats://") + host + ":" + std::to_string(port);
}

int ConnectFailure(natsStatus s) {
    const char *text = nats_GetLastError(nullptr);
    if (s == NATS_CONNECTION_AUTH_FAILED ||
        (text != nullptr && strstr(text, "Authorization") != nullptr)) {
        return GVAPI_EAUTH;
    }
    if (s == NATS_SSL_ERROR || s == NATS_SECURE_CONNECTION_REQUIRED ||
        s == NATS_SECURE_CONNECTION_WANTED) {
        return GVAPI_ETLS;
    }
    if (s == NATS_NO_MEMORY) {
        return GVAPI_ENOMEM;
    }
    return GVAPI_EBROKER;
}

// The client library, when it starts, ignores SIGPIPE in the whole process,
// over any handler the process had: a Java virtual machine's among them. A
// process with a handler of its own gets it back (a broken connection then
// reaches that handler, which knows what to do); one without keeps SIGPIPE
// ignored. The change lasts the few milliseconds of the library's start, so
// a virtual machine under -Xcheck:jni that looks just then may still warn of
// it, once.
void OpenClientLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction before;
        bool known = sigaction(SIGPIPE, nullptr, &before) == 0;
        nats_Open(-1);
        if (known && before.sa_handler != SIG_DFL) {
            sigaction(SIGPIPE, &before, nullptr);
        }
    });
}

struct OptionsDeleter {
    void operator()(natsOptions *o) const { natsOptions_Destroy(o); }
};

}  // namespace

int NatsConnect(const std::string &address, int port, const BrokerSettings &settings,
                natsConnection **nc) {
    *nc = nullptr;
    if (address.empty() || port < 1 || port > 65535) {
        return GVAPI_EBROKER;
    }
    OpenClientLibrary();
    natsOptions *raw = nullptr;
    if (natsOptions_Create(&raw) != NATS_OK) {
        return GVAPI_ENOMEM;
    }
    std::unique_ptr<natsOptions, OptionsDeleter> opts(raw);
    bool tls = !settings.ca_file.empty();
    std::string url = Url(address, port, tls);
    natsStatus s = natsOptions_SetURL(raw, url.c_str());
    if (s == NATS_OK && (!settings.user.empty() || !settings.password.empty())) {
        s = natsOptions_SetUserInfo(raw, settings.user.c_str(), settings.password.c_str());
    }
    if (s == NATS_OK) {
        s = natsOptions_SetTimeout(raw, kConnectTimeoutMs);
    }
    // A session or host outlives any outage of the broker: it reconnects
    // until it is closed.
    if (s == NATS_OK) {
        s = natsOptions_SetMaxReconnect(raw, -1);
    }
    if (s == NATS_OK) {
        s = natsOptions_SetReconnectWait(raw, 250);
    }
    if (s == NATS_OK) {
        s = natsOptions_SetFailRequestsOnDisconnect(raw, true);
    }
    // Every message is waited for at once by someone: none gains from the
    // client library's flusher.
    if (s == NATS_OK) {
        s = natsOptions_SetSendAsap(raw, true);
    }
    if (s != NATS_OK) {
        return GVAPI_EBROKER;
    }
    if (tls) {
        if (natsOptions_SetSecure(raw, true) != NATS_OK ||
            natsOptions_LoadCATrustedCertificates(raw, settings.ca_file.c_str()) != NATS_OK) {
            return GVAPI_ETLS;
        }
        if (!settings.cert_file.empty() &&
            natsOptions_LoadCertificatesChain(raw, settings.cert_file.c_str(),
                                              settings.key_file.c_str()) != NATS_OK) {
            return GVAPI_ETLS;
        }
    }
    s = natsConnection_Connect(nc, raw);
    if (s != NATS_OK) {
        *nc = nullptr;
        return ConnectFailure(s);
    }
    return GVAPI_OK;
}

std::string ServiceSubject(const std::string &service) {
    return "GVAPI.svc." + Hex(service);
}

std::string HostServiceSubject(const std::string &host, const std::string &service) {
    return "GVAPI.host." + host + ".svc." + Hex(service);
}

std::string HostControlSubject(const std::string &host) {
    return "GVAPI.host." + host + ".ctl";
}

std::string ClientSubject(const std::string &connection) {
    return "GVAPI.client." + connection;
}

bool IsId(const std::string &id) {
    if (id.empty() || id.size() > 64) {
        return false;
    }
    for (char c : id) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool IsClientSubject(const std::string &subject) {
    static const std::string kPrefix = "GVAPI.client.";
    return subject.compare(0, kPrefix.size(), kPrefix) == 0 && IsId(subject.substr(kPrefix.size()));
}

}  // namespace gvapi
