/* The texts of the queue middleware stand-in's reason codes (DQMX_RC_* of
 * dqmxapi.h), for programs that tell people why a call failed. Header only:
 * nothing here is part of the library's exported interface. */
#ifndef DQMXAPI_REASONS_H
#define DQMXAPI_REASONS_H

#include <stdint.h>

#include "dqmxapi.h"

/* A short text for `reason`; "unknown" for a code that is not one of the
 * stand-in's (0 gives "no reason"). */
static inline const char *DQMX_ReasonText(int32_t reason) {
    switch (reason) {
        case DQMX_RC_NONE:
            return "no reason";
        case DQMX_RC_BAD_CONNECTION:
            return "the middleware connection is gone";
        case DQMX_RC_BAD_OBJECT:
            return "an unknown queue handle, or one opened on another connection";
        case DQMX_RC_NULL_ARGUMENT:
            return "a null argument";
        case DQMX_RC_BAD_LENGTH:
            return "a negative length or buffer size";
        case DQMX_RC_BAD_QUEUE_NAME:
            return "an empty queue name";
        case DQMX_RC_NO_MESSAGE:
            return "no message within the time-out";
        case DQMX_RC_TRUNCATED:
            return "the message is larger than the buffer";
        case DQMX_RC_BAD_ADDRESS:
            return "a bad queue manager address or port";
        case DQMX_RC_NO_RESOURCES:
            return "the middleware ran out of resources";
        case DQMX_RC_UNAVAILABLE:
            return "the queue manager cannot be reached";
        case DQMX_RC_BAD_TRANSPORT:
            return "DQMX_TRANSPORT names no transport (unset, \"embedded\" or \"nats\")";
        case DQMX_RC_NO_BROKER:
            return "this build has no broker backend (DQMX_TRANSPORT=nats)";
        case DQMX_RC_NOT_AUTHORIZED:
            return "the broker refused the user and password";
        case DQMX_RC_TLS_FILE:
            return "a TLS file (DQMX_NATS_CA, _CERT, _KEY) cannot be read or used";
        case DQMX_RC_TLS_FAILED:
            return "the TLS handshake with the broker failed";
        case DQMX_RC_BAD_SETTING:
            return "a DQMX_NATS_* setting has a value it cannot take";
        case DQMX_RC_BROKER_FAILED:
            return "the broker refused (JetStream off, or a stream it cannot make)";
        case DQMX_RC_PLAIN_PASSWORD:
            return "the broker asks for a password on a link without TLS";
        case DQMX_RC_PUT_UNCERTAIN:
            return "the broker did not confirm the put in time; the message may be stored";
        default:
            return "unknown";
    }
}

#endif /* DQMXAPI_REASONS_H */
