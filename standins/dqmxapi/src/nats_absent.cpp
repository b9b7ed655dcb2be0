// A build without the broker backend (no libnats, or a cross build):
// DQMX_TRANSPORT=nats fails DQMX_Connx with DQMX_RC_NO_BROKER.
#include "backend.h"

namespace dqmx {

const Backend *NatsBackend() {
    return nullptr;
}

}  // namespace dqmx
