/* gvapi: a stand-in for the transaction middleware's client library.
 *
 * It offers the functions the Java session bridge calls (gvapi_ordinals.h
 * maps each function to its ordinal) over a table of services that runs in
 * the caller's own process, or, chosen per session, in other processes and
 * on other machines that serve them over a NATS broker (Transports, below),
 * so that a client runs with no middleware installed.
 *
 * Conventions
 * - Results are ints, 0 or above for success and negative for failure: the
 *   GVAPI_E* codes below, a scripted result (gvapi_testing.h), or what a
 *   service returned.
 * - A session is the address of its SessionRecord. gvapi_tpinit hands it
 *   back as a pointer-sized integer above 0; every other function takes it as
 *   `void *s`. A function given an address that is not a live session fails
 *   with GVAPI_EINVAL and touches nothing.
 * - Texts are NUL-terminated. Out-buffers have the sizes written beside each
 *   function; a text longer than its buffer is cut, never written past it.
 * - Memory that a function hands back (an answer, a remote address, the stamp)
 *   stays the library's: an answer lives until the session's next tpcall or
 *   its tpterm, the remote address until tpterm, the stamp until the calling
 *   thread's next stamp.
 * - Every function is thread-safe; one session is used by one thread at a time.
 *   No function waits longer than its time-out: a call or a commit over the
 *   broker at most GVAPI_CALL_TIMEOUT seconds, a session start 2 seconds
 *   for each address it tries.
 */
#ifndef GVAPI_H
#define GVAPI_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(GVAPI_BUILD)
#define GVAPI_EXPORT __declspec(dllexport)
#else
#define GVAPI_EXPORT __declspec(dllimport)
#endif
#else
#define GVAPI_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of this implementation. */
#define GVAPI_OK 0
/* A null or unknown session, a null out-pointer, a negative length. */
#define GVAPI_EINVAL (-1001)
#define GVAPI_ENOENT (-1002) /* tpcall: no service of that name (or no name) */
#define GVAPI_EPROTO (-1003) /* tpbegin inside a transaction; commit or abort outside one */
#define GVAPI_ENOMEM (-1004) /* memory exhausted */
/* Over the broker (Transports, below). */
/* GVAPI_TRANSPORT=nats, or a host started, in a build without the broker
 * transport (the Windows build among them). */
#define GVAPI_ENOBROKER (-1005)
#define GVAPI_EBADSETTING (-1006) /* a GVAPI_ setting outside its documented values */
/* tpinit: no address answered. A call or commit: the broker could not be
 * reached, or was lost while the call waited for its answer; such a call
 * may or may not have run. */
#define GVAPI_EBROKER (-1007)
/* The host that took the call, or holds the session's transaction, died or
 * stopped answering. */
#define GVAPI_EHOSTLOST (-1008)
/* No answer within the call's time-out: the host works on it still (slow). */
#define GVAPI_ETIMEDOUT (-1009)
/* A request, or an answer, larger than the broker carries in one message. */
#define GVAPI_ETOOBIG (-1010)
/* tpcommit: the transaction was aborted instead (its host ended it, lost it,
 * or a call in it failed on the way); a service: the transaction it works
 * in has been ended meanwhile. */
#define GVAPI_EABORTED (-1011)
#define GVAPI_EBADMSG (-1012) /* a message on the broker that is not one of this library's */
#define GVAPI_EAUTH (-1013)   /* the broker refused the user and password */
#define GVAPI_ETLS (-1014)    /* a TLS file unusable, or the TLS handshake failed */

/* SessionRecord. The offsets are those of the 32-bit platform; a slot that
 * holds an address is pointer-sized and moves what follows it.
 *   GVAPI_SR_MSGINFO    address of the session's MsgInfo (the library's)
 *   GVAPI_SR_LOGSTREAM  a FILE * of the client's, null at session start
 *   GVAPI_SR_LOGPATH    256 bytes for the client, all zero at session start
 * The other bytes are the library's. */
#define GVAPI_SR_MSGINFO 228
#define GVAPI_SR_LOGSTREAM (GVAPI_SR_MSGINFO + sizeof(void *))
#define GVAPI_SR_LOGPATH (GVAPI_SR_LOGSTREAM + sizeof(void *))
#define GVAPI_SR_LOGPATH_SIZE 256
#define GVAPI_SR_SIZE (GVAPI_SR_LOGPATH + GVAPI_SR_LOGPATH_SIZE)

/* MsgInfo: the message information of a session, written by tpcall. Flag
 * words and integers are native ints; texts are NUL-terminated within their
 * slots.
 *   BF_END   flags of the answer: GVAPI_BF_FILES when files came back
 *   PF       flags of the session: GVAPI_PF_IN_TRANSACTION
 *   SRC      13 bytes: the calling node (name slot 0 of the AddressTable, or
 *            "GVLOCAL")
 *   SND      the called service's name, cut to 12 bytes
 *   TID      the number of the session's call (1 for its first tpcall)
 *   SUBID    the first integer of the last branch message (0 if none)
 *   ECHO     the service's echo code: "0000" on success unless the service
 *            set its own, the result in decimal on failure
 *   OUTFILE  address of the name of the file that came back, or null
 *   INFILE   the name of the file that went out with the request
 *   BF_START flags of the request: GVAPI_BF_FILES when a file went out */
#define GVAPI_MI_BF_END 8
#define GVAPI_MI_PF 12
#define GVAPI_MI_SRC 16
#define GVAPI_MI_SRC_SIZE 13
#define GVAPI_MI_SND 29
#define GVAPI_MI_SND_SIZE 27
#define GVAPI_MI_TID 56
#define GVAPI_MI_SUBID 60
#define GVAPI_MI_ECHO 138
#define GVAPI_MI_ECHO_SIZE 58
#define GVAPI_MI_OUTFILE 196
#define GVAPI_MI_INFILE (GVAPI_MI_OUTFILE + sizeof(void *))
#define GVAPI_MI_INFILE_SIZE 388
#define GVAPI_MI_BF_START (GVAPI_MI_INFILE + GVAPI_MI_INFILE_SIZE)
#define GVAPI_MI_SIZE (GVAPI_MI_BF_START + 4)

#define GVAPI_PF_IN_TRANSACTION 0x1
#define GVAPI_BF_FILES 0x1

/* AddressTable, 176 bytes on every platform: five names of at most 12 bytes
 * in 13, three zero bytes, five 32-bit ports, five address texts of at most
 * 16 bytes in 17, three zero bytes. */
#define GVAPI_AT_SIZE 176
#define GVAPI_AT_ENTRIES 5
#define GVAPI_AT_NAME 0
#define GVAPI_AT_NAME_SIZE 13
#define GVAPI_AT_PORT 68
#define GVAPI_AT_ADDR 88
#define GVAPI_AT_ADDR_SIZE 17

#define GVAPI_SVC_NAME_MAX 23 /* longest service name, in bytes */
#define GVAPI_FILE_NAME_SIZE 4096
#define GVAPI_KEY_SIZE 104

/* Transports.
 *
 * gvapi_tpinit reads GVAPI_TRANSPORT: unset, empty or "inprocess" runs the
 * session's calls in this process, on its own table of services; "nats"
 * runs them on hosts that serve them over a NATS broker; anything else
 * fails tpinit with GVAPI_EBADSETTING. A session keeps its transport, and
 * the settings below, until tpterm.
 *
 * With "nats", tpinit connects to the first entry of the AddressTable that
 * answers, in order: an entry is a slot whose address text is not empty,
 * with its port (0: GVAPI_NATS_PORT). With no table, or one without such an
 * entry, it connects to GVAPI_NATS_ADDRESS and GVAPI_NATS_PORT. Each address
 * has 2 seconds to answer; when none does, tpinit fails with GVAPI_EBROKER
 * (GVAPI_EAUTH or GVAPI_ETLS when the last one refused for that reason). The
 * remote-address getter gives the address text of the entry it connected
 * to. The sessions of a process that reach one address and port share one
 * connection, closed with the last of them.
 *
 * Settings (environment), read by tpinit and by a host when it starts:
 *   GVAPI_NATS_ADDRESS  the broker when the table names none, "127.0.0.1"
 *   GVAPI_NATS_PORT     its port, 1 to 65535, default 4222
 *   GVAPI_NATS_USER, GVAPI_NATS_PASSWORD  a non-empty one authenticates to
 *                       the broker
 *   GVAPI_NATS_CA       a CA file: TLS on, the broker verified against it
 *   GVAPI_NATS_CERT, GVAPI_NATS_KEY  a client certificate and its key (both
 *                       or neither)
 *   GVAPI_CALL_TIMEOUT  seconds a call or a commit waits for its answer,
 *                       1 to 86400, default 30
 *   GVAPI_LOST_CLIENT_TIMEOUT  (hosts) seconds a host keeps a transaction
 *                       whose client it cannot reach, 1 to 86400, default 30
 * Any other value fails with GVAPI_EBADSETTING; a TLS file that is not a
 * readable regular file with GVAPI_ETLS. The queue middleware's DQMX_NATS_*
 * settings are its own: a process using both sets both.
 *
 * What a call carries over the broker: the service name, the request bytes,
 * the session's key data, its branch message (both integers), the name of
 * its send file (names travel, not the files' contents) and its
 * transaction; what comes back: the service's result, the answer bytes, the
 * echo code and the names of the files that came back. The session fills
 * its MsgInfo from them as an in-process call does, so both transports give
 * the same results, answers and MsgInfo, byte for byte. A service that no
 * host serves is GVAPI_ENOENT, as an unknown service is in process.
 *
 * Hosts (gvapi_host_start, below) serve every service of their process's
 * table, those registered or unregistered while they run included. Several
 * hosts, in any processes and machines, may serve one service: each call is
 * taken by one of them (they form the NATS queue group "gvapi" on the
 * subject "GVAPI.svc.<the name's bytes in hex>"), and a host that is gone
 * takes no further calls. A host runs the calls of one service one at a
 * time and those of different services side by side: run more hosts for
 * more at once.
 *
 * Transactions, on both transports. tpbegin opens a transaction on the
 * session; its first call goes to any host that serves the service, and
 * every later call in it, and its commit or abort, to that same host. A
 * service takes part through gvapi_reply_join (below) and keeps its changes
 * apart until it is told the outcome: committed, they become visible to
 * every caller; aborted, they are gone. A transaction is aborted by
 * tpabort, by tpterm while it is open, when its host stops, and when its
 * host finds its session ended or cannot reach its client (a process that
 * died, a connection cut) for longer than GVAPI_LOST_CLIENT_TIMEOUT. A call
 * in a transaction that fails with GVAPI_EBROKER, GVAPI_EHOSTLOST or
 * GVAPI_ETIMEDOUT leaves its effect unknown: the transaction is aborted at
 * its end and tpcommit returns GVAPI_EABORTED, as it does when the host has
 * ended the transaction already. tpcommit and tpabort end the session's
 * transaction whatever they return: a commit that fails with one of those
 * three codes leaves its outcome to the host, and tpabort returns 0 even
 * when its host cannot be told (the host aborts by itself once it asks the
 * session, which holds the transaction no longer).
 *
 * Failures over the broker, each within the call's time-out, each leaving
 * the session usable for its next call: no host serves the service,
 * GVAPI_ENOENT; the host dies or freezes while it works on the call,
 * GVAPI_EHOSTLOST (a host reports on a call when it takes it and every
 * 200 ms while it works on it; one silent for a second after is lost, and a
 * call still waiting behind another at a host that dies is seen as slow);
 * the broker lost mid-call, GVAPI_EBROKER (the connection comes back by
 * itself when the broker does); a request or an answer larger than the
 * broker's largest message (1 MiB by default, less what the call adds),
 * GVAPI_ETOOBIG; a slow host, GVAPI_ETIMEDOUT. An answer that comes after
 * its call has ended is dropped, never taken for a later call's. */
#define GVAPI_DEFAULT_CALL_TIMEOUT 30
#define GVAPI_DEFAULT_LOST_CLIENT_TIMEOUT 30
#define GVAPI_DEFAULT_NATS_PORT 4222

/* Exported data. The base directory under which clients keep their files
 * (default "."), and the debug level (default 0), read at each use. */
GVAPI_EXPORT extern char gvapi_base_dir[256];
GVAPI_EXPORT extern int gvapi_debug_level;

/* Process. */
GVAPI_EXPORT int gvapi_proc_start(void);
GVAPI_EXPORT int gvapi_proc_end(void);
GVAPI_EXPORT int gvapi_set_debug_level(int level);
/* Keeps copies of both texts; either may be null. */
GVAPI_EXPORT int gvapi_set_env(const char *first, const char *second);
/* Local time, "YYYY-MM-DD hh:mm:ss.mmm", in a buffer of the calling thread. */
GVAPI_EXPORT const char *gvapi_stamp(void);
/* Sets gvapi_base_dir; a text of 256 bytes or more is refused (GVAPI_EINVAL). */
GVAPI_EXPORT int gvapi_set_base_dir(const char *dir);

/* Sessions. The two integers are kept, not interpreted. `table` (may be
 * null) is an AddressTable of GVAPI_AT_SIZE bytes; a copy is kept. */
GVAPI_EXPORT intptr_t gvapi_tpinit(int first, int second, const void *table);
GVAPI_EXPORT int gvapi_tpterm(void *s);
/* Address of 17 bytes: a NUL-terminated text of at most 16 bytes and room
 * after it. The address text of the AddressTable's slot 0, or "127.0.0.1"
 * when the session was given none. */
GVAPI_EXPORT const char *gvapi_remote_addr(void *s);

/* Transactions: one at a time per session. */
GVAPI_EXPORT int gvapi_tpbegin(int first, int second, void *s);
GVAPI_EXPORT int gvapi_tpcommit(void *s);
GVAPI_EXPORT int gvapi_tpabort(void *s);

/* Key data (a null key clears it; a longer key than 103 bytes is cut). */
GVAPI_EXPORT int gvapi_set_key_data(const char *key, void *s);
/* Branch message: the first integer becomes SubId, the second the Optcode
 * (in decimal). The getter writes Snd and Optcode as NUL-terminated texts
 * into 13 and 21 bytes. */
GVAPI_EXPORT int gvapi_set_branch_msg(int first, int second, void *s);
GVAPI_EXPORT int gvapi_get_branch_msg(char *snd, int *subid, char *optcode, void *s);
/* Src (into 13 bytes) and Tid of the session's MsgInfo. */
GVAPI_EXPORT int gvapi_get_tp_msg(char *src, int *tid, void *s);

/* Files: the name of the file to send with the next calls (null or empty
 * for none), and the name of the last file received (into 4096 bytes). */
GVAPI_EXPORT int gvapi_set_send_file(const char *name, void *s);
GVAPI_EXPORT int gvapi_get_recv_file(char *name, void *s);

/* Service call. `request` may be null only when `length` is 0. On success
 * *answer holds *answer_length bytes (followed by a zero byte) and
 * *file_count the number of files that came back; on failure they are
 * null, 0 and 0. */
GVAPI_EXPORT int gvapi_tpcall(const char *service, const char *request, long length, char **answer,
                              long *answer_length, int *file_count, void *s);

/* The service table. A service returns 0 or above for success (tpcall's
 * result) or a negative code (passed through), and answers through the
 * reply functions. It runs with no lock of the library held. Built in:
 *   "ECHO"      answers with the request's bytes
 *   "ECHOFILE"  answers with the request's bytes and hands back the file
 *               that went out with it (one file; none when none went out)
 *   "FMLCOUNT"  a field buffer service (below, with the field buffers)
 *   "COUNTER"   one counter for each key data text, kept by the process
 *               that serves it: the request is a whole number in decimal
 *               (a sign and at most 18 digits; empty: 0), added to the
 *               counter of the session's key; the answer is that counter as
 *               the caller sees it afterwards, in decimal. Inside a
 *               transaction the additions stay the transaction's until it
 *               commits; aborted, they are gone. Any other request fails
 *               with GVAPI_EINVAL. */
typedef struct gvapi_reply gvapi_reply;
typedef int (*gvapi_service_fn)(void *context, const char *request, long length,
                                gvapi_reply *reply);
/* Registers (or replaces) a service; a null or empty name, a name over 23
 * bytes or a null function is refused with GVAPI_EINVAL. */
GVAPI_EXPORT int gvapi_register_service(const char *name, gvapi_service_fn fn, void *context);
GVAPI_EXPORT int gvapi_unregister_service(const char *name);
GVAPI_EXPORT int gvapi_reply_data(gvapi_reply *reply, const void *data, long length);
/* Adds a file that comes back; the last one added is the received file. */
GVAPI_EXPORT int gvapi_reply_file(gvapi_reply *reply, const char *name);
GVAPI_EXPORT int gvapi_reply_echo_code(gvapi_reply *reply, const char *code);
/* What the call carried: the name of the file that went out with the
 * request ("" for none), the session's key data ("" for none), its branch
 * message's two integers, and its transaction: 0 outside one, else a number
 * that names it in the serving process until it ends. A null reply gives
 * "", GVAPI_EINVAL and 0. */
GVAPI_EXPORT const char *gvapi_reply_send_file(const gvapi_reply *reply);
GVAPI_EXPORT const char *gvapi_reply_key_data(const gvapi_reply *reply);
GVAPI_EXPORT int gvapi_reply_branch_msg(const gvapi_reply *reply, int *subid, int *optcode);
GVAPI_EXPORT unsigned long long gvapi_reply_transaction(const gvapi_reply *reply);
/* Joins the call's transaction: fn(context, transaction, commit) is called
 * once when it ends, commit 1 for a commit and 0 for an abort, on whichever
 * thread ends it, with no lock of the library held. Joining again with the
 * same fn and context changes nothing. GVAPI_EPROTO outside a transaction,
 * GVAPI_EABORTED when it has ended meanwhile, GVAPI_EINVAL for a null reply
 * or fn. */
typedef void (*gvapi_tx_end_fn)(void *context, unsigned long long transaction, int commit);
GVAPI_EXPORT int gvapi_reply_join(gvapi_reply *reply, gvapi_tx_end_fn fn, void *context);

/* Serving over the broker: a program registers its services, then serves
 * them until it stops.
 *
 * gvapi_host_start connects to the broker at address and port (null or ""
 * and 0: GVAPI_NATS_ADDRESS and GVAPI_NATS_PORT) with the settings of
 * Transports, and serves this process's service table there, in threads of
 * its own, until gvapi_host_stop. Its result is tpinit's for a broker
 * (GVAPI_EBROKER, GVAPI_EAUTH, GVAPI_ETLS, GVAPI_EBADSETTING), and
 * GVAPI_ENOBROKER in a build without the broker transport; *host is null on
 * failure. A host reconnects by itself when the broker comes back. */
typedef struct gvapi_host gvapi_host;
GVAPI_EXPORT int gvapi_host_start(const char *address, int port, gvapi_host **host);
/* Takes no further calls, lets the calls at hand finish (10 seconds at
 * most), aborts the host's open transactions, disconnects and frees host.
 * Null is 0. */
GVAPI_EXPORT int gvapi_host_stop(gvapi_host *host);
/* gvapi_host_start, then waits until *stop is nonzero (looked at every
 * 100 ms, so a signal handler may set it; a null stop waits until the
 * process ends), then gvapi_host_stop: the start's failure, or 0. */
GVAPI_EXPORT int gvapi_serve(const char *address, int port, const volatile int *stop);

/* Field buffers.
 *
 * A field buffer is one self-contained block of memory (it holds no
 * addresses, so its packed form can travel and be loaded back) that holds
 * occurrences of typed fields. The type of a field is its identifier, read
 * as an unsigned 32-bit number, shifted right by 13 bits:
 *   0 short (2 bytes)   1 long (a 32-bit int)   2 char (1 byte)
 *   3 float (4 bytes)   4 double (8 bytes)      5 string (its bytes and a NUL)
 *   6 carray (bytes)    7 int (4 bytes)
 * so identifiers 0 to 65535 are valid and the others are refused with
 * GVAPI_FB_ETYPE. Numbers are kept in the host's byte order.
 *
 * Layout (every number a 32-bit unsigned in host order):
 *   header, GVAPI_FB_HEADER_SIZE bytes:
 *     0 magic "GVFB"   4 size of the block   8 packed length
 *     12 occurrences   16 index entries      20 index slots
 *     24 index bucket  28 Tid
 *   then, up to the packed length, one entry per occurrence: field id,
 *   value length, value bytes; sorted by field id, the occurrences of one
 *   field in order;
 *   then the index (when built): index slots of 12 bytes (field id,
 *   occurrence, offset of its entry), of which the first index entries are
 *   used.
 * The packed form is the first packed-length bytes of the block.
 *
 * Blocks. Every function below takes only blocks this library handed out
 * (gvapi_fml_alloc, gvapi_fml_realloc, gvapi_fml_index, gvapi_mem_alloc)
 * and not yet released; any other address fails with GVAPI_FB_EBLOCK and
 * is not read. A block's bytes are checked against its real size on every
 * call, so a damaged block gives a code, never a read or write outside it.
 * A block from gvapi_mem_alloc holds what its caller put there: it becomes
 * a field buffer through gvapi_fml_prepare, and until then the field functions
 * refuse it with GVAPI_FB_EFORMAT.
 *
 * Values. For the fixed-width types the length argument is not looked at:
 * the type fixes the width. A string is given as its bytes without the NUL
 * (length n, n >= 0) and stored with one; its stored length, which get
 * reports, counts the NUL. A carray of length n >= 0 is stored as given. A
 * null value is refused (GVAPI_EINVAL) unless its length is 0 for a string
 * or carray. A field that does not fit between the packed data and the end
 * of the block gives GVAPI_FB_ENOSPACE and changes nothing: grow the block
 * with gvapi_fml_realloc.
 *
 * The index speeds up get; it is dropped by every change to the fields and
 * by the bucket setter, and get then scans. */
#define GVAPI_FB_HEADER_SIZE 32
#define GVAPI_FB_INDEX_SLOT_SIZE 12
/* The largest block: its size fits a Java int. */
#define GVAPI_FB_MAX_SIZE 0x7fffffffL

/* Result codes of the field buffer functions. */
/* Not a well-formed field buffer. */
#define GVAPI_FB_EFORMAT (-1101)
/* Preparation: shorter than the header, or than the packed length it gives. */
#define GVAPI_FB_ETRUNC (-1102)
/* A field identifier outside 0..65535. */
#define GVAPI_FB_ETYPE (-1103)
/* No room in the block for the change; get: the caller's buffer is too short. */
#define GVAPI_FB_ENOSPACE (-1104)
/* No such occurrence. */
#define GVAPI_FB_ENOENT (-1105)
/* Not a live block of this library. */
#define GVAPI_FB_EBLOCK (-1106)

/* tpalloc: a new empty buffer of `size` bytes (GVAPI_FB_HEADER_SIZE up to
 * GVAPI_FB_MAX_SIZE, else GVAPI_EINVAL) into *fb. */
GVAPI_EXPORT int gvapi_fml_alloc(void **fb, long size);
/* tprealloc: resizes *fb to `size` bytes and may move it (*fb is updated).
 * Shrinking below the packed data gives GVAPI_FB_ENOSPACE; below the index
 * drops the index. A null *fb allocates a new buffer, as gvapi_fml_alloc. */
GVAPI_EXPORT int gvapi_fml_realloc(void **fb, long size);
/* tpfree: releases a buffer (or any block of this library); null is 0. */
GVAPI_EXPORT int gvapi_fml_free(void *fb);
/* Buffer preparation: checks that the first `length` bytes of the block are
 * a well-formed buffer (header, every entry, types, widths, order, a NUL
 * ending each string) and makes it one of `length` bytes: its size becomes
 * `length` and any index it carries is dropped. Returns 0, or
 * GVAPI_FB_ETRUNC (shorter than the header or than the packed length it
 * gives), GVAPI_FB_EFORMAT (anything else wrong), GVAPI_EINVAL (`length`
 * negative or longer than the block). Nothing is changed on failure. */
GVAPI_EXPORT int gvapi_fml_prepare(void *fb, long length);
/* User-data init: removes every field (and the index); size, bucket and
 * Tid stay. */
GVAPI_EXPORT int gvapi_fml_user_data_init(void *fb);
/* Tid re-init: stores the session's Tid (the number of its last tpcall) in
 * the buffer's header. */
GVAPI_EXPORT int gvapi_fml_reinit_tid(void *fb, void *s);
/* Field add: a new last occurrence of the field. */
GVAPI_EXPORT int gvapi_fml_add(void *fb, int id, const void *value, long length);
/* Field change: replaces occurrence `occ` (0 is the first). An occurrence
 * past the last one is added, and the missing ones between are added
 * first with empty values (0 for numbers, "" for strings, no bytes for
 * carrays), as field buffers do. A negative occurrence is GVAPI_EINVAL. */
GVAPI_EXPORT int gvapi_fml_change(void *fb, int id, int occ, const void *value, long length);
/* Field get. With a null buffer only the length is reported: *length
 * becomes the stored length (a string's counts its NUL). Otherwise the
 * value is copied into buffer: for the fixed-width types `length` may be
 * null (the buffer has the type's width); for strings and carrays *length
 * gives the buffer's size (GVAPI_FB_ENOSPACE when it is shorter than the
 * value, *length then the size needed) and becomes the stored length. */
GVAPI_EXPORT int gvapi_fml_get(void *fb, int id, int occ, void *buffer, long *length);
/* Field delete: removes occurrence `occ`; later ones move down by one. */
GVAPI_EXPORT int gvapi_fml_delete(void *fb, int id, int occ);
/* Line count: the number of occurrences of field `id` (0 when none). */
GVAPI_EXPORT int gvapi_fml_line_count(void *fb, int id);
/* Index: builds the index after the packed data, one slot for every
 * bucket-th occurrence of each field (occurrences 0, bucket, 2 x bucket,
 * ...), with room for at least `slots` entries. The block grows when the
 * index does not fit, and may move (*fb is updated). Negative `slots`:
 * GVAPI_EINVAL. */
GVAPI_EXPORT int gvapi_fml_index(void **fb, int slots);
/* Index bucket setter: the occurrences per index slot (1 or more, else
 * GVAPI_EINVAL; 1 when a buffer is made). Drops the index. */
GVAPI_EXPORT int gvapi_fml_set_index_bucket(void *fb, int bucket);
/* Lengths: packed (header and fields), unpacked (the packed data and the
 * index slots after it), total (the block's size). */
GVAPI_EXPORT int gvapi_fml_packed_len(void *fb);
GVAPI_EXPORT int gvapi_fml_unpacked_len(void *fb);
GVAPI_EXPORT int gvapi_fml_total_len(void *fb);
/* Memory allocation: `size` bytes (0 to GVAPI_FB_MAX_SIZE) of the library's
 * memory, or null. The block may later be prepared, resized, indexed and
 * freed like a field buffer. */
GVAPI_EXPORT void *gvapi_mem_alloc(long size);
/* Memory release: any block of this library; null is 0. */
GVAPI_EXPORT int gvapi_mem_release(void *p);

/* The built-in service "FMLCOUNT" takes a packed field buffer and answers
 * with it packed again, one occurrence of GVAPI_FB_COUNT_FIELD (type 7)
 * added that holds the number of occurrences the request had. A request
 * that is not a well-formed buffer fails with the preparation's code. */
#define GVAPI_FB_COUNT_FIELD 57344

#ifdef __cplusplus
}
#endif

#endif
