/* vrsqsim: the simulated central platform as a C library, for programs that
 * want the platform in their own process (the embedded queue manager serves
 * only the process it runs in).
 *
 * vrsqsim_start loads the users table, connects to the queue manager at
 * `address` and `port`, opens `request_queue` and serves it in a thread of
 * its own, answering as the simulated platform does (logins and logouts,
 * "ECHO", "BYTES", "RETCODE", ...). `users_file` names a file of
 * "<user> <encrypted password>" lines; null or "" gives the demo user alone
 * (VRSQSIM_DEMO_USER with VRSQSIM_DEMO_PASSWORD), which is there for demos
 * and must not guard anything. On success it returns the simulator; on
 * failure null, with the reason in `error` (cut to `error_size` bytes and
 * NUL-terminated) when `error` is not null. A null address or request queue
 * is a failure. It serves with as many workers as the machine has cores, at
 * most 8: threads with a connection each, every request served whole by
 * one of them (any number of simulators may share the request queue).
 *
 * vrsqsim_start_with_workers does the same with `workers` workers: 1 to 64,
 * more is taken as 64, and 0 or less as the default above.
 *
 * vrsqsim_start_replay does the same, but answers as the `trace_count`
 * trace files at `trace_files` recorded (trace files as the client writes
 * them with its trace option on): each request gets the answer packets
 * recorded for the matching request, cut again into fragments that carry
 * the new request's message id, packet numbers and checksums, their bodies
 * byte for byte as recorded. Requests match by their header and body, except
 * SerialNo, MacAddr, the password field and the fragment fields; the nth
 * occurrence of a request gets the nth recorded answer, and the last one
 * again after that. `flags` changes that:
 *   VRSQSIM_REPLAY_IN_ORDER         the nth request gets the nth recorded
 *                                   answer, over the files in the order
 *                                   given, when its MsgClass, MsgCode and
 *                                   FuncID are the recorded request's
 *   VRSQSIM_REPLAY_FAIL_AFTER_LAST  a request that comes more often than
 *                                   recorded matches nothing the extra times
 *   VRSQSIM_REPLAY_STRICT           stop serving at the first request that
 *                                   matches nothing (after answering it)
 * A request that matches nothing gets an empty answer with RetCode
 * `unmatched_ret_code` (VRSQSIM_REPLAY_NOT_RECORDED, 4, suits most uses;
 * -99999 to 999999, the field's six places) and a line on standard error
 * naming the nearest recorded request and the first byte where they differ.
 * Logins and logouts go by `users_file` when it is given (not null or "");
 * otherwise a recorded one answers as recorded, and one that matches none
 * is answered as vrsqsim_start answers the demo user. Damaged records of a
 * trace are reported on standard error with their byte offsets and skipped;
 * a trace that cannot be read or leaves no request, a null or empty list,
 * a null entry, an unknown flag or a RetCode out of range is a failure.
 * A replay serves with one worker, since the order in which requests come
 * decides their answers.
 *
 * vrsqsim_stop stops the serving threads within a second, waits for them,
 * disconnects and frees `sim`; a null `sim` does nothing.
 * vrsqsim_requests_served counts the requests taken off the queue so far
 * (0 for a null `sim`); vrsqsim_unmatched_requests those that matched no
 * recorded request (0 without replay or for a null `sim`).
 *
 * No exception or C++ type crosses this interface. */
#ifndef VRSQSIM_H
#define VRSQSIM_H

#include <stddef.h>

#if defined(_WIN32)
#if defined(VRSQSIM_BUILD)
#define VRSQSIM_EXPORT __declspec(dllexport)
#else
#define VRSQSIM_EXPORT __declspec(dllimport)
#endif
#else
#define VRSQSIM_EXPORT __attribute__((visibility("default")))
#endif

#define VRSQSIM_DEMO_USER "demo"
#define VRSQSIM_DEMO_PASSWORD "demo-pass-12"

/* vrsqsim_start_replay's flags, and the RetCode that suits most uses for a
 * request that matches nothing. */
#define VRSQSIM_REPLAY_IN_ORDER 1
#define VRSQSIM_REPLAY_FAIL_AFTER_LAST 2
#define VRSQSIM_REPLAY_STRICT 4
#define VRSQSIM_REPLAY_NOT_RECORDED 4

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vrsqsim vrsqsim;

VRSQSIM_EXPORT vrsqsim *vrsqsim_start(const char *address, int port, const char *request_queue,
                                      const char *users_file, char *error, size_t error_size);
VRSQSIM_EXPORT vrsqsim *vrsqsim_start_with_workers(const char *address, int port,
                                                   const char *request_queue,
                                                   const char *users_file, int workers, char *error,
                                                   size_t error_size);
VRSQSIM_EXPORT vrsqsim *vrsqsim_start_replay(const char *address, int port,
                                             const char *request_queue,
                                             const char *const *trace_files, int trace_count,
                                             const char *users_file, int flags,
                                             int unmatched_ret_code, char *error,
                                             size_t error_size);
VRSQSIM_EXPORT void vrsqsim_stop(vrsqsim *sim);
VRSQSIM_EXPORT long vrsqsim_requests_served(const vrsqsim *sim);
VRSQSIM_EXPORT long vrsqsim_unmatched_requests(const vrsqsim *sim);

#ifdef __cplusplus
}
#endif

#endif /* VRSQSIM_H */
