// The library's exported C entry points: argument checks, then the handle.
#include <cstring>

#include "connection_handle.h"
#include "dqmxapi.h"
#include "receive_message.h"
#include "send_message.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"

using vrsq::ConnectionHandle;

// The public header restates two sizes of the wire format for its callers.
static_assert(VRSQLINK_HEADER_SIZE == vrsqwire::kHeaderSize, "header size");
static_assert(VRSQLINK_MSG_ID_SIZE == DQMX_ID_LEN, "message id size");

extern "C" {

VRSQLINK_EXPORT int VRSQLink_SetOption(void *handle, int code, void *value, int length) {
    if (handle == nullptr || value == nullptr)
        return VRSQLINK_BAD_ARGUMENT;
    return static_cast<ConnectionHandle *>(handle)->SetOption(code, value, length);
}

VRSQLINK_EXPORT int VRSQLink_GetOption(void *handle, int code, void *value, int *length) {
    if (handle == nullptr || value == nullptr || length == nullptr)
        return VRSQLINK_BAD_ARGUMENT;
    return static_cast<ConnectionHandle *>(handle)->GetOption(code, value, length);
}

namespace {

int HandleTimeout(ConnectionHandle &h) {
    int32_t timeout = 0;
    int length = sizeof timeout;
    h.GetOption(VRSQLINK_OPT_TIMEOUT, &timeout, &length);
    return timeout;
}

}  // namespace

VRSQLINK_EXPORT int VRSQLink_Send(void *handle, char *message, int length, char *msg_id) {
    if (handle == nullptr || message == nullptr || msg_id == nullptr)
        return VRSQLINK_BAD_ARGUMENT;
    ConnectionHandle &h = *static_cast<ConnectionHandle *>(handle);
    return vrsq::SendMessage(h, msg_id, message, length, HandleTimeout(h));
}

VRSQLINK_EXPORT int VRSQLink_Recv(void *handle, char *buffer, int buffer_size, int *length,
                                  char *msg_id) {
    if (handle == nullptr || buffer == nullptr || length == nullptr || msg_id == nullptr) {
        return VRSQLINK_BAD_ARGUMENT;
    }
    ConnectionHandle &h = *static_cast<ConnectionHandle *>(handle);
    char *data = nullptr;
    int n = 0;
    // Gathering stops as soon as the packet outgrows the caller's buffer:
    // neither the time nor the memory of the rest is spent.
    int rc = vrsq::ReceiveMessage(h, msg_id, &data, &n, HandleTimeout(h),
                                  vrsqwire::kFlagLast | vrsqwire::kFlagEndOfGroup, buffer_size);
    if (rc != 0)
        return rc;
    memcpy(buffer, data, static_cast<size_t>(n));
    *length = n;
    return 0;
}

VRSQLINK_EXPORT unsigned char VRSQLink_PackeOver(char *packet) {
    if (packet == nullptr)
        return 0;
    return (vrsqwire::ReadNumber(packet + vrsqwire::kPacketFlag.offset,
                                 vrsqwire::kPacketFlag.width) &
            vrsqwire::kFlagLast) != 0;
}

}  // extern "C"
