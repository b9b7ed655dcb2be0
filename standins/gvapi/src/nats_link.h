// What the two sides of the broker transport share: a connection to the
// broker made with the settings, the subjects they meet on, and the check
// on names that come from the other side before they go into a subject.
//
// Subjects (every service name's bytes in hex, so that dots, blanks and
// wildcard characters in names stay apart):
//   GVAPI.svc.<name>                  a call to any host of the service
//                                     (queue group kQueueGroup)
//   GVAPI.host.<host>.svc.<name>      a call inside a transaction, to the
//                                     host that holds it
//   GVAPI.host.<host>.ctl             commit, abort, and "are you there"
//   GVAPI.client.<connection>         "does the session still hold this
//                                     transaction", asked by hosts
//   _INBOX.<connection>.<n>           the answers to one call
#ifndef GVAPI_NATS_LINK_H
#define GVAPI_NATS_LINK_H

#include <nats/nats.h>

#include <string>

#include "broker_settings.h"

namespace gvapi {

constexpr char kQueueGroup[] = "gvapi";
// A connect waits this long for an address to answer.
constexpr int64_t kConnectTimeoutMs = 2000;

// Connects with the settings' user, password and TLS files: GVAPI_OK, or
// GVAPI_EBROKER (no answer), GVAPI_EAUTH, GVAPI_ETLS, GVAPI_ENOMEM. Once
// connected it reconnects by itself, for ever, whenever the broker is lost.
int NatsConnect(const std::string &address, int port, const BrokerSettings &settings,
                natsConnection **nc);

std::string ServiceSubject(const std::string &service);
std::string HostServiceSubject(const std::string &host, const std::string &service);
std::string HostControlSubject(const std::string &host);
std::string ClientSubject(const std::string &connection);

// A host or connection id: 1 to 64 characters of [0-9A-Za-z] (RandomName's).
bool IsId(const std::string &id);
// A subject a client gave for hosts to ask it on: GVAPI.client.<id>.
bool IsClientSubject(const std::string &subject);

}  // namespace gvapi

#endif
