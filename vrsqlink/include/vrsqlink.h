/* VRSQLink: the queue client library of the central platform.
 *
 * Conventions
 * - A handle is an opaque pointer returned by a successful VRSQLink_Connect
 *   and valid until it is passed to VRSQLink_DisConnect. A handle is used by
 *   one thread at a time; distinct handles are independent.
 * - Every request header carries the machine's first network adapter
 *   address. On Windows it is asked of the NetBIOS service for each request,
 *   under a lock of the library's: lookups from several threads run one
 *   after another, since a NetBIOS reset cancels the other commands of the
 *   process on the adapter. (Elsewhere the address comes from the system's
 *   list of interfaces, without a lock.)
 * - Every function returns an int result: 0 for success, otherwise a code of
 *   the list below, or the reason code of a failing queue middleware call
 *   (9999 when the middleware gave none).
 * - Lengths are byte counts of the caller's areas.
 *
 * Result codes
 *     0   success
 *    -1   VRSQLINK_BAD_ARGUMENT: a null handle or a null pointer argument
 *         (nothing is done); VRSQLINK_NO_MEMORY: the handle, or the request
 *         of the login and logout exchanges, cannot be allocated;
 *         VRSQLINK_NO_MATCHING_SERVER: VRSQLink_Connect found no server
 *         entry of the requested name
 *    -2   VRSQLINK_NO_SERVER: VRSQLink_Connect could not choose a server
 *         (no entry was drawn, or the chosen slot lies outside the table)
 *     1   an option length that is refused (below)
 *   -99   an exchange kind other than 0, 1 and 5 (internal requests)
 *   100   the receive buffer cannot grow (it is kept as it was)
 *   101   VRSQLINK_BAD_CHECKSUM: an answer fragment whose checksum does not
 *         match (with option 5); VRSQLINK_BAD_FRAGMENT: one that is shorter
 *         than its header, or whose BodyLen is negative, above 32546 or
 *         beyond the bytes the get delivered; VRSQLINK_BUFFER_TOO_SHORT:
 *         from VRSQLink_Recv, a caller's buffer shorter than the packet
 *   102   an answer fragment out of sequence (with option 6)
 *   103   VRSQLink_Send: a negative length, or a message shorter than its
 *         126-byte header once cut at its first NUL byte
 *   9999  VRSQLINK_NO_REASON: a queue middleware call failed without a
 *         reason code
 *   a refused login returns the platform's return code
 *
 * Options (VRSQLink_SetOption / VRSQLink_GetOption)
 * `value` points to the caller's area and `length` is its size in bytes.
 * For the integer options it holds one 32-bit signed integer. Any length
 * below 4 is refused with 1, whatever the code. Codes without an option
 * (11, 14 and above, negative codes) are accepted and do nothing.
 *
 *   code  option             set                       get
 *   0     server table       clears the 2768-byte      clears `length` bytes; a length of
 *                            table, copies the first   173 or less is refused with 1;
 *                            min(length, 2768) bytes   copies min(length, 2768) bytes and
 *                                                      sets the length to that count
 *   1     time-out, seconds  integer (default 120)     writes the integer, length 4
 *   2     trace on           integer (default 0)       as 1
 *   3     MsgDesc byte 272   integer (default 3)       as 1
 *   4     MsgDesc byte 271   integer (default 0)       as 1
 *   5     verify checksum    integer (default 0)       as 1
 *   6     check sequence     integer (default 0)       as 1
 *   7     current server     copies a 173-byte entry;  clears `length` bytes; any length
 *         entry              a length below 173 is     other than 173 is refused with 1;
 *                            refused with 1 and        copies the 173 bytes
 *                            changes nothing
 *   8     connection mode    integer (default 2; 1 makes the answer queue share the
 *                            request queue's connection)
 *   9     put mode           integer (default 1)       as 1
 *   10    process option     integer shared by every handle of the process (default 1)
 *   12    user               copies at most 32         copies the text into `length`
 *   13    password           characters, never         bytes, NUL-padded, not terminated
 *                            reading past `length`     when cut; sets the length to the
 *                            bytes of `value`          text's full length
 *
 * Options 3 and 4 are passed through: the low byte of each is written to
 * the MsgDesc of every put (option 4 at offset 271, option 3 at 272), and
 * the middleware does not read them.
 *
 * Connecting and disconnecting
 * - VRSQLink_Connect(handle_out, server_param, qmgr_ip, qmgr_port, user,
 *   password, request_queue, answer_queue) makes a handle, stores one server
 *   entry built from its arguments (the texts cut to 32 characters;
 *   server_param is kept, not interpreted, and option 7 hands it back),
 *   sets option 1 to 20 seconds, connects twice to the queue manager, opens
 *   both queues and logs in. The queue manager connection gets the whole
 *   password; the handle keeps its first 32 characters only in their
 *   encrypted form, which the login and logout send. On success
 *   *handle_out receives the handle and the result is 0. Otherwise
 *   *handle_out is null, no connection stays open and the result is -1
 *   (the handle cannot be allocated), the connection's middleware reason
 *   code (9999 when it gave none), a sending or receiving code of the login
 *   exchange, or the platform's non-zero return code for a refused login.
 *   The configuration files are never read on this road.
 * - VRSQLink_DisConnect(handle) sends the logout request (its result is
 *   ignored), closes the connections and frees the handle. Always 0; a null
 *   handle does nothing.
 *
 * Sending and receiving
 * - VRSQLink_Send(handle, message, length, msg_id): `message` is a 126-byte
 *   header filled in by the caller, followed by the body; it is text, so the
 *   first NUL byte within `length` ends it. The body goes out in fragments of
 *   at most 3958 bytes that share one message id; the 24 bytes at `msg_id`
 *   receive it (after every successful put, so a failing first put leaves
 *   them as they were). The fragments put before a failing put stay queued.
 *   Appends "FuncID=<FuncID>" to "vrsqcli.log" in the current directory.
 * - VRSQLink_Recv(handle, buffer, buffer_size, length, msg_id): gets the
 *   fragments carrying the 24-byte id `msg_id` (any message when its first
 *   byte is NUL), waiting up to option 1's seconds for each, and copies one
 *   packet into `buffer`: a 126-byte header whose BodyLen holds the packet's
 *   length (cut to five digits) followed by the fragments' bodies, up to the
 *   first fragment flagged last or end of group. Nothing is added behind the
 *   packet. On any failure `buffer` and `*length` are left untouched; the
 *   fragments already got are gone. Appends "GetMsgOpts.WaitInterval=<s>"
 *   to "vrsqcli.log".
 * - VRSQLink_PackeOver(packet): 1 when the packet's PacketFlag has the bit
 *   value 1 (the answer is complete), else 0; reads only that one byte.
 *
 * Choices of this implementation
 * - VRSQLink_Connect refuses a null handle_out, qmgr_ip, user, password,
 *   request_queue or answer_queue with -1 before anything is allocated or
 *   connected (*handle_out, when it can be written, is set to null first).
 * - VRSQLink_Send refuses a null handle, message or msg_id with -1 and a
 *   negative length or a message shorter than its header with 103, before
 *   anything is traced, logged or put.
 * - VRSQLink_Recv refuses a null handle, buffer, length or msg_id with -1
 *   before anything is logged or got; a negative buffer_size is refused
 *   with 101 like any buffer shorter than the packet.
 * - VRSQLink_Recv returns 101 as soon as the fragments gathered exceed
 *   buffer_size, not once the packet is whole: the fragment that crossed it
 *   and those before it are gone, the packet's later fragments stay on the
 *   queue, and nothing is traced. The receive buffer grows to at least
 *   twice its size at a time, so gathering costs time in proportion to the
 *   packet's length, and never beyond what the caller's buffer could take.
 * - An answer fragment is refused with 101, before its checksum is looked
 *   at and before it counts in the packet sequence, when it is shorter than
 *   126 bytes or its BodyLen is negative, larger than 32546 or larger than
 *   what the get delivered behind the header: nothing is read or written
 *   past the fragment or any buffer.
 * - A packet that would make the receive buffer exceed 2^31 - 1 bytes is
 *   refused with 100, like a buffer that cannot grow.
 * - VRSQLink_PackeOver of a null packet returns 0.
 * - "VRSQCli.ini" and "dqmxapi.ini" are read only when they are regular
 *   files, and their open never waits: a FIFO, a device or a directory of
 *   that name is a file that cannot be opened.
 * - "vrsqcli.log" and the trace files ("%p.dat", option 2) are opened
 *   without waiting and only when they are regular files: a FIFO, a device,
 *   a directory or a symbolic link (on Windows, any reparse point) of that
 *   name is a file that cannot be opened, and its line or record is lost
 *   while the call goes on. A trace file, which holds whole messages, is
 *   created readable and writable by its owner alone (0600); the log takes
 *   0666 less the umask.
 * - A null handle, a null `value` or (get) a null `length` pointer is
 *   refused with -1.
 * - VRSQLink_GetOption refuses a negative `*length` with 1: it would stand
 *   for an area larger than any the library could clear.
 */
#ifndef VRSQLINK_H
#define VRSQLINK_H

#if defined(_WIN32)
#if defined(VRSQLINK_BUILD)
#define VRSQLINK_EXPORT __declspec(dllexport)
#else
#define VRSQLINK_EXPORT __declspec(dllimport)
#endif
#else
#define VRSQLINK_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Option codes. */
#define VRSQLINK_OPT_SERVERS 0
#define VRSQLINK_OPT_TIMEOUT 1
#define VRSQLINK_OPT_TRACE 2
#define VRSQLINK_OPT_DESCRIPTOR_BYTE272 3 /* every put's MsgDesc byte 272, passed through */
#define VRSQLINK_OPT_DESCRIPTOR_BYTE271 4 /* every put's MsgDesc byte 271, passed through */
#define VRSQLINK_OPT_VERIFY_CHECKSUM 5
#define VRSQLINK_OPT_CHECK_SEQUENCE 6
#define VRSQLINK_OPT_CURRENT_SERVER 7
#define VRSQLINK_OPT_CONNECTION_MODE 8
#define VRSQLINK_OPT_PUT_MODE 9
#define VRSQLINK_OPT_PROCESS 10
#define VRSQLINK_OPT_USER 12
#define VRSQLINK_OPT_PASSWORD 13

/* Sizes of the server records that options 0 and 7 exchange. */
#define VRSQLINK_SERVER_ENTRY_SIZE 173
#define VRSQLINK_SERVER_COUNT 16
#define VRSQLINK_SERVER_TABLE_SIZE (VRSQLINK_SERVER_ENTRY_SIZE * VRSQLINK_SERVER_COUNT)

/* Result codes of the library's own. Where one value stands for two causes
 * each cause has its own name. */
#define VRSQLINK_BAD_ARGUMENT (-1)       /* a null handle or pointer argument */
#define VRSQLINK_NO_MEMORY (-1)          /* a handle or a request that cannot be allocated */
#define VRSQLINK_NO_MATCHING_SERVER (-1) /* no server entry of the requested name */
#define VRSQLINK_NO_SERVER (-2)          /* no server chosen, or a slot outside the table */
#define VRSQLINK_BAD_LENGTH 1
#define VRSQLINK_BAD_EXCHANGE_KIND (-99)
#define VRSQLINK_NO_ROOM 100
#define VRSQLINK_BAD_CHECKSUM 101     /* an answer fragment's checksum does not match */
#define VRSQLINK_BAD_FRAGMENT 101     /* an answer fragment cut short or with a bad BodyLen */
#define VRSQLINK_BUFFER_TOO_SHORT 101 /* VRSQLink_Recv: the caller's buffer is too short */
#define VRSQLINK_OUT_OF_SEQUENCE 102
#define VRSQLINK_BAD_MESSAGE 103
#define VRSQLINK_NO_REASON 9999

/* Sizes on the wire. */
#define VRSQLINK_HEADER_SIZE 126
#define VRSQLINK_MSG_ID_SIZE 24

VRSQLINK_EXPORT int VRSQLink_Connect(void **handle_out, int server_param, char *qmgr_ip,
                                     int qmgr_port, char *user, char *password, char *request_queue,
                                     char *answer_queue);
VRSQLINK_EXPORT int VRSQLink_DisConnect(void *handle);
VRSQLINK_EXPORT int VRSQLink_SetOption(void *handle, int code, void *value, int length);
VRSQLINK_EXPORT int VRSQLink_GetOption(void *handle, int code, void *value, int *length);

VRSQLINK_EXPORT int VRSQLink_Send(void *handle, char *message, int length, char *msg_id);
VRSQLINK_EXPORT int VRSQLink_Recv(void *handle, char *buffer, int buffer_size, int *length,
                                  char *msg_id);
VRSQLINK_EXPORT unsigned char VRSQLink_PackeOver(char *packet);

#ifdef __cplusplus
}
#endif

#endif /* VRSQLINK_H */
