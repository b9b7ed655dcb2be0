// The library's exported C entry points: argument checks, then the handle.
#include "connection_handle.h"
#include "vrsqlink.h"

using vrsq::ConnectionHandle;

extern "C" {

VRSQLINK_EXPORT int VRSQLink_SetOption(void *handle, int code, void *value, int length) {
    if (handle == nullptr || value == nullptr) return VRSQLINK_BAD_ARGUMENT;
    return static_cast<ConnectionHandle *>(handle)->SetOption(code, value, length);
}

VRSQLINK_EXPORT int VRSQLink_GetOption(void *handle, int code, void *value, int *length) {
    if (handle == nullptr || value == nullptr || length == nullptr) return VRSQLINK_BAD_ARGUMENT;
    return static_cast<ConnectionHandle *>(handle)->GetOption(code, value, length);
}

}  // extern "C"
