/*
 * Collects one packet from the answer queue, fragment by fragment, into the handle's receive
 * buffer. Each get fills a local area, and FeedFragment checks that fragment and appends it until
 * one completes the packet or fails. The packet counter is taken from the handle at the start and
 * stored back after each fragment, so numbering carries on from one receive to the next. The
 * outputs are set only after a whole packet has arrived.
 */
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

// NeedMore and Packet are handled before this is called. A new failing status needs its own case,
// because the default would report 0 while the caller's data is still null.
int ResultOf(vrsqwire::GatherStatus status) {
    switch (status) {
        case vrsqwire::GatherStatus::BadBodyLen:
            return VRSQLINK_BAD_FRAGMENT;
        case vrsqwire::GatherStatus::BadChecksum:
            return VRSQLINK_BAD_CHECKSUM;
        case vrsqwire::GatherStatus::OutOfSequence:
            return VRSQLINK_OUT_OF_SEQUENCE;
        case vrsqwire::GatherStatus::TooLong:
            return VRSQLINK_BUFFER_TOO_SHORT;
        case vrsqwire::GatherStatus::NoRoom:
            return VRSQLINK_NO_ROOM;
        default:
            return 0;
    }
}

}  // namespace

int ReceiveMessage(ConnectionHandle &h, const char *msg_id, char **data, int *length, int timeout,
                   int end_mask, int max_length) {
    *data = nullptr;
    *length = 0;

    vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
    memcpy(md.bytes + DQMX_MD_MSG_ID, msg_id, DQMX_ID_LEN);
    memcpy(md.bytes + DQMX_MD_CORREL_ID, msg_id, DQMX_ID_LEN);
    vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, timeout);
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_MATCH,
                         msg_id[0] != '\0' ? DQMX_MATCH_MSG_ID : DQMX_MATCH_NONE);

    AppendClientLog("GetMsgOpts.WaitInterval=%d\n", timeout);

    vrsqwire::PacketGatherer gatherer =
        vrsqwire::StartPacket(end_mask, h.VerifyChecksum != 0, h.CheckSequence != 0, h.PacketCount);
    gatherer.max_length = max_length;
    // Holds the addresses of the handle's own fields, so a grow step replaces the handle's buffer
    // directly.
    const vrsqwire::PacketBuffer buffer{&h.RecvBuffer, &h.RecvBufferSize, GrowRecvBuffer};
    char fragment[vrsqwire::kGetBufferSize];
    for (;;) {
        int32_t delivered = 0, completion = DQMX_CC_OK, reason = 0;
        // The wait applies to each get: with a time-out of 20, a packet of three fragments may
        // take up to 60 seconds.
        DQMX_Get(h.AnswerConn, h.AnswerQueue, md.bytes, gmo.bytes, vrsqwire::kGetBufferSize,
                 fragment, &delivered, &completion, &reason);
        if (completion == DQMX_CC_FAILED)
            return MiddlewareReason(reason);
        // FeedFragment must not be told of more bytes than `fragment` can hold.
        if (delivered > vrsqwire::kGetBufferSize)
            delivered = vrsqwire::kGetBufferSize;

        const vrsqwire::GatherStatus status = FeedFragment(gatherer, fragment, delivered, buffer);
        // Stored before the status is examined, so the count also moves on when the fragment ends
        // the receive with an error.
        h.PacketCount = gatherer.packet_count;
        if (status == vrsqwire::GatherStatus::NeedMore)
            continue;
        // A packet beyond 2^31 - 1 bytes is one the buffer cannot grow for.
        if (status == vrsqwire::GatherStatus::TooLong && max_length == INT32_MAX)
            return VRSQLINK_NO_ROOM;
        if (status != vrsqwire::GatherStatus::Packet)
            return ResultOf(status);
        break;
    }

    *data = h.RecvBuffer;
    *length = gatherer.length;
    // The trace result is ignored: a record that cannot be written does not fail the receive.
    h.Trace(vrsqwire::kTraceRecv, h.RecvBuffer, gatherer.length);
    return 0;
}

}  // namespace vrsq
