/*
 * Checks messages and trace records against the wire format and returns the findings as plain
 * values. JudgeRecord chooses the check by the record's tag; for tags other than send and recv it
 * passes the data to JudgeMessages. That one calls JudgeMessage repeatedly and moves the stream on
 * itself, since JudgeMessage consumes nothing.
 */
#include "record_verdict.h"

#include "vrsqwire/fragments.h"

namespace vrsqcli {

using vrsqwire::kHeaderSize;

MessageVerdict JudgeMessage(ByteStream &in) {
    MessageVerdict v;
    v.offset = in.position();
    const size_t left = in.Fill(kHeaderSize);
    if (left < static_cast<size_t>(kHeaderSize)) {
        v.present = left;
        return v;
    }
    v.whole_header = true;
    vrsqwire::ParseHeader(v.header, in.data());
    v.body = v.header.BodyLen > 0 ? static_cast<size_t>(v.header.BodyLen) : 0;
    // The header is known to be there, so the subtraction cannot wrap. With BodyLen 100 and 40
    // bytes left, body_present becomes 40, the checksums are not computed and the message counts
    // as damaged.
    const size_t have = in.Fill(kHeaderSize + v.body) - kHeaderSize;
    v.body_present = have < v.body ? have : v.body;
    if (v.body_present == v.body) {
        v.computed = vrsqwire::ComputeChecksum(in.data());
        v.stored =
            vrsqwire::ReadNumber(in.data() + vrsqwire::kCheckSum.offset, vrsqwire::kCheckSum.width);
    }
    return v;
}

std::vector<MessageVerdict> JudgeMessages(const std::string &bytes) {
    std::vector<MessageVerdict> messages;
    ByteStream in(bytes);
    while (in.Fill(1) > 0) {
        messages.push_back(JudgeMessage(in));
        if (!messages.back().whole_body())
            break;
        // Moves on by at least a header, even for an empty body, so the loop ends.
        in.Consume(kHeaderSize + messages.back().body);
    }
    return messages;
}

RecordVerdict JudgeRecord(const vrsqwire::TraceRecord &r, bool cut) {
    RecordVerdict v;
    v.cut = cut;
    v.damaged = cut ? 1 : 0;
    const bool whole_header = r.data.size() >= static_cast<size_t>(kHeaderSize);
    if (r.tag == vrsqwire::kTraceSend) {
        v.kind = RecordKind::Sent;
        v.whole_header = whole_header;
        v.password_masked = vrsqwire::PasswordFieldMasked(r.data.data(), r.data.size());
    } else if (r.tag == vrsqwire::kTraceRecv) {
        v.kind = RecordKind::Packet;
        v.packet = vrsqwire::CheckGatheredPacket(r.data.data(), r.data.size());
        v.whole_header = v.packet.whole_header;
    } else {
        v.kind = RecordKind::Messages;
        v.messages = JudgeMessages(r.data);
        // Adds to the cut already counted: a cut record with two bad messages ends at 3.
        for (const MessageVerdict &m : v.messages)
            v.damaged += m.damaged() ? 1 : 0;
        return v;
    }
    if (v.whole_header)
        vrsqwire::ParseHeader(v.header, r.data.data());
    const bool damaged =
        v.kind == RecordKind::Sent ? !v.whole_header : vrsqwire::PacketDamaged(v.packet);
    v.damaged += damaged ? 1 : 0;
    return v;
}

std::vector<SentFragment> SentFragments(const std::string &m) {
    std::vector<SentFragment> fragments;
    vrsqwire::MsgHeader h;
    vrsqwire::ParseHeader(h, m.c_str());
    vrsqwire::FragmentCursor cursor = vrsqwire::StartFragments(static_cast<int>(m.size()));
    std::vector<char> fragment(vrsqwire::kFragmentSizeMax);
    while (!cursor.done) {
        const int number = cursor.number;
        // Moves the cursor on and puts the fragment's own flag and length into `h`, hence `number`
        // is saved before and `h` read after.
        vrsqwire::CutFragment(cursor, h, m.c_str(), fragment.data());
        fragments.push_back({number, h.PacketFlag, h.BodyLen,
                             vrsqwire::ReadNumber(fragment.data() + vrsqwire::kCheckSum.offset,
                                                  vrsqwire::kCheckSum.width)});
    }
    return fragments;
}

}  // namespace vrsqcli
