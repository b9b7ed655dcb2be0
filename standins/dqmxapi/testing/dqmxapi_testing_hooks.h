/* The test hooks as the queue middleware stand-in exports them: plain C, so
 * that the shared library exports no C++ names. Tests do not call these
 * directly but through dqmxapi_testing.h (the test-only library
 * dqmxapi_testing); this header is never installed.
 *
 * Every function is thread-safe. A callback is called with the hooks' lock
 * held: it must copy what it needs and must not call into dqmxapi. */
#ifndef DQMXAPI_TESTING_HOOKS_H
#define DQMXAPI_TESTING_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#include "dqmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The operations, in the order of dqmx_testing::Op. */
enum {
    DQMX_TESTING_CONNX,
    DQMX_TESTING_OPEN,
    DQMX_TESTING_PUT,
    DQMX_TESTING_PUT2,
    DQMX_TESTING_GET,
    DQMX_TESTING_DISCONN,
    DQMX_TESTING_OPS
};

/* One logged call; the pointers are valid during the callback only (texts
 * NUL-terminated, byte areas of the given sizes). */
typedef struct dqmx_testing_call {
    int32_t op;
    const char *address;
    int32_t port;
    const char *user;
    const char *password;
    int32_t conn;
    int32_t object;
    int32_t options;
    const char *queue;
    const uint8_t *record;
    size_t record_size;
    const uint8_t *opts;
    size_t opts_size;
    const uint8_t *msg_desc_out;
    size_t msg_desc_out_size;
    int32_t length;
    const uint8_t *data;
    size_t data_size;
    int32_t data_length;
    int32_t completion;
    int32_t reason;
} dqmx_testing_call;

typedef void (*dqmx_testing_call_fn)(void *context, const dqmx_testing_call *call);
/* Calls `fn` for each logged call since the last reset, in order. */
DQMX_EXPORT void dqmx_testing_each_call(dqmx_testing_call_fn fn, void *context);

DQMX_EXPORT void dqmx_testing_fail_call(int32_t op, int32_t nth, int32_t reason);
DQMX_EXPORT void dqmx_testing_reset(void);
DQMX_EXPORT void dqmx_testing_set_call_logging(int on);
DQMX_EXPORT void dqmx_testing_reset_queue_managers(void);
DQMX_EXPORT int32_t dqmx_testing_queue_depth(const char *address, int32_t port, const char *queue);
DQMX_EXPORT int32_t dqmx_testing_connection_count(void);

/* One waiting message of an embedded queue; valid during the callback. */
typedef void (*dqmx_testing_message_fn)(void *context, const uint8_t *msg_id,
                                        const uint8_t *correl_id, const uint8_t *reply_queue,
                                        const uint8_t *data, size_t size);
/* Calls `fn` for each message waiting on the queue, first to be got first
 * (for none when the queue manager or queue does not exist). */
DQMX_EXPORT void dqmx_testing_each_message(const char *address, int32_t port, const char *queue,
                                           dqmx_testing_message_fn fn, void *context);

/* What the broker backend did, one line per event, for tests that check a
 * history against the broker's own record (see dqmxapi_testing.h for the
 * lines). Null turns it off. The callback is called from the thread that
 * made the call, without the hooks' lock. */
typedef void (*dqmx_testing_event_fn)(void *context, const char *event);
DQMX_EXPORT void dqmx_testing_broker_events(dqmx_testing_event_fn fn, void *context);

/* Messages delivered marked as possibly delivered before, since the start. */
DQMX_EXPORT int64_t dqmx_testing_redeliveries(void);

#ifdef __cplusplus
}
#endif

#endif /* DQMXAPI_TESTING_HOOKS_H */
