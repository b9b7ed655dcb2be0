/*
 * Turns the packets of a recorded exchange into the fragments that answer a new request, and puts
 * them on a reply queue. Each packet's header is adapted to the new request, its body is cut into
 * pieces, and each piece goes out under its own copy of that header. The sending half takes the
 * finished list and puts it in order, stopping at the first put that fails.
 */
#include "recorded_answer.h"

#include <cstring>

#include "dqmxapi.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/fragments.h"

namespace simulator {
namespace {

using vrsqwire::kHeaderSize;

// The run of asterisks must fill the whole field width; a shorter run counts as an ordinary value
// and is left in the header.
bool Masked(const char *user_pwd) {
    return strspn(user_pwd, "*") == static_cast<size_t>(vrsqwire::kUserPwd.width);
}

// The header a recorded packet goes out with: the recorded one, with
// SerialNo and MacAddr the new request's where the recorded answer echoed
// the recorded request's, and the masked password field blank.
vrsqwire::MsgHeader AnswerHeader(const vrsqwire::MsgHeader &request,
                                 const vrsqwire::MsgHeader &recorded_request,
                                 const std::string &packet) {
    vrsqwire::MsgHeader h;
    vrsqwire::ParseHeader(h, packet.c_str());
    // A packet whose SerialNo differs from the recorded request's did not echo it, so it keeps its
    // own. The same goes for MacAddr below.
    if (h.SerialNo == recorded_request.SerialNo)
        h.SerialNo = request.SerialNo;
    if (strcmp(h.MacAddr, recorded_request.MacAddr) == 0)
        memcpy(h.MacAddr, request.MacAddr, sizeof h.MacAddr);
    if (Masked(h.UserPwd))
        h.UserPwd[0] = '\0';
    return h;
}

}  // namespace

std::vector<std::string> RecordedAnswerFragments(const vrsqwire::MsgHeader &request,
                                                 const RecordedExchange &recorded) {
    vrsqwire::MsgHeader recorded_request;
    vrsqwire::ParseHeader(recorded_request, recorded.request.c_str());
    std::vector<std::string> fragments;
    // Runs on over all packets and does not restart for each one: packets with 5000 and 100 body
    // bytes give fragments 0 and 1 (3958 and 1042 bytes) and then 2.
    int number = 0;
    for (const std::string &packet : recorded.packets) {
        vrsqwire::MsgHeader h = AnswerHeader(request, recorded_request, packet);
        // Kept aside because h.PacketFlag is overwritten for each fragment.
        const int8_t flag = h.PacketFlag;
        const char *body = packet.data() + kHeaderSize;
        // Unsigned, so the packet must hold at least a header; Damage in recorded_exchanges.cpp
        // refuses shorter records.
        const size_t length = packet.size() - kHeaderSize;
        size_t offset = 0;
        // The test stands at the end so that a packet without a body still gives one fragment, a
        // bare header.
        do {
            size_t piece = length - offset;
            if (piece > static_cast<size_t>(vrsqwire::kFragmentBodyMax))
                piece = vrsqwire::kFragmentBodyMax;
            const bool last = offset + piece == length;
            h.PacketNo = static_cast<int16_t>(number++);
            // Only the packet's last fragment may end it for the gatherer.
            h.PacketFlag = last ? flag : 0;
            h.BodyLen = static_cast<int32_t>(piece);
            std::string fragment(kHeaderSize + piece, ' ');
            vrsqwire::BuildHeader(&fragment[0], h);
            memcpy(&fragment[kHeaderSize], body + offset, piece);
            // Comes after header and body are both in place, since a later change to either would
            // not be reflected in it.
            vrsqwire::StampChecksum(&fragment[0]);
            fragments.push_back(std::move(fragment));
            offset += piece;
        } while (offset < length);
    }
    return fragments;
}

int32_t PutRecordedAnswer(int32_t conn, int32_t object, const vrsqwire::MsgHeader &request,
                          const char *msg_id, const RecordedExchange &recorded) {
    vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
    vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
    int number = 0;
    for (std::string &fragment : RecordedAnswerFragments(request, recorded)) {
        const int length = static_cast<int>(fragment.size());
        vrsqwire::FillFragmentDesc(md, number++, msg_id, length);
        int32_t completion = DQMX_CC_OK, reason = 0;
        DQMX_Put(conn, object, md.bytes, pmo.bytes, length, &fragment[0], &completion, &reason);
        // Only a failed completion stops the loop; a warning goes on to the next fragment. A
        // failure without a reason code becomes -1, so that the caller cannot take it for the 0 of
        // success.
        if (completion == DQMX_CC_FAILED)
            return reason != 0 ? reason : -1;
    }
    return 0;
}

}  // namespace simulator
