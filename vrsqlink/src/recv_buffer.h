// The handle's receive buffer (ConnectionHandle::RecvBuffer and
// RecvBufferSize): heap bytes of allocation.h, so tests can fail them. These
// functions are the only ones that allocate, grow or release it; the handle
// releases it when it goes.
#ifndef VRSQLINK_RECV_BUFFER_H
#define VRSQLINK_RECV_BUFFER_H

#include <cstdint>

#include "connection_handle.h"

namespace vrsq {

// PacketBuffer's grow step for the receive buffer: a block of `needed`
// bytes holding the old content. False, the block unchanged, when it cannot
// be had.
bool GrowRecvBuffer(char **data, int32_t *size, int32_t needed);

// Makes the receive buffer exactly `size` bytes, content not kept; it is
// left empty when that allocation fails.
void ResetRecvBuffer(ConnectionHandle &handle, int32_t size);

// Frees the receive buffer and leaves it empty.
void ReleaseRecvBuffer(ConnectionHandle &handle);

}  // namespace vrsq

#endif  // VRSQLINK_RECV_BUFFER_H
