// The object behind every queue client handle: the server table and the
// choice among it, the credentials, the four middleware handles of the open
// queue connections, the receive buffer, the packet counter and the option
// values. Callers see it only as an opaque pointer.
#ifndef VRSQLINK_CONNECTION_HANDLE_H
#define VRSQLINK_CONNECTION_HANDLE_H

#include <cstdint>

#include "server_entry.h"

namespace vrsq {

constexpr int32_t kNoHandle = -1;

// The process-wide option 10, shared by every handle; nothing else reads it.
int32_t GetProcessOption();
void SetProcessOption(int32_t value);

class ConnectionHandle {
  public:
    ConnectionHandle();
    ~ConnectionHandle();
    ConnectionHandle(const ConnectionHandle &) = delete;
    ConnectionHandle &operator=(const ConnectionHandle &) = delete;

    // The option table of vrsqlink.h.
    int SetOption(int code, const void *value, int length);
    int GetOption(int code, void *value, int *length);

    // Closes the middleware connections (a failure is reported by a line on
    // standard output, and the next connection is closed all the same) and
    // sets the four middleware handles to -1. Returns 0.
    int DisconnectQueues();

    // Appends one record to this handle's trace file "%p.dat" when option 2
    // is on: a time, process and thread prefix, the tag, `length` bytes of
    // `data` (the password field of a message written as asterisks) and a
    // line feed. The file is created 0600 when missing. 0 when written or
    // tracing is off, 1 when the file cannot be opened (a FIFO, a symbolic
    // link or anything else that is not a regular file included: the open
    // never waits and never follows a link) or the record could not be
    // written whole.
    int Trace(const char *tag, const char *data, int length);

    // The entry of the server table that CurrentServer names; entry 0 when
    // CurrentServer is outside the table.
    ServerEntry &CurrentEntry();
    const ServerEntry &CurrentEntry() const;

    char *RecvBuffer = nullptr;  // recv_buffer.h
    int32_t RecvBufferSize = 0;
    int32_t PacketCount = 0;
    ServerEntry Servers[kServerSlots];
    int32_t CurrentServer = 0;
    char User[kTextField];
    char Password[kTextField];
    int32_t RequestConn = kNoHandle;
    int32_t RequestQueue = kNoHandle;
    int32_t AnswerConn = kNoHandle;
    int32_t AnswerQueue = kNoHandle;
    int32_t Timeout = 120;
    int32_t TraceOn = 0;
    // Options 3 and 4: the low byte of each goes to every put's MsgDesc at
    // offsets 272 and 271, passed through unread by the middleware.
    int32_t DescriptorByte272 = 3;
    int32_t DescriptorByte271 = 0;
    int32_t VerifyChecksum = 0;
    int32_t CheckSequence = 0;
    int32_t ConnectionMode = 2;
    int32_t PutMode = 1;
};

}  // namespace vrsq

#endif  // VRSQLINK_CONNECTION_HANDLE_H
