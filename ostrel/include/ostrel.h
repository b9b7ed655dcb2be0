// Ostrel: the queue client's operations under C++ (decorated) export names,
// and the gathering of a whole answer into one block.
//
// Conventions
// - VRSQ_Connect, VRSQ_DisConnect, VRSQ_Send, VRSQ_GetOption and
//   VRSQ_SetOption pass their arguments unchanged to the VRSQLink_ function
//   of the same verb and return its result unchanged (vrsqlink.h).
// - VRSQ_Recv(handle, answer, answer_length, msg_id) receives every packet
//   of the answer to the request `msg_id`, one VRSQLink_Recv after another
//   into a 32000-byte area, until a packet's PacketFlag has the bit value 1,
//   and returns them in one block from the standard heap that the caller
//   releases with free(). For each packet in the order received the block
//   holds its length n as a 32-bit signed little-endian integer, then the n
//   packet bytes (its 126-byte header and gathered body). *answer receives
//   the block, *answer_length its length (the sum of n + 4). Results:
//     0   the whole answer is in the block
//    -1   OSTREL_RECV_FAILED: a VRSQLink_Recv failed, whatever its code
//         (time-out, checksum, sequence, memory, a packet over 32000 bytes)
//    -2   OSTREL_NO_MEMORY: the block cannot be allocated or grown
//   On -1 and -2 the packets gathered so far are freed and neither *answer
//   nor *answer_length is written.
// - fnOstrel shows a message box "ok" captioned "dll ok!" (on systems
//   without message boxes: the line "dll ok!: ok" on standard error) and
//   returns 42. nOstrel is an int, initially 0, that nothing uses. COstrel
//   is a class without data; it takes no part in the messaging.
//
// Choices of this implementation
// - VRSQ_Recv refuses a null `answer` or `answer_length` with -1
//   (OSTREL_BAD_ARGUMENT) before anything is received; the other arguments
//   are VRSQLink_Recv's to check.
// - A block that would grow beyond 2^31 - 1 bytes (its length must fit the
//   int *answer_length) is refused with -2 (OSTREL_BLOCK_TOO_LARGE) like a
//   failed allocation.
// - So is a block that would grow beyond the bound the environment variable
//   OSTREL_RECV_LIMIT gives, in bytes (decimal digits, 1 to 2^31 - 1; unset
//   or anything else: OSTREL_RECV_LIMIT_DEFAULT, 256 MiB), read at each
//   call: an answer without end, or a peer that sends one, cannot take all
//   of the process's memory. The packets of the answer that were not yet
//   received stay on the queue.
#ifndef OSTREL_H
#define OSTREL_H

// Windows
// - Ostrel.dll exports exactly the names the platform's compiler gives these
//   declarations (?VRSQ_Connect@@YAHPAPAXHPADH1111@Z, ..., ?nOstrel@@3HA,
//   ??0COstrel@@QAE@XZ, ??4COstrel@@QAEAAV0@ABV0@@Z: src/Ostrel.def), and
//   its import library holds only those. A GCC-built client reaches the
//   functions and nOstrel under them through the assembler names below; the
//   class's members it can call only by those names (GCC gives a
//   constructor no other name).
#if defined(_WIN32) && defined(__GNUC__) && !defined(OSTREL_BUILD)
#define OSTREL_NAME(decorated) __asm__("\"" decorated "\"")
#else
#define OSTREL_NAME(decorated)
#endif

#if defined(_WIN32)
#define OSTREL_EXPORT  // the exports are Ostrel.def's
#else
#define OSTREL_EXPORT __attribute__((visibility("default")))
#endif

// The variable nOstrel is exported as data: the import library holds no
// plain name for it, only the pointer __imp_?nOstrel@@3HA. A client of the
// platform's compiler reaches it through a declaration marked dllimport,
// which this header gives it. A GCC client (MinGW) does not take the mark
// with an assembler name; its linker reaches the variable through that
// pointer by itself (auto-import, on by default). Functions need no mark:
// the import library carries their names.
#if defined(_WIN32) && !defined(__GNUC__) && !defined(OSTREL_BUILD)
#define OSTREL_IMPORTED_DATA __declspec(dllimport)
#else
#define OSTREL_IMPORTED_DATA
#endif

// VRSQ_Recv's results.
#define OSTREL_BAD_ARGUMENT (-1)
#define OSTREL_RECV_FAILED (-1)
#define OSTREL_NO_MEMORY (-2)
#define OSTREL_BLOCK_TOO_LARGE (-2)

// VRSQ_Recv's bound on the block (above).
#define OSTREL_RECV_LIMIT_VARIABLE "OSTREL_RECV_LIMIT"
#define OSTREL_RECV_LIMIT_DEFAULT 268435456

OSTREL_EXPORT int VRSQ_Connect(void **handle_out, int server_param, char *qmgr_ip, int qmgr_port,
                               char *user, char *password, char *request_queue, char *answer_queue)
    OSTREL_NAME("?VRSQ_Connect@@YAHPAPAXHPADH1111@Z");
OSTREL_EXPORT int VRSQ_DisConnect(void *handle) OSTREL_NAME("?VRSQ_DisConnect@@YAHPAX@Z");
OSTREL_EXPORT int VRSQ_Send(void *handle, char *message, int length, char *msg_id)
    OSTREL_NAME("?VRSQ_Send@@YAHPAXPADH1@Z");
OSTREL_EXPORT int VRSQ_Recv(void *handle, char **answer, int *answer_length, char *msg_id)
    OSTREL_NAME("?VRSQ_Recv@@YAHPAXPAPADPAHPAD@Z");
OSTREL_EXPORT int VRSQ_GetOption(void *handle, int code, void *value, int *length)
    OSTREL_NAME("?VRSQ_GetOption@@YAHPAXH0PAH@Z");
OSTREL_EXPORT int VRSQ_SetOption(void *handle, int code, void *value, int length)
    OSTREL_NAME("?VRSQ_SetOption@@YAHPAXH0H@Z");

OSTREL_EXPORT int fnOstrel() OSTREL_NAME("?fnOstrel@@YAHXZ");
extern OSTREL_EXPORT OSTREL_IMPORTED_DATA int nOstrel OSTREL_NAME("?nOstrel@@3HA");

class OSTREL_EXPORT COstrel {
  public:
    COstrel();
    COstrel &operator=(const COstrel &);
};

#endif  // OSTREL_H
