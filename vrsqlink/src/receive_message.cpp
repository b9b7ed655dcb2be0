#include "receive_message.h"

#include <cstring>

#include "client_log.h"
#include "dqmxapi.h"
#include "middleware_reason.h"
#include "recv_buffer.h"
#include "vrsqlink.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/packet_gatherer.h"
#include "vrsqwire/trace_record.h"

namespace vrsq {
namespace {

int ResultOf(GatherStatus status) {
    switch (status) {
        case GatherStatus::BadBodyLen:
            return VRSQLINK_BAD_FRAGMENT;
        case GatherStatus::BadChecksum:
            return VRSQLINK_BAD_CHECKSUM;
        case GatherStatus::OutOfSequence:
            return VRSQLINK_OUT_OF_SEQUENCE;
        case GatherStatus::NoRoom:
            return VRSQLINK_NO_ROOM;
        default:
            return 0;
    }
}

}  // namespace

int ReceiveMessage(ConnectionHandle &h, const char *msg_id, char **data, int *length, int timeout,
                   int end_mask) {
    *data = nullptr;
    *length = 0;

    MsgDesc md = MakeMsgDesc();
    memcpy(md.bytes + DQMX_MD_MSG_ID, msg_id, DQMX_ID_LEN);
    memcpy(md.bytes + DQMX_MD_CORREL_ID, msg_id, DQMX_ID_LEN);
    GetMsgOpts gmo = MakeGetMsgOpts();
    WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, timeout);
    WriteInt32(gmo.bytes, DQMX_GMO_MATCH, msg_id[0] != '\0' ? DQMX_MATCH_MSG_ID : DQMX_MATCH_NONE);

    AppendClientLog("GetMsgOpts.WaitInterval=%d\n", timeout);

    PacketGatherer gatherer =
        StartPacket(end_mask, h.VerifyChecksum != 0, h.CheckSequence != 0, h.PacketCount);
    const PacketBuffer buffer{&h.RecvBuffer, &h.RecvBufferSize, GrowRecvBuffer};
    char fragment[kGetBufferSize];
    for (;;) {
        int32_t delivered = 0, completion = DQMX_CC_OK, reason = 0;
        DQMX_Get(h.AnswerConn, h.AnswerQueue, md.bytes, gmo.bytes, kGetBufferSize, fragment,
                 &delivered, &completion, &reason);
        if (completion == DQMX_CC_FAILED)
            return MiddlewareReason(reason);
        if (delivered > kGetBufferSize)
            delivered = kGetBufferSize;

        const GatherStatus status = FeedFragment(gatherer, fragment, delivered, buffer);
        h.PacketCount = gatherer.packet_count;
        if (status == GatherStatus::NeedMore)
            continue;
        if (status != GatherStatus::Packet)
            return ResultOf(status);
        break;
    }

    *data = h.RecvBuffer;
    *length = gatherer.length;
    h.Trace(kTraceRecv, h.RecvBuffer, gatherer.length);
    return 0;
}

}  // namespace vrsq
