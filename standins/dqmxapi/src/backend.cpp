/*
 * Maps the transport setting to a backend: an unset or empty one means embedded, and *out is left
 * untouched for an unknown name.
 */
#include "backend.h"

#include <cstring>

namespace dqmx {

int32_t ChooseBackend(const char *setting, const Backend **out) {
    if (setting == nullptr || setting[0] == '\0' || std::strcmp(setting, "embedded") == 0) {
        *out = &EmbeddedBackend();
        return DQMX_RC_NONE;
    }
    if (std::strcmp(setting, "nats") == 0) {
        *out = NatsBackend();
        return *out != nullptr ? DQMX_RC_NONE : DQMX_RC_NO_BROKER;
    }
    return DQMX_RC_BAD_TRANSPORT;
}

}  // namespace dqmx
