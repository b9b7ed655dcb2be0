/*
 * Finds the servers that match a name and connects the handle to one of them. SelectAndConnect
 * counts the matches, loading the table if there are none, then draws slots through ChooseServer
 * and passes them to ConnectServer until one connects or all matches have failed. CurrentServer is
 * set by the draw, before any connection is made, so after a failure it still names the last slot
 * tried; ConnectServer itself does not change it.
 */
#include "server_select.h"

#include <initializer_list>

#include "dqmxapi.h"
#include "middleware_reason.h"
#include "server_config.h"
#include "thread_random.h"
#include "vrsqcrypt.h"
#include "vrsqwire/dqmx_records.h"

namespace vrsq {
namespace {

enum class MatchBy { Group, Server };

bool Matches(const ServerEntry &e, const char *name, MatchBy by) {
    return SameName(by == MatchBy::Group ? e.GroupName : e.ServerName, name);
}

int Count(const ConnectionHandle &handle, const char *name, MatchBy by) {
    int n = 0;
    for (const ServerEntry &e : handle.Servers)
        n += Matches(e, name, by) ? 1 : 0;
    return n;
}

// The index of the k-th (from 0) slot matching by `by`.
int NthMatch(const ConnectionHandle &handle, const char *name, MatchBy by, int k) {
    // k is counted down on matching slots only, since && skips the decrement for the others. With
    // matches in slots 1, 4 and 6, k = 1 gives 4.
    for (int i = 0; i < kServerSlots; ++i) {
        if (Matches(handle.Servers[i], name, by) && k-- == 0)
            return i;
    }
    return -1;
}

// A clean-up disconnection: its result is not reported.
void DropConnection(int32_t &conn) {
    if (conn == kNoHandle)
        return;
    int32_t completion = 0, reason = 0;
    DQMX_Disconn(&conn, 0, &completion, &reason);
    conn = kNoHandle;
}

// Overwrites the four values and disconnects nothing, so the failure paths of ConnectServer drop
// their connections before calling it.
void ClearMiddlewareHandles(ConnectionHandle &handle) {
    handle.RequestConn = kNoHandle;
    handle.RequestQueue = kNoHandle;
    handle.AnswerConn = kNoHandle;
    handle.AnswerQueue = kNoHandle;
}

bool Connect(const ServerEntry &e, const char *user, const char *password, int32_t &conn,
             int32_t &reason) {
    // Starts as failed, so a call that leaves it unset is not taken for a connection. Any
    // completion other than failed counts as success.
    int32_t completion = DQMX_CC_FAILED;
    reason = 0;
    DQMX_Connx(e.QMgrIp, e.QMgrPort, user, password, &conn, &completion, &reason);
    if (completion != DQMX_CC_FAILED)
        return true;
    conn = kNoHandle;
    return false;
}

bool Open(int32_t conn, const char *queue, int32_t &object, int32_t &reason) {
    vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc(queue);
    int32_t completion = DQMX_CC_FAILED;
    reason = 0;
    DQMX_Open(conn, od.bytes, DQMX_OPEN_OPTIONS, &object, &completion, &reason);
    if (completion != DQMX_CC_FAILED)
        return true;
    object = kNoHandle;
    return false;
}

}  // namespace

int CountMatches(const ConnectionHandle &handle, const char *name) {
    int groups = Count(handle, name, MatchBy::Group);
    return groups != 0 ? groups : Count(handle, name, MatchBy::Server);
}

int CountOrLoad(ConnectionHandle &handle, const char *name) {
    // A table that already matches is used as it is; the files are read again, replacing all
    // slots, only when nothing matches.
    int n = CountMatches(handle, name);
    if (n != 0)
        return n;
    return LoadServers(handle, name) == kServersLoaded ? CountMatches(handle, name) : 0;
}

int ChooseServer(ConnectionHandle &handle, const char *name) {
    if (CountOrLoad(handle, name) == 0)
        return -1;
    int index = -1;
    // Groups come first, as in CountMatches. The two must agree, because SelectAndConnect takes
    // that count as the number of different slots it can draw here.
    for (MatchBy by : {MatchBy::Group, MatchBy::Server}) {
        int n = Count(handle, name, by);
        if (n == 0)
            continue;
        // With 3 matches, a draw of 41 gives 41 % 3 = 2, the third matching slot.
        index = NthMatch(handle, name, by, ThreadRandom() % n);
        break;
    }
    if (index < 0)
        return -1;
    handle.CurrentServer = index;
    return index;
}

int SelectAndConnect(ConnectionHandle &handle, const char *name, const char *user,
                     const char *password) {
    bool tried[kServerSlots] = {};
    int count = CountOrLoad(handle, name);
    if (count == 0)
        return VRSQLINK_NO_MATCHING_SERVER;
    int attempts = 0;
    for (;;) {
        int index = ChooseServer(handle, name);
        if (index < 0)
            return VRSQLINK_NO_SERVER;
        // The loop ends because attempts is still below count here, so at least one matching slot
        // is untried and can be drawn.
        if (tried[index])
            continue;  // a repeated draw is no attempt
        tried[index] = true;
        ++attempts;
        int rc = ConnectServer(handle, index, user, password);
        if (rc == 0 || attempts >= count)
            return rc;
    }
}

int ConnectServer(ConnectionHandle &handle, int index, const char *user, const char *password) {
    if (index < 0 || index >= kServerSlots)
        return VRSQLINK_NO_SERVER;
    if (user == nullptr)
        user = "";
    if (password == nullptr)
        password = "";
    const ServerEntry &e = handle.Servers[index];
    ClearMiddlewareHandles(handle);

    // `user` and `password` must not point at the handle's own fields: the copy clears the field
    // first, and `password` is still needed unencrypted for the connections below.
    CopyTextField(handle.User, user);
    CopyTextField(handle.Password, password);
    // From here on the handle holds only the encrypted form.
    EncryptPassword(handle.User, handle.Password, handle.Password, kTextField - 1);
    handle.Password[kTextField - 1] = '\0';

    int32_t reason = 0;
    if (!Connect(e, handle.User, password, handle.RequestConn, reason))
        return MiddlewareReason(reason);
    if (handle.ConnectionMode == 1) {
        // Both fields now hold the same connection, so the clean-up below must disconnect it only
        // once.
        handle.AnswerConn = handle.RequestConn;
    } else if (!Connect(e, handle.User, password, handle.AnswerConn, reason)) {
        DropConnection(handle.RequestConn);
        ClearMiddlewareHandles(handle);
        return MiddlewareReason(reason);
    }

    // The second queue is not tried when the first fails, so `reason` belongs to the call that
    // failed. DropConnection has its own reason variable and leaves this one intact for the
    // return.
    bool opened = Open(handle.RequestConn, e.RequestQName, handle.RequestQueue, reason) &&
                  Open(handle.AnswerConn, e.AnswerQName, handle.AnswerQueue, reason);
    if (!opened) {
        DropConnection(handle.RequestConn);
        if (handle.ConnectionMode != 1)
            DropConnection(handle.AnswerConn);
        ClearMiddlewareHandles(handle);
        return MiddlewareReason(reason);
    }
    return 0;
}

}  // namespace vrsq
