// The broker transport as the rest of the library sees it: a session's link
// to the broker, the calls and transaction ends that go over it, and the
// hosts of this process. Without libnats (broker_absent.cpp) opening a link
// and starting a host fail with GVAPI_ENOBROKER.
#ifndef GVAPI_BROKER_H
#define GVAPI_BROKER_H

#include <string>

#include "broker_settings.h"
#include "host_core.h"

namespace gvapi {

struct BrokerLink;

// tpinit over the broker: connects to the first endpoint that answers
// (Endpoints) for the session `uid`; *remote gets the address text it
// reached.
int BrokerOpen(const unsigned char *table, const BrokerSettings &settings, const std::string &uid,
               BrokerLink **link, std::string *remote);
// tpterm: leaves the connection to the session's other users, or closes it.
void BrokerClose(BrokerLink *link);

// tpcall: to any host serving the service, or, inside a transaction that a
// host holds already (`tx_host`), to that host. *host gets the id of the
// host that took the call ("" when none is known).
int BrokerCall(BrokerLink *link, const CallInput &in, const std::string &tx_host,
               gvapi_reply *reply, std::string *host);

// tpcommit, tpabort: the host's result; GVAPI_ENOENT when it holds no such
// transaction.
int BrokerEnd(BrokerLink *link, const std::string &host, const std::string &transaction,
              bool commit);

// What the link answers a host that asks whether the session still holds a
// transaction: yes for this one ("" for none).
void BrokerSetTransaction(BrokerLink *link, const std::string &transaction);

// The service table changed: every host of this process serves what it
// holds now.
void SyncHosts();

}  // namespace gvapi

#endif
