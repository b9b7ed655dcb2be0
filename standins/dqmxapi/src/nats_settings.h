// The broker settings DQMX_Connx reads from the environment when
// DQMX_TRANSPORT is "nats" (each with its default in dqmxapi.h).
#ifndef DQMXAPI_NATS_SETTINGS_H
#define DQMXAPI_NATS_SETTINGS_H

#include <cstdint>
#include <string>

namespace dqmx {

struct NatsSettings {
    std::string stream = "DQMX";
    bool stream_per_queue = false;  // DQMX_NATS_STREAMS=per-queue
    int replicas = 1;
    bool memory_storage = false;
    int hold_seconds = 30;  // how long a take holds a message it has not confirmed
    std::string ca_file, cert_file, key_file;
    bool allow_plain_password = false;  // a password may cross a link without TLS
};

// Reads the settings through `lookup` (getenv in the library): an unset or
// empty variable keeps its default. DQMX_RC_BAD_SETTING for a stream name
// outside [A-Za-z0-9_-]{1,32}, replicas outside 1..5, a hold outside
// 1..3600 seconds (decimal digits only), DQMX_NATS_STREAMS other than "one"
// or "per-queue", a storage other than
// "file" or "memory", or a certificate without its key (or a key without
// its certificate, or either without a CA), DQMX_NATS_ALLOW_PLAIN_PASSWORD
// other than "0" or "1"; DQMX_RC_TLS_FILE when a named file is not a readable
// regular file (checked without blocking, so a FIFO never hangs the call).
int32_t ReadNatsSettings(const char *(*lookup)(const char *), NatsSettings *out);

}  // namespace dqmx

#endif  // DQMXAPI_NATS_SETTINGS_H
