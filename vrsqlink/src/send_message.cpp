#include "send_message.h"

#include <cstdio>
#include <cstring>

#include "client_log.h"
#include "dqmxapi.h"
#include "middleware_reason.h"
#include "vrsqlink.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/trace_record.h"

namespace vrsq {
namespace {

// The fields of the two records that stay the same for every fragment of
// one message (the middleware's put writes back only the message id).
void PrepareMessagePut(const ConnectionHandle &h, vrsqwire::PutMsgOpts &pmo, vrsqwire::MsgDesc &md,
                       int timeout) {
    vrsqwire::WriteInt32(pmo.bytes, DQMX_PMO_TIMEOUT, timeout);

    // Milliseconds in 32 bits, as the platform counts them.
    vrsqwire::WriteInt32(md.bytes, DQMX_MD_EXPIRY,
                         static_cast<int32_t>(static_cast<uint32_t>(timeout) * 1000u));
    vrsqwire::WriteInt32(md.bytes, DQMX_MD_FORMAT, vrsqwire::kMsgDescFormat);
    memset(md.bytes + vrsqwire::kMsgDescFormatTail, 0, vrsqwire::kMsgDescFormatTailSize);

    const char *reply = h.CurrentEntry().AnswerQName;
    memset(md.bytes + DQMX_MD_REPLY_QUEUE, 0, DQMX_QNAME_LEN);
    memcpy(md.bytes + DQMX_MD_REPLY_QUEUE, reply, strnlen(reply, DQMX_QNAME_LEN));

    // Options 4 and 3 of the handle, passed through: the middleware does not
    // read these two bytes.
    md.bytes[DQMX_MD_BYTE271] = static_cast<char>(h.DescriptorByte271 & 0xFF);
    md.bytes[DQMX_MD_BYTE272] = static_cast<char>(h.DescriptorByte272 & 0xFF);
}

// The fields that change from one fragment to the next.
void PrepareFragmentPut(vrsqwire::PutMsgOpts &pmo, vrsqwire::MsgDesc &md, int number,
                        const char *msg_id, int fragment_length) {
    vrsqwire::WriteInt32(pmo.bytes, DQMX_PMO_OPTIONS, number == 0 ? DQMX_PMO_NEW_MSG_ID : 0);
    FillFragmentDesc(md, number, number == 0 ? nullptr : msg_id, fragment_length);
}

}  // namespace

int SendMessage(ConnectionHandle &h, char *msg_id, const char *message, int length, int timeout) {
    if (length < 0)
        return VRSQLINK_BAD_MESSAGE;
    // The message is text: a NUL ends it.
    const int total = vrsqwire::MessageLength(message, length);
    if (total < vrsqwire::kHeaderSize)
        return VRSQLINK_BAD_MESSAGE;

    vrsqwire::MsgHeader header;
    vrsqwire::ParseHeader(header, message);
    h.Trace(vrsqwire::kTraceSend, message, total);
    AppendClientLog("FuncID=%s\n", header.FuncID);

    vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
    vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
    PrepareMessagePut(h, pmo, md, timeout);
    char fragment[vrsqwire::kFragmentSizeMax];
    vrsqwire::FragmentCursor cursor = vrsqwire::StartFragments(total);
    while (!cursor.done) {
        const int number = cursor.number;
        const int fragment_length = vrsqwire::CutFragment(cursor, header, message, fragment);
        PrepareFragmentPut(pmo, md, number, msg_id, fragment_length);

        int32_t completion = DQMX_CC_OK, reason = 0;
        auto put = h.PutMode != 0 ? DQMX_Put : DQMX_Put2;
        put(h.RequestConn, h.RequestQueue, md.bytes, pmo.bytes, fragment_length, fragment,
            &completion, &reason);
        if (completion == DQMX_CC_FAILED)
            return MiddlewareReason(reason);
        memcpy(msg_id, md.bytes + DQMX_MD_MSG_ID, DQMX_ID_LEN);
    }
    return 0;
}

}  // namespace vrsq
