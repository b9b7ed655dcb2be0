/*
 * Builds a handle's server table from the configuration files. LoadServers walks the server
 * sections by number, and each one is read into a scratch entry through ReadServerEntry and
 * FillServerEntry. A scratch entry reaches the table only when it is complete and its name
 * matches.
 */
#include "server_config.h"

#include <climits>
#include <cstring>

#include "config_reader.h"

namespace vrsq {
namespace {

int ReadText(const char *section, const char *key, char (&out)[kTextField]) {
    return ReadKey(kServerFile, section, key, out, kTextField - 1);
}

}  // namespace

bool SameName(const char *a, const char *b) {
    if (a == nullptr || b == nullptr)
        return false;
    // Both texts must end together: "ab" against "ABC" fails where the NUL meets 'c'. Two empty
    // names are equal.
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

int FillServerEntry(const char *section, ServerEntry &out) {
    ReadText(section, "GroupName", out.GroupName);  // no group without it
    char qmgr[kTextField] = {};
    if (ReadText(section, "DQMXQManager", qmgr) != kConfigOk)
        return kEntryNoQManager;
    // The two queue pairs are never mixed: once "RequestQ2" is found, a missing "AnswerQ2" is an
    // error and "AnswerQName" is not tried.
    if (ReadText(section, "RequestQ2", out.RequestQName) == 0) {
        if (ReadText(section, "AnswerQ2", out.AnswerQName) != kConfigOk)
            return kEntryNoAnswerQ2;
    } else {
        if (ReadText(section, "RequestQName", out.RequestQName) != kConfigOk)
            return kEntryNoRequestQ;
        if (ReadText(section, "AnswerQName", out.AnswerQName) != kConfigOk)
            return kEntryNoAnswerQName;
    }
    if (ReadQMgrKey(kQMgrFile, qmgr, "QMgrIp", out.QMgrIp, kTextField - 1) != kConfigOk)
        return kEntryNoQMgrIp;
    // Read through a local because QMgrPort lies at offset 70 of a packed struct, where its
    // address may not be aligned for an int pointer.
    int port = 0;
    if (ReadQMgrInt(kQMgrFile, qmgr, "QMgrPort", &port) != kConfigOk)
        return kEntryNoQMgrPort;
    out.QMgrPort = port;
    return kEntryOk;
}

int ReadServerEntry(int n, ServerEntry &out) {
    if (ReadSectionName(kServerFile, n, out.ServerName, kTextField - 1) != kConfigOk)
        return kEntryNoSection;
    return FillServerEntry(out.ServerName, out);
}

int LoadServers(ConnectionHandle &handle, const char *name) {
    memset(handle.Servers, 0, sizeof handle.Servers);
    int stored = 0;
    for (int n = 0; name != nullptr && stored < kServerSlots && n < INT_MAX; ++n) {
        // Fresh for each section, so a section without a "GroupName" cannot inherit the previous
        // one's.
        ServerEntry scratch;
        memset(&scratch, 0, sizeof scratch);
        if (ReadServerEntry(n, scratch) != kEntryOk)
            break;
        if (SameName(scratch.ServerName, name) || SameName(scratch.GroupName, name)) {
            handle.Servers[stored++] = scratch;
        }
    }
    return stored > 0 ? kServersLoaded : kNoServerLoaded;
}

}  // namespace vrsq
