// Loading server entries into a handle's table from the two configuration
// files of the current directory: "VRSQCli.ini" (one section per server:
// "GroupName", "DQMXQManager", "RequestQ2"/"AnswerQ2" or
// "RequestQName"/"AnswerQName") and "dqmxapi.ini" (queue-manager sections
// "QMgr", "QMgr1", ... with "QMgrName", "QMgrIp", "QMgrPort"). The files are
// looked for in the current directory only.
#ifndef VRSQLINK_SERVER_CONFIG_H
#define VRSQLINK_SERVER_CONFIG_H

#include "connection_handle.h"
#include "server_entry.h"

namespace vrsq {

constexpr const char *kServerFile = "VRSQCli.ini";
constexpr const char *kQMgrFile = "dqmxapi.ini";

// Equality of two names without regard to the case of ASCII letters. A null
// name equals nothing.
bool SameName(const char *a, const char *b);

// What reading one server entry gives.
constexpr int kEntryOk = 0;
constexpr int kEntryNoQManager = -1;     // no "DQMXQManager"
constexpr int kEntryNoAnswerQ2 = -2;     // "RequestQ2" without "AnswerQ2"
constexpr int kEntryNoRequestQ = -3;     // neither "RequestQ2" nor "RequestQName"
constexpr int kEntryNoAnswerQName = -4;  // "RequestQName" without "AnswerQName"
constexpr int kEntryNoQMgrIp = -5;    // the queue manager or its "QMgrIp" is not in "dqmxapi.ini"
constexpr int kEntryNoQMgrPort = -6;  // its "QMgrPort" is not
constexpr int kEntryNoSection = -10;  // no such section, or the file cannot be read

// LoadServers' codes.
constexpr int kServersLoaded = 0;
constexpr int kNoServerLoaded = 1;

// Fills `out` (zeroed beforehand, its ServerName already set to `section`)
// from the server section `section`: kEntryOk, or the kEntryNo* code of the
// first part missing.
int FillServerEntry(const char *section, ServerEntry &out);

// Reads server section `n` (counting from 0) into `out`, zeroed beforehand:
// kEntryNoSection when the section does not exist or the file cannot be
// read, otherwise the code of FillServerEntry.
int ReadServerEntry(int n, ServerEntry &out);

// Clears the whole table, then stores, in file order, the entries whose
// ServerName, or else GroupName, equals `name` (SameName), at most 16.
// Loading stops at the first section that does not read completely: the
// sections after it are never read. kServersLoaded when at least one entry
// was stored, kNoServerLoaded otherwise (a null `name` stores nothing).
int LoadServers(ConnectionHandle &handle, const char *name);

}  // namespace vrsq

#endif  // VRSQLINK_SERVER_CONFIG_H
