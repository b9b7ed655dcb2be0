// The embedded queue manager: one per address and port in the process, its
// queues and messages. It serves as the backend EmbeddedBackend()
// (backend.h); what is here besides is for the test hooks.
//
// Each queue has a lock of its own, so connections that use different
// queues never meet on a lock, and a put wakes only a get that can take
// its message (the first one waiting whose match accepts it). Where many
// connections share one queue (a request queue, an answer queue), that lock
// is held only to order the messages and waiters: the bytes are copied in
// and out outside it, and the woken get is notified once it is released,
// so that it does not wake only to wait for its waker's lock (measured with
// 8 client threads and 8 platform workers: nearly twice the sessions per
// second of a notify under the lock).
#ifndef DQMXAPI_QUEUE_MANAGER_H
#define DQMXAPI_QUEUE_MANAGER_H

#include <cstdint>
#include <string>
#include <vector>

#include "message.h"

namespace dqmx {

struct StoredMessage {
    MessageIds ids;
    std::vector<uint8_t> data;
};

// Forgets every queue manager: a connection made afterwards to the same
// address and port finds a new, empty one. (Connections are closed by the
// caller.)
void DropQueueManagers();

// Copies of a queue's messages in order; empty when it does not exist.
std::vector<StoredMessage> QueueMessages(const std::string &address, int32_t port,
                                         const std::string &queue);
int QueueDepth(const std::string &address, int32_t port, const std::string &queue);

}  // namespace dqmx

#endif  // DQMXAPI_QUEUE_MANAGER_H
