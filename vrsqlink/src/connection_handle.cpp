#include "connection_handle.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "dqmxapi.h"
#include "recv_buffer.h"
#include "thread_random.h"

namespace vrsq {

ConnectionHandle::ConnectionHandle() {
    memset(Servers, 0, sizeof Servers);
    memset(User, 0, sizeof User);
    memset(Password, 0, sizeof Password);
    SeedThreadRandom(static_cast<unsigned>(time(nullptr)));
}

ConnectionHandle::~ConnectionHandle() {
    DisconnectQueues();
    ReleaseRecvBuffer(*this);
}

const ServerEntry &ConnectionHandle::CurrentEntry() const {
    // The slot index is the library's own, but a caller can only reach it
    // through the handle: keep it inside the table whatever it holds.
    int32_t slot = CurrentServer;
    if (slot < 0 || slot >= kServerSlots)
        slot = 0;
    return Servers[slot];
}

ServerEntry &ConnectionHandle::CurrentEntry() {
    return const_cast<ServerEntry &>(static_cast<const ConnectionHandle &>(*this).CurrentEntry());
}

namespace {

void Disconnect(int32_t *conn) {
    int32_t completion = 0;
    int32_t reason = 0;
    DQMX_Disconn(conn, 0, &completion, &reason);
    if (completion == DQMX_CC_FAILED) {
        printf("The Client disconnect the connection error[%ld].\n", static_cast<long>(reason));
        fflush(stdout);
    }
}

}  // namespace

int ConnectionHandle::DisconnectQueues() {
    if (RequestConn != kNoHandle)
        Disconnect(&RequestConn);
    if (ConnectionMode == 1) {
        // The answer queue was opened on the request connection.
        AnswerConn = kNoHandle;
    } else if (AnswerConn != kNoHandle) {
        Disconnect(&AnswerConn);
    }
    RequestConn = kNoHandle;
    RequestQueue = kNoHandle;
    AnswerConn = kNoHandle;
    AnswerQueue = kNoHandle;
    return 0;
}

}  // namespace vrsq
