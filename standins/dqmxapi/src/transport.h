// The queue manager behind a connection: the embedded one in this process or
// a broker reached over the network. DQMX_Connx picks one per connection
// (DQMX_TRANSPORT); the other operations go to the one that made the
// connection. Every function returns a reason code (DQMX_RC_NONE on
// success) and throws nothing but std::bad_alloc.
#ifndef DQMXAPI_TRANSPORT_H
#define DQMXAPI_TRANSPORT_H

#include <cstdint>
#include <string>

#include "queue_manager.h"

namespace dqmx {

struct Transport {
    int32_t (*connect)(const std::string &address, int32_t port, const std::string &user,
                       const std::string &password, int32_t *conn);
    int32_t (*open)(int32_t conn, const std::string &name, int32_t *object);
    // `expiry_ms`: the descriptor's expiry (milliseconds; 0 or less: never).
    int32_t (*put)(int32_t conn, int32_t object, bool assign_id, int32_t expiry_ms,
                   int32_t timeout_seconds, StoredMessage *message);
    int32_t (*get)(int32_t conn, int32_t object, const MessageId *match, int32_t wait_seconds,
                   int32_t buffer_size, StoredMessage *message, int32_t *length);
    int32_t (*disconnect)(int32_t conn);
    std::string (*queue_name)(int32_t conn, int32_t object);
};

const Transport &EmbeddedTransport();
// Null when this build has no broker backend.
const Transport *NatsTransport();

// The transport DQMX_TRANSPORT names: DQMX_RC_BAD_TRANSPORT for a value it
// does not know, DQMX_RC_NO_BROKER for "nats" in a build without it.
int32_t ChooseTransport(const char *setting, const Transport **out);

// Which transport made a connection; the embedded one for handles it has
// never seen (it knows and refuses them).
void RememberConnection(int32_t conn, const Transport *t);
void ForgetConnection(int32_t conn);
const Transport &TransportOf(int32_t conn);

}  // namespace dqmx

#endif  // DQMXAPI_TRANSPORT_H
