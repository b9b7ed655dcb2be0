// A build without the broker backend (no libnats, or a cross build):
// DQMX_TRANSPORT=nats fails DQMX_Connx with DQMX_RC_NO_BROKER.
#include "transport.h"

namespace dqmx {

const Transport *NatsTransport() {
    return nullptr;
}

}  // namespace dqmx
