// Receiving one packet of an answer from a handle's answer queue.
#ifndef VRSQLINK_RECEIVE_MESSAGE_H
#define VRSQLINK_RECEIVE_MESSAGE_H

#include <cstdint>

#include "connection_handle.h"

namespace vrsq {

// Gets the fragments whose message id is the 24 bytes of `msg_id` (any
// message when its first byte is NUL), waiting up to `timeout` seconds for
// each, and gathers them in the handle's receive buffer up to the first one
// whose PacketFlag shares a bit with `end_mask`. On 0, `*data` points to the
// packet (valid until the next receive or request on the handle) and
// `*length` is its length; on any other result they are null and 0.
// Results: the failing get's reason code (9999 for none); 101 a checksum
// mismatch (with VerifyChecksum) or a fragment without its whole header or
// with a BodyLen below 0, above 32546 or beyond the bytes delivered; 102 a
// PacketNo other than PacketCount (with CheckSequence); 100 the receive
// buffer cannot grow (it is kept as it was); 101 the packet would hold more
// than `max_length` bytes, found as soon as it would (the fragment that
// would cross it is counted and gone, the packet's later ones stay queued).
int ReceiveMessage(ConnectionHandle &handle, const char *msg_id, char **data, int *length,
                   int timeout, int end_mask, int max_length = INT32_MAX);

}  // namespace vrsq

#endif  // VRSQLINK_RECEIVE_MESSAGE_H
