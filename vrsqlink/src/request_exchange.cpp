/*
 * Runs one request and its answer over a handle, with the RequestBlock carrying the input and
 * taking the results. Request prepares the password, the answer fields and the receive buffer,
 * then goes to Exchange, which frames and sends the message and, unless it is one-way, goes on to
 * AwaitAnswer. The answer body gets no storage of its own: Answer points into the handle's
 * RecvBuffer, which the next Request resets, so it must be used before then.
 */
#include "request_exchange.h"

#include <climits>
#include <cstring>

#include "adapter_address.h"
#include "allocation.h"
#include "receive_message.h"
#include "recv_buffer.h"
#include "send_message.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/packet_gatherer.h"
#include "vrsqwire/session_requests.h"

namespace vrsq {
namespace {

// At most `max` characters of `text` into `out` (`max` + 1 bytes or more), terminated.
void CopyCut(char *out, const char *text, size_t max) {
    size_t n = strnlen(text, max);
    memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

int Request(ConnectionHandle &h, RequestBlock &b) {
    // The whole field is cleared so that no end of a longer earlier password stays behind the NUL.
    memset(b.UserPwd, 0, sizeof b.UserPwd);
    CopyCut(b.UserPwd, h.Password, kTextField - 1);
    b.Answer = nullptr;
    b.AnswerLen = 0;

    ResetRecvBuffer(h, vrsqwire::kGetBufferSize);

    switch (b.ExchangeKind) {
        case kSendAndAwait:
            return Exchange(h, b, false);
        case kSendOnly:
            return Exchange(h, b, true);
        case kAwaitOnly:
            return AwaitAnswer(h, b);
        default:
            return VRSQLINK_BAD_EXCHANGE_KIND;
    }
}

int Exchange(ConnectionHandle &h, RequestBlock &b, bool one_way) {
    h.PacketCount = 0;
    if (b.BodyLen < 0)
        b.BodyLen = 0;
    const int n = b.Body != nullptr ? b.BodyLen : 0;
    // Tested before the addition, which would overflow int for a body length within 126 of
    // INT_MAX.
    if (n > INT_MAX - vrsqwire::kHeaderSize)
        return VRSQLINK_NO_MEMORY;
    const int total = n + vrsqwire::kHeaderSize;
    char *message = static_cast<char *>(AllocateZeroed(static_cast<size_t>(total)));
    if (message == nullptr)
        return VRSQLINK_NO_MEMORY;

    vrsqwire::MsgHeader header;
    memset(&header, 0, sizeof header);
    header.MsgClass = static_cast<int8_t>(b.MsgClass);
    header.MsgCode = static_cast<int8_t>(b.MsgCode);
    // The one-way bit goes into the header alone; b.MsgMode keeps its value, so the block can be
    // used again.
    header.MsgMode = static_cast<int8_t>(one_way ? (b.MsgMode | vrsqwire::kOneWayMode) : b.MsgMode);
    header.SerialNo = b.SerialNo;
    header.AuxNo = static_cast<int16_t>(b.AuxNo);
    GetAdapterAddress(header.MacAddr);
    CopyCut(header.UserID, b.UserID, sizeof header.UserID - 1);
    CopyCut(header.UserPwd, b.UserPwd, sizeof header.UserPwd - 1);
    CopyCut(header.AuxText, b.AuxText, sizeof header.AuxText - 1);
    CopyCut(header.FuncID, b.FuncID, sizeof header.FuncID - 1);
    CopyCut(header.AuxTail, b.AuxTail, sizeof header.AuxTail - 1);
    header.BodyLen = n;
    vrsqwire::BuildHeader(message, header);
    if (n > 0)
        memcpy(message + vrsqwire::kHeaderSize, b.Body, static_cast<size_t>(n));

    const int rc = SendMessage(h, b.MsgId, message, total, b.Timeout);
    // Released before the result is looked at, so a failed send does not leak the message.
    ReleaseBytes(message);
    if (rc != 0)
        return rc;

    h.PacketCount = 0;
    if (one_way) {
        b.RetCode = 0;
        b.PacketFlag = 0;
        return 0;
    }
    return AwaitAnswer(h, b);
}

int AwaitAnswer(ConnectionHandle &h, RequestBlock &b) {
    char *data = nullptr;
    int length = 0;
    const int rc = ReceiveMessage(h, b.MsgId, &data, &length, b.Timeout, vrsqwire::kFlagBits);
    if (rc != 0)
        return rc;

    vrsqwire::MsgHeader answer;
    vrsqwire::ParseHeader(answer, data);
    b.AuxNo = answer.AuxNo;
    CopyCut(b.AuxText, answer.AuxText, kTextField - 1);
    b.SerialNo = answer.SerialNo;
    b.RetCode = answer.RetCode;
    b.PacketFlag = answer.PacketFlag;
    CopyCut(b.AuxTail, answer.AuxTail, kTextField - 1);

    const int body = length - vrsqwire::kHeaderSize;
    // A length of 326 gives a body of 200, moved from offsets 126..325 to 0..199; such ranges
    // overlap, hence memmove. The header must be parsed before this step overwrites it.
    memmove(h.RecvBuffer, h.RecvBuffer + vrsqwire::kHeaderSize, static_cast<size_t>(body));
    b.Answer = h.RecvBuffer;
    b.AnswerLen = body;
    return b.RetCode;
}

}  // namespace vrsq
