// A build without the broker transport (no libnats, or a cross build):
// GVAPI_TRANSPORT=nats fails tpinit, and gvapi_host_start fails, with
// GVAPI_ENOBROKER. No link is ever opened, so the rest is never reached.
#include "broker.h"

namespace gvapi {

int BrokerOpen(const unsigned char *, const BrokerSettings &, const std::string &, BrokerLink **,
               std::string *) {
    return GVAPI_ENOBROKER;
}

void BrokerClose(BrokerLink *) {}

int BrokerCall(BrokerLink *, const CallInput &, const std::string &, gvapi_reply *, std::string *) {
    return GVAPI_ENOBROKER;
}

int BrokerEnd(BrokerLink *, const std::string &, const std::string &, bool) {
    return GVAPI_ENOBROKER;
}

void BrokerSetTransaction(BrokerLink *, const std::string &) {}

void SyncHosts() {}

}  // namespace gvapi

extern "C" int gvapi_host_start(const char *, int, gvapi_host **host) {
    if (host != nullptr) {
        *host = nullptr;
    }
    return GVAPI_ENOBROKER;
}

extern "C" int gvapi_host_stop(gvapi_host *) {
    return GVAPI_OK;
}
