/* gvapi_testing.h: what tests use to watch and steer the stand-in.
 *
 * - The call log, off unless a test turns it on (gvapi_testing_set_call_log):
 *   every function called while it is on, in order, as one line naming it
 *   and the arguments it was given (texts quoted with \" \\ and \xNN
 *   escapes, null for a null text), e.g.
 *     tpcall("ECHO", 5, "hello")      set_key_data(null)
 *   Sessions are left out of the lines.
 * - Scripted results: a function given a scripted result returns it without
 *   doing its work and without writing its outputs (tpinit returns it as
 *   its session value). A script holds until cleared or reset. The field
 *   buffer functions take scripts too: tpalloc, tprealloc and index leave *fb
 *   as it was, tpfree and memory release leave the block live, get leaves
 *   *length as it was, and memory allocation given any scripted result
 *   returns null. Their log lines show a block as block or null, e.g.
 *     fml_alloc(64)   fml_add(8192, 4, "\x01\x00\x00\x00")   mem_release(null)
 * - The remote address: none (the getter returns null) or a chosen text.
 * - Scripted MsgInfo: written at once into every live session and again by
 *   every tpcall after its own filling, until cleared.
 * - The stamp text: a fixed text instead of the time.
 * All of it is process-wide.
 */
#ifndef GVAPI_TESTING_H
#define GVAPI_TESTING_H

#include "gvapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Clears the log and every script, turns the log off, restores the built-in
 * services (COUNTER's committed counters back to none), the base directory
 * "." and the debug level 0. Live sessions and open transactions stay. The
 * scripts and the log are the calling side's: a host in the same process
 * runs its services as they are. */
GVAPI_EXPORT void gvapi_testing_reset(void);

/* Turns the call log on (nonzero) or off. While it is off no line is kept,
 * so a process that makes calls for ever does not grow; the lines kept
 * before stay until the next reset. */
GVAPI_EXPORT void gvapi_testing_set_call_log(int on);

GVAPI_EXPORT int gvapi_testing_call_count(void);
/* Line i of the call log (null past the end), valid until the next reset. */
GVAPI_EXPORT const char *gvapi_testing_call(int i);
GVAPI_EXPORT int gvapi_testing_call_ordinal(int i);

GVAPI_EXPORT void gvapi_testing_script_result(int ordinal, long result);
GVAPI_EXPORT void gvapi_testing_clear_result(int ordinal);

GVAPI_EXPORT void gvapi_testing_script_no_remote_addr(void);
/* The getter hands back this text (cut to 16 bytes); null clears the script. */
GVAPI_EXPORT void gvapi_testing_script_remote_addr(const char *text);

typedef struct gvapi_test_msginfo {
    char src[13];
    char snd[13];
    char echo_code[58];
    char in_file[388];
    char out_file[4096]; /* empty: OutFileName is null */
    int tid;
    int subid;
    int pf;
    int bf_start;
    int bf_end;
} gvapi_test_msginfo;
/* Null clears the script. */
GVAPI_EXPORT void gvapi_testing_script_msginfo(const gvapi_test_msginfo *m);

/* Null restores the time. */
GVAPI_EXPORT void gvapi_testing_set_stamp(const char *text);

/* Copies the AddressTable the session was started with into out (176
 * bytes): 1 when it was given one, 0 when tpinit got null, -1 for no such
 * session. */
GVAPI_EXPORT int gvapi_testing_address_table(void *s, unsigned char *out);

/* The number of transactions this process holds open as a host (in
 * process: those of its own sessions in which a call was made). */
GVAPI_EXPORT int gvapi_testing_open_transactions(void);

/* The number of live blocks: field buffers and memory handed out and not
 * yet released. */
GVAPI_EXPORT int gvapi_testing_live_blocks(void);

#ifdef __cplusplus
}
#endif

#endif
