// Sending one message on a handle's request queue, cut into fragments.
#ifndef VRSQLINK_SEND_MESSAGE_H
#define VRSQLINK_SEND_MESSAGE_H

#include "connection_handle.h"

namespace vrsq {

// Puts `message` (a 126-byte header and the body, `length` bytes, cut at the
// first NUL) on the request queue as fragments that share one message id,
// which is copied into the 24 bytes of `msg_id` after every successful put.
// `timeout` is in seconds. Traces the message ("send"), appends its FuncID
// to the client log, and returns 0, the failing put's reason code (9999 for
// none), or VRSQLINK_BAD_MESSAGE before anything is traced, logged or put
// when `length` is negative or the cut message is shorter than its header.
int SendMessage(ConnectionHandle &handle, char *msg_id, const char *message, int length,
                int timeout);

}  // namespace vrsq

#endif  // VRSQLINK_SEND_MESSAGE_H
