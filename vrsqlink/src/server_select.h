// Server selection and queue connection: choosing a slot of the handle's
// server table for a requested name (a group or a server name), connecting
// to its queue manager and opening its request and answer queues. A chosen
// server that cannot be reached gives way to another matching slot, each
// tried at most once, in random order.
#ifndef VRSQLINK_SERVER_SELECT_H
#define VRSQLINK_SERVER_SELECT_H

#include "connection_handle.h"

namespace vrsq {

// The number of slots whose GroupName equals `name` or, when there are none,
// of slots whose ServerName does (ASCII case ignored): a group match hides
// every server-name match. A null `name` matches nothing.
int CountMatches(const ConnectionHandle &handle, const char *name);

// CountMatches; when it is 0, the table is reloaded from the configuration
// files (LoadServers) and counted again. 0 when nothing matches there either,
// and the table is then cleared.
int CountOrLoad(ConnectionHandle &handle, const char *name);

// A matching slot drawn at random (the calling thread's generator), stored
// in CurrentServer and returned; -1 when none matches.
int ChooseServer(ConnectionHandle &handle, const char *name);

// Chooses and connects, trying every matching slot once before it gives up.
// 0 when connected; -1 when nothing matches; -2 when choosing failed;
// otherwise the result of ConnectServer for the last slot tried.
int SelectAndConnect(ConnectionHandle &handle, const char *name, const char *user,
                     const char *password);

// Connects to slot `index`: User and Password take the first 32 characters
// of `user` and `password`, Password is then replaced by its encrypted form
// (EncryptPassword), one or two connections are made with the whole,
// unencrypted `password` (one when ConnectionMode is 1), and both queues are
// opened. 0 when connected; otherwise the failing call's reason code, or
// 9999 when it gave none, with every connection made so far closed again and
// the four middleware handles -1. An index outside 0..15 gives -2 and
// changes nothing; a null `user` or `password` is taken as empty text.
int ConnectServer(ConnectionHandle &handle, int index, const char *user, const char *password);

}  // namespace vrsq

#endif  // VRSQLINK_SERVER_SELECT_H
