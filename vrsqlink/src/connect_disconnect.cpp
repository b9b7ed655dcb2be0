// VRSQLink_Connect and VRSQLink_DisConnect: the only way a handle is made
// and the only way it ends.
#include <cstring>
#include <new>

#include "allocation.h"
#include "connection_handle.h"
#include "login_logout.h"
#include "server_select.h"
#include "vrsqlink.h"

namespace vrsq {
namespace {

// The name of the one entry VRSQLink_Connect stores and then selects.
constexpr char kExplicitServer[] = "__VRSQLINK_SERVERNAME_00__";
constexpr int32_t kConnectTimeout = 20;

ConnectionHandle *NewHandle() {
    void *block = AllocateBytes(sizeof(ConnectionHandle));
    return block != nullptr ? new (block) ConnectionHandle() : nullptr;
}

// Closes whatever the handle still holds open and frees it.
void DeleteHandle(ConnectionHandle *h) {
    h->~ConnectionHandle();
    ReleaseBytes(h);
}

int Connect(ConnectionHandle &h, int server_param, const char *qmgr_ip, int qmgr_port,
            const char *user, const char *password, const char *request_queue,
            const char *answer_queue) {
    ServerEntry entry;
    memset(&entry, 0, sizeof entry);
    CopyTextField(entry.ServerName, kExplicitServer);
    entry.ServerParam = server_param;
    CopyTextField(entry.QMgrIp, qmgr_ip);
    entry.QMgrPort = qmgr_port;
    CopyTextField(entry.RequestQName, request_queue);
    CopyTextField(entry.AnswerQName, answer_queue);
    h.SetOption(VRSQLINK_OPT_CURRENT_SERVER, &entry, sizeof entry);
    int32_t timeout = kConnectTimeout;
    h.SetOption(VRSQLINK_OPT_TIMEOUT, &timeout, sizeof timeout);

    int rc = SelectAndConnect(h, kExplicitServer, user, password);
    if (rc != 0)
        return rc;
    return Login(h);
}

}  // namespace
}  // namespace vrsq

using vrsq::ConnectionHandle;

extern "C" {

VRSQLINK_EXPORT int VRSQLink_Connect(void **handle_out, int server_param, char *qmgr_ip,
                                     int qmgr_port, char *user, char *password, char *request_queue,
                                     char *answer_queue) {
    if (handle_out == nullptr)
        return VRSQLINK_BAD_ARGUMENT;
    *handle_out = nullptr;
    if (qmgr_ip == nullptr || user == nullptr || password == nullptr || request_queue == nullptr ||
        answer_queue == nullptr) {
        return VRSQLINK_BAD_ARGUMENT;
    }
    ConnectionHandle *h = vrsq::NewHandle();
    if (h == nullptr)
        return VRSQLINK_NO_MEMORY;
    int rc;
    try {
        rc = vrsq::Connect(*h, server_param, qmgr_ip, qmgr_port, user, password, request_queue,
                           answer_queue);
    } catch (...) {
        rc = VRSQLINK_NO_MEMORY;  // an allocation on the way failed
    }
    if (rc != 0) {
        vrsq::DeleteHandle(h);
        return rc;
    }
    *handle_out = h;
    return 0;
}

VRSQLINK_EXPORT int VRSQLink_DisConnect(void *handle) {
    if (handle == nullptr)
        return 0;
    auto *h = static_cast<ConnectionHandle *>(handle);
    try {
        vrsq::Logout(*h);  // its result does not matter: the handle goes anyway
    } catch (...) {
    }
    h->DisconnectQueues();
    vrsq::DeleteHandle(h);
    return 0;
}

}  // extern "C"
