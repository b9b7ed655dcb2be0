// The library's own request/answer exchanges with the platform (the login
// and the logout), driven by a RequestBlock.
#ifndef VRSQLINK_REQUEST_EXCHANGE_H
#define VRSQLINK_REQUEST_EXCHANGE_H

#include <cstdint>

#include "connection_handle.h"
#include "dqmxapi.h"
#include "server_entry.h"

namespace vrsq {

// ExchangeKind values.
constexpr int32_t kSendAndAwait = 0;  // send the request and wait for its answer
constexpr int32_t kSendOnly = 1;      // send the request only (MsgMode gains kOneWayMode)
constexpr int32_t kAwaitOnly = 5;     // wait for the answer to an earlier request (MsgId)

struct RequestBlock {
    int32_t MsgClass;             // low byte into the header
    int32_t MsgCode;              // low byte
    int32_t ExchangeKind;         // kSendAndAwait, kSendOnly or kAwaitOnly
    int32_t MsgMode;              // low byte
    char FuncID[kTextField];      // cut to 8 characters
    char UserID[kTextField];      // cut to 8
    char UserPwd[kTextField];     // replaced by the handle's Password, cut to 12
    const char *Body;             // not owned; null for none
    int32_t BodyLen;              // a negative value becomes 0
    char *Answer;                 // out: the answer body, inside the handle's RecvBuffer
    int32_t AnswerLen;            // out
    int32_t Timeout;              // seconds, for the send's expiry and the wait
    int32_t AuxNo;                // in: low 16 bits; out: the answer's
    char AuxText[kTextField];     // in: cut to 26; out: the answer's, trimmed
    char MsgId[DQMX_ID_LEN + 1];  // the 24-byte message id and a NUL
    int32_t SerialNo;             // in and out
    int32_t RetCode;              // out: the answer's; 0 for kSendOnly
    int32_t PacketFlag;           // out: the answer's; 0 for kSendOnly
    char AuxTail[kTextField];     // in: cut to 10; out: the answer's, untrimmed
};

// Takes the handle's password into the block, clears the answer, makes the
// receive buffer exactly 32672 bytes (left empty when that allocation fails:
// receiving then grows it), and runs the exchange the block names. Returns
// the answer's RetCode, a send or receive result, -1 when the request cannot
// be allocated, or VRSQLINK_BAD_EXCHANGE_KIND (-99) without sending.
int Request(ConnectionHandle &handle, RequestBlock &block);

// Builds and sends the request; unless `one_way`, awaits its answer.
int Exchange(ConnectionHandle &handle, RequestBlock &block, bool one_way);

// Receives one answer packet for block.MsgId and copies its header values
// and body into the block; the body is moved to the start of RecvBuffer.
int AwaitAnswer(ConnectionHandle &handle, RequestBlock &block);

}  // namespace vrsq

#endif  // VRSQLINK_REQUEST_EXCHANGE_H
