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
 * vrsqsim_stop stops the serving thread within a second, waits for it,
 * disconnects and frees `sim`; a null `sim` does nothing.
 * vrsqsim_requests_served counts the requests taken off the queue so far
 * (0 for a null `sim`).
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
VRSQSIM_EXPORT void vrsqsim_stop(vrsqsim *sim);
VRSQSIM_EXPORT long vrsqsim_requests_served(const vrsqsim *sim);

#ifdef __cplusplus
}
#endif

#endif /* VRSQSIM_H */
