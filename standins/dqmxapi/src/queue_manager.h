// The embedded queue manager: one per address and port in the process, its
// queues and messages, and the connections and object handles made to it.
// Every function returns a reason code (DQMX_RC_NONE on success) and is
// thread-safe; none throws except std::bad_alloc.
#ifndef DQMXAPI_QUEUE_MANAGER_H
#define DQMXAPI_QUEUE_MANAGER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dqmxapi.h"

namespace dqmx {

using MessageId = std::array<uint8_t, DQMX_ID_LEN>;
using QueueName = std::array<uint8_t, DQMX_QNAME_LEN>;

struct StoredMessage {
    MessageId msg_id{};
    MessageId correl_id{};
    QueueName reply_queue{};
    std::vector<uint8_t> data;
};

// Connects to the queue manager of (address, port), creating it on the
// first connection.
int32_t Connect(const std::string &address, int32_t port, int32_t *conn);

// Opens (creating it when needed) the queue `name` on the connection; an
// empty name is refused once the connection is known good.
int32_t OpenQueue(int32_t conn, const std::string &name, int32_t *object);

// Queues `message`. With `assign_id` and an all-zero message id, the message
// gets a new id first; message.msg_id holds the id it was queued with.
int32_t PutMessage(int32_t conn, int32_t object, bool assign_id, StoredMessage *message);

// Takes the first message (with `match`, the first whose id equals it),
// waiting up to `wait_seconds`. A message longer than `buffer_size` stays
// queued: DQMX_RC_TRUNCATED with its length in *length.
int32_t GetMessage(int32_t conn, int32_t object, const MessageId *match, int32_t wait_seconds,
                   int32_t buffer_size, StoredMessage *message, int32_t *length);

// Closes the connection and its object handles, waking its waiting gets.
int32_t Disconnect(int32_t conn);

// The name of the queue an object handle of the connection opened ("" when
// unknown).
std::string ObjectQueueName(int32_t conn, int32_t object);

// Drops every queue manager and connection.
void DropAll();

// Copies of a queue's messages in order; empty when it does not exist.
std::vector<StoredMessage> QueueMessages(const std::string &address, int32_t port,
                                         const std::string &queue);
int QueueDepth(const std::string &address, int32_t port, const std::string &queue);
int ConnectionCount();

}  // namespace dqmx

#endif  // DQMXAPI_QUEUE_MANAGER_H
