/*
 * Replaces, resizes and frees the handle's receive buffer, keeping its pointer and size in step.
 */
#include "recv_buffer.h"

#include <cstring>

#include "allocation.h"

namespace vrsq {

bool GrowRecvBuffer(char **data, int32_t *size, int32_t needed) {
    char *bigger = static_cast<char *>(AllocateBytes(static_cast<size_t>(needed)));
    if (bigger == nullptr)
        return false;
    if (*data != nullptr && *size > 0)
        memcpy(bigger, *data, static_cast<size_t>(*size));
    // Released only after the copy, so a failed allocation leaves the old block usable.
    ReleaseBytes(*data);
    *data = bigger;
    *size = needed;
    return true;
}

void ResetRecvBuffer(ConnectionHandle &h, int32_t size) {
    // A buffer already of this size is kept, old bytes included.
    if (h.RecvBuffer != nullptr && h.RecvBufferSize != size)
        ReleaseRecvBuffer(h);
    if (h.RecvBuffer == nullptr) {
        h.RecvBuffer = static_cast<char *>(AllocateBytes(static_cast<size_t>(size)));
        if (h.RecvBuffer != nullptr)
            h.RecvBufferSize = size;
    }
}

void ReleaseRecvBuffer(ConnectionHandle &h) {
    ReleaseBytes(h.RecvBuffer);
    h.RecvBuffer = nullptr;
    h.RecvBufferSize = 0;
}

}  // namespace vrsq
