/* dqmxapi: the queue middleware's client interface.
 *
 * Six operations over connections, queues and messages. Every operation
 * reports through two out-integers: a completion code (DQMX_CC_OK or
 * DQMX_CC_FAILED) and a reason code (0 on success, one of DQMX_RC_* below on
 * failure). The operations return nothing themselves.
 *
 * Records go by address and are plain byte areas of a fixed size with the
 * field offsets named below (integers little-endian, texts NUL-terminated or
 * NUL-filled). They carry no pointers, so they have one layout everywhere.
 *
 * Handles are 32-bit integers; -1 is never a valid handle.
 *
 * This implementation runs an embedded queue manager in the process: one per
 * queue manager address and port, shared by every connection made to that
 * address and port. Queues are created when first opened and hold their
 * messages first in, first out. Every operation is thread-safe.
 *
 * Handles: connection and object handles come from one counter of the
 * process, so each is a positive 32-bit integer given out once and never
 * again (not even after a disconnection); an object handle belongs to the
 * connection that opened it and is unknown on any other.
 *
 * Queue names are the bytes of the 32-byte name field up to its first NUL
 * (all 32 when there is none), compared exactly. Queue manager addresses are
 * compared as given: "127.0.0.1" and "localhost" are two queue managers.
 *
 * Messages: a message keeps the message id, correlation id and reply queue
 * name of the descriptor it was put with, and its bytes; the other
 * descriptor fields and the put options' time-out are not kept (messages do
 * not expire). Queues have no depth limit.
 *
 * New message ids are 24 printable bytes: "DQMX", the process id as 8
 * hexadecimal digits, and a counter of the process as 12 hexadecimal digits
 * starting at 1. They never begin with NUL, so a caller that matches only
 * when the id's first byte is set always matches them.
 *
 * Bad input never crashes: an unknown or disconnected handle, a null record,
 * buffer, text or out-pointer (whatever the length), a negative length or an
 * empty queue name fails the call with DQMX_CC_FAILED and the reason code
 * documented beside it. Arguments are checked in that order: null pointers,
 * lengths, then the connection, the object and the queue name. When the
 * completion or reason pointer itself is null the call does nothing. On a
 * failure the out handle of DQMX_Connx and DQMX_Open is set to -1, the data
 * length of DQMX_Get to 0 (to the message's length on DQMX_RC_TRUNCATED), and
 * the descriptors are left as they were. (A failure scripted through
 * dqmxapi_testing.h checks nothing and writes only completion and reason.)
 *
 * Transports. DQMX_Connx reads DQMX_TRANSPORT on every call: unset, empty or
 * "embedded" connects to the embedded queue manager described above; "nats"
 * connects to a NATS server with JetStream at the address and port given
 * (so the address and port a configuration names are the broker's); any
 * other value fails with DQMX_RC_BAD_TRANSPORT and nothing else happens. A
 * connection keeps its transport until it is closed; the other operations
 * and the test hooks' scripted failures and call log serve both alike (the
 * other hooks see only the embedded queue manager).
 *
 * Over the broker (DQMX_TRANSPORT=nats), also read by DQMX_Connx:
 *   DQMX_NATS_STREAM    the stream holding every queue, default "DQMX";
 *                       [A-Za-z0-9_-], 1 to 32 characters. Created on the
 *                       first connection when it does not exist (workqueue
 *                       retention, subjects "<stream>.>", direct gets
 *                       allowed, a two-minute de-duplication window). An
 *                       existing one is used as it is when it can hold the
 *                       queues; one that cannot (another retention, no
 *                       direct gets, deleting or purging denied, subjects
 *                       that do not include "<stream>.>", a limit of
 *                       messages per subject, a de-duplication window under
 *                       30 seconds, republishing) fails DQMX_Connx with
 *                       DQMX_RC_BROKER_FAILED and a line on standard error
 *                       naming what is wrong.
 *   DQMX_NATS_STREAMS   "one" (the default): every queue in the stream
 *                       above; "per-queue": each queue in a stream of its
 *                       own, "<DQMX_NATS_STREAM>_<the queue name's bytes in
 *                       hex>" (subjects "<that stream>.>", made and checked
 *                       as above), so that the broker's permissions can give
 *                       each user its own queues alone (README: "Keeping
 *                       users apart"). Every process sharing queues must
 *                       use the same value.
 *   DQMX_NATS_REPLICAS  copies of the stream in a cluster, 1 to 5, default 1
 *   DQMX_NATS_STORAGE   "file" (the default: messages survive a broker
 *                       restart) or "memory"
 *   DQMX_NATS_HOLD_SECONDS  how long a get's claim on a message holds when
 *                       the get cannot confirm it (below), 1 to 3600,
 *                       default 30
 *   DQMX_NATS_CA        a CA file: TLS on, the server verified against it
 *   DQMX_NATS_CERT, DQMX_NATS_KEY  a client certificate and its key (both
 *                       or neither, and only with DQMX_NATS_CA: a client
 *                       certificate goes over TLS alone)
 *   DQMX_NATS_ALLOW_PLAIN_PASSWORD  "1": the user and password may go to a
 *                       broker that asks for them over a link without TLS;
 *                       unset or "0": such a connect fails with
 *                       DQMX_RC_PLAIN_PASSWORD and nothing is sent
 * The user and password go to the broker only when it asks for them (its
 * first line says whether it does): a broker without authorization is never
 * given them. A connection that logs in with a user hears the broker's
 * answers on "_INBOX.<the user's bytes in hex>.>" (otherwise "_INBOX.>"),
 * so that permissions can keep one user's answers from another. DQMX_Connx takes at most 2 seconds
 * whatever the peer does (an unreachable broker, or a peer that answers nothing a server would,
 * fails it with DQMX_RC_UNAVAILABLE).
 *
 * Semantics over the broker: the same as the embedded queue manager's, for
 * every process and machine using the same broker (or cluster) and stream,
 * with these differences:
 * - A put returns once the broker has stored the message. It waits up to the
 *   put options' time-out (5 seconds when it is 0 or less), sending it again
 *   while the broker does not answer (it is stored once: each put carries a
 *   de-duplication id). A put that fails says whether the message may still
 *   be stored: DQMX_RC_PUT_UNCERTAIN when an attempt went unanswered (the
 *   message may be stored and then delivered); DQMX_RC_BROKER_FAILED when
 *   the stream refused it and DQMX_RC_UNAVAILABLE when the broker could not
 *   be reached (neither stored). A message of more than the broker's
 *   maximum payload (1 MiB by default, less 96 bytes) fails with
 *   DQMX_RC_BAD_LENGTH.
 * - Expiry: a descriptor's DQMX_MD_EXPIRY above 0 is a lifetime in
 *   milliseconds from the put (0 or less: never expires); a get never
 *   delivers an expired message and removes it. The putter's clock sets the
 *   time, the getter's reads it.
 * - New message ids are "DQMX", 12 random characters drawn once per
 *   connection and a counter of the connection as 8 characters (all from
 *   0-9, A-Z, a-z), so that two connections, in any process or on any
 *   machine, never make the same id.
 * - The guarantee. A message whose put succeeded is delivered to a get
 *   unless it expires; it is delivered once, except when the get that took
 *   it could not confirm the take (it lost the broker, or the broker's
 *   answers stopped reaching it) for longer than DQMX_NATS_HOLD_SECONDS:
 *   then another get may deliver it again, and that delivery is marked
 *   (DQMX_MD_REDELIVERED 1 in the descriptor, which is 0 otherwise). A get
 *   that took a message but did not hear back in time delivers nothing and
 *   leaves it for others (its connection gives the message up, or its hold
 *   runs out). Competing getters, in any processes, share a queue this way;
 *   a getter that dies holds its messages no longer than the hold.
 * - A get whose connection to the broker is lost keeps trying until its
 *   wait ends and then fails with DQMX_RC_UNAVAILABLE; the connection
 *   reconnects by itself (to any node of a cluster) for up to a minute. A
 *   get takes at most its wait interval, plus the time of the broker
 *   requests in flight when it ends (2 seconds at most); a get with no wait
 *   looks once (a first-come get's look gives the queue's consumer 20 ms
 *   to offer a message when it has none at once).
 * - A get delivers only bytes the stream stored, on its queue's subjects,
 *   for the ids it matches: a stored message that is not a frame this
 *   library writes (a foreign publisher's, or one whose ids differ from
 *   those of its subject) is removed by the get that meets it, never
 *   delivered; a frame in this layout that another client put on a queue's
 *   subjects is delivered as the message it is. Wake-ups (below) are
 *   hints: whatever arrives there is never delivered.
 * How: one stream holds every queue, a message's subject names its queue,
 * correlation id and message id (hex-encoded, so dots, spaces and wildcard
 * characters in names are kept apart), so the broker finds a get's match
 * without the client scanning the queue. A get claims a message before it
 * delivers it: it stores a claim record that the broker accepts only while
 * no other claim of that message stands, and it can always learn afterwards
 * whether its claim stands, however many answers were lost. Gets by message
 * id or correlation id read the stream directly, from where the queue's
 * messages begin (as the stream's leader said at most 50 ms before, asked in
 * the background and shared by the connections of a process; checked
 * against the stream every 2 seconds, so that a stream deleted and made
 * anew is read from its start again); a get that may wait listens for
 * wake-ups before its first look once its connection listens on the queue
 * already, and of the connections of a process whose gets wait for a
 * message, the first to hear of it takes it up (the others leave it, and
 * find it at their next look should that get not take it); first-come gets
 * take from a consumer the queue's getters share, several messages at a
 * time while a getter keeps asking; a message stored on the queue for
 * longer than twice
 * DQMX_NATS_HOLD_SECONDS plus 2 seconds, which the consumer should have
 * offered long since, is read at the stream's leader and taken from the
 * stream directly by a first-come get the consumer gives nothing it can take
 * (looked for once a second at most), so that no stored message waits on
 * the consumer's word, nor on a copy of the stream that lost it. A put,
 * once stored, publishes a wake-up for the gets waiting on the queue, one
 * subscription per connection and queue.
 * The sources' opening comments (src/nats_queue.cpp, src/nats_claims.cpp)
 * have the details.
 */
/*
 * Windows: the six operations are __stdcall (DQMX_CALL) and dqmxapi.dll
 * exports them under their plain names (DQMX_Connx, ...), as system
 * libraries export theirs, so that a program that looks them up by name
 * finds them. Its import library carries the names callers' compilers emit
 * for a __stdcall call (_DQMX_Connx@28, ...) and imports the plain name
 * (src/dqmxapi.def, made with dlltool -k): GCC's own import library for such
 * a DLL would drop the @N and leave those callers unresolved.
 */
#ifndef DQMXAPI_H
#define DQMXAPI_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define DQMX_CALL __stdcall
#else
#define DQMX_CALL
#endif

#if defined(_WIN32)
#if defined(DQMXAPI_BUILD)
#define DQMX_EXPORT __declspec(dllexport)
#else
#define DQMX_EXPORT __declspec(dllimport)
#endif
#else
#define DQMX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Completion codes. */
#define DQMX_CC_OK 0
#define DQMX_CC_FAILED 2

/* Reason codes of this implementation (completion DQMX_CC_FAILED). */
#define DQMX_RC_NONE 0
#define DQMX_RC_BAD_CONNECTION 3001 /* unknown or disconnected connection handle */
#define DQMX_RC_BAD_OBJECT 3002     /* unknown object handle, or not opened on this connection */
#define DQMX_RC_NULL_ARGUMENT 3003  /* a null text, record, buffer or out-pointer */
#define DQMX_RC_BAD_LENGTH 3004     /* a negative length or buffer size */
#define DQMX_RC_BAD_QUEUE_NAME 3005 /* an empty queue name */
#define DQMX_RC_NO_MESSAGE 3006     /* a get whose wait ended without a message */
#define DQMX_RC_TRUNCATED 3007      /* the message is larger than the buffer; it stays queued */
#define DQMX_RC_BAD_ADDRESS 3008    /* an empty queue manager address or a port outside 0..65535 */
#define DQMX_RC_NO_RESOURCES 3009   /* memory or handles exhausted */
#define DQMX_RC_UNAVAILABLE 3010    /* the queue manager cannot be reached (see Transports) */
/* Connecting over the broker (see Transports above). */
#define DQMX_RC_BAD_TRANSPORT 3011  /* DQMX_TRANSPORT is not unset, "embedded" or "nats" */
#define DQMX_RC_NO_BROKER 3012      /* "nats" in a build without the broker backend */
#define DQMX_RC_NOT_AUTHORIZED 3013 /* the broker refused the user and password */
#define DQMX_RC_TLS_FILE 3014       /* a TLS file unreadable, or without a usable certificate/key */
#define DQMX_RC_TLS_FAILED 3015     /* the TLS handshake with the broker failed */
#define DQMX_RC_BAD_SETTING 3016    /* a DQMX_NATS_* setting outside its documented values */
#define DQMX_RC_BROKER_FAILED 3017  /* the broker refused: JetStream off, a bad stream */
/* A put that failed with DQMX_RC_BROKER_FAILED was refused and not stored;
 * one that failed with DQMX_RC_PUT_UNCERTAIN went unconfirmed and may be
 * stored (and then delivered). */
#define DQMX_RC_PUT_UNCERTAIN 3018  /* a put the broker did not confirm in time */
#define DQMX_RC_PLAIN_PASSWORD 3019 /* a password asked for on a link without TLS */

/* Options the client library passes. */
#define DQMX_OPEN_OPTIONS 135  /* open for input and output */
#define DQMX_PMO_NEW_MSG_ID 64 /* put: assign a new message id when the id is all zero */
#define DQMX_GMO_OPTIONS 8449  /* get: wait, fail if quiescing, accept truncation off */
#define DQMX_MATCH_NONE 0
#define DQMX_MATCH_MSG_ID 1    /* get: take only a message with the descriptor's message id */
#define DQMX_MATCH_CORREL_ID 2 /* get: take only a message with the descriptor's correlation id */

#define DQMX_ID_LEN 24    /* message and correlation ids */
#define DQMX_QNAME_LEN 32 /* queue names in records */

/* ObjDesc, 84 bytes: the queue to open. */
#define DQMX_OD_SIZE 84
#define DQMX_OD_STRUCID 0      /* "OD     " */
#define DQMX_OD_VERSION 8      /* "1.0.0.0" */
#define DQMX_OD_QUEUE_NAME 16  /* 32 bytes */
#define DQMX_OD_OBJECT_TYPE 48 /* int32, 1 */

/* PutMsgOpts, 28 bytes. */
#define DQMX_PMO_SIZE 28
#define DQMX_PMO_STRUCID 0   /* "PMO    " */
#define DQMX_PMO_VERSION 8   /* "1.0.0.0" */
#define DQMX_PMO_OPTIONS 16  /* int32 */
#define DQMX_PMO_TIMEOUT 20  /* int32, seconds */
#define DQMX_PMO_RESERVED 24 /* int32, 0 */

/* GetMsgOpts, 40 bytes. */
#define DQMX_GMO_SIZE 40
#define DQMX_GMO_STRUCID 0        /* "GMO    " */
#define DQMX_GMO_VERSION 8        /* "1.0.0.0" */
#define DQMX_GMO_OPTIONS_AT 16    /* int32 */
#define DQMX_GMO_WAIT_INTERVAL 20 /* int32, seconds */
#define DQMX_GMO_MATCH 24         /* int32, DQMX_MATCH_* */

/* MsgDesc, 414 bytes. */
#define DQMX_MD_SIZE 414
#define DQMX_MD_STRUCID 0      /* "DQMX   " */
#define DQMX_MD_VERSION 8      /* "1.0.0.0" */
#define DQMX_MD_KIND 17        /* byte: 1 on put, 2 on get */
#define DQMX_MD_EXPIRY 18      /* int32 */
#define DQMX_MD_FORMAT 38      /* int32, 5 */
#define DQMX_MD_MSG_ID 44      /* 24 bytes */
#define DQMX_MD_CORREL_ID 68   /* 24 bytes */
#define DQMX_MD_REPLY_QUEUE 92 /* 32 bytes */
#define DQMX_MD_BYTE271 271    /* byte */
#define DQMX_MD_BYTE272 272    /* byte */
#define DQMX_MD_MSG_LENGTH 378 /* int32, the message length on put */
#define DQMX_MD_REDELIVERED                                          \
    384 /* int32, on get: 1 when the message may have been delivered \
         * before (see the broker's guarantee below), else 0 */

/* Connects to the queue manager at `address` and `port` (the embedded one is
 * created on the first connection to it); `user` and `password` are taken as
 * the application gives them: the embedded queue manager has no users and
 * checks neither, the broker is given them when either is not empty. The
 * transport is chosen first (DQMX_TRANSPORT), then the address checked. */
DQMX_EXPORT void DQMX_CALL DQMX_Connx(const char *address, int32_t port, const char *user,
                                      const char *password, int32_t *conn, int32_t *completion,
                                      int32_t *reason);

/* Opens the queue named in `obj_desc` (created when it does not exist yet)
 * and gives a new object handle on every call. `options` and the object type
 * are not checked. */
DQMX_EXPORT void DQMX_CALL DQMX_Open(int32_t conn, void *obj_desc, int32_t options, int32_t *object,
                                     int32_t *completion, int32_t *reason);

/* Puts `length` bytes of `message` on the queue. With DQMX_PMO_NEW_MSG_ID in
 * the put options and an all-zero message id in `msg_desc`, a new id (unique
 * within the process; over the broker, unique everywhere) is written into
 * `msg_desc`; otherwise the descriptor's id is kept. The message keeps the
 * descriptor's message id, correlation id and reply queue name. DQMX_Put2
 * behaves the same; it is the second put entry the platform offers and is
 * logged under its own name. A null `message` is refused even when
 * `length` is 0. */
DQMX_EXPORT void DQMX_CALL DQMX_Put(int32_t conn, int32_t object, void *msg_desc, void *put_opts,
                                    int32_t length, const void *message, int32_t *completion,
                                    int32_t *reason);
DQMX_EXPORT void DQMX_CALL DQMX_Put2(int32_t conn, int32_t object, void *msg_desc, void *put_opts,
                                     int32_t length, const void *message, int32_t *completion,
                                     int32_t *reason);

/* Takes the first message of the queue (with DQMX_MATCH_MSG_ID in the get
 * options' match field: the first whose message id equals the descriptor's;
 * with DQMX_MATCH_CORREL_ID, the first whose correlation id equals the
 * descriptor's; any other match value takes the first message), waiting up
 * to the options' wait interval in seconds (0: no wait, negative: as 0).
 * The message's ids and reply queue name are copied into `msg_desc`, its
 * bytes into `buffer`, its length into `*data_length`. A message larger than
 * `buffer_size` fails with DQMX_RC_TRUNCATED, `*data_length` set to its
 * length, and stays queued. A get waiting on a connection that another
 * thread disconnects (or that ResetQueueManagers drops) wakes and fails with
 * DQMX_RC_BAD_CONNECTION. Nothing but the three fields above and
 * DQMX_MD_REDELIVERED is written into `msg_desc`. */
DQMX_EXPORT void DQMX_CALL DQMX_Get(int32_t conn, int32_t object, void *msg_desc, void *get_opts,
                                    int32_t buffer_size, void *buffer, int32_t *data_length,
                                    int32_t *completion, int32_t *reason);

/* Closes the connection `*conn` and everything opened on it (its object
 * handles become unknown; the queues and their messages stay with the queue
 * manager), then sets `*conn` to -1. `options` is not used. On a failure
 * `*conn` is left as it was. */
DQMX_EXPORT void DQMX_CALL DQMX_Disconn(int32_t *conn, int32_t options, int32_t *completion,
                                        int32_t *reason);

#ifdef __cplusplus
}
#endif

#endif /* DQMXAPI_H */
