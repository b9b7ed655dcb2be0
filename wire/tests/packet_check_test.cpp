/*
 * Checks what can be told about a packet after gathering, when its length field counts header and
 * body together but its checksum is still the one of the last fragment. A table of edited sample
 * packets fixes the verdicts. A round trip then cuts messages, gathers the fragments and compares
 * each packet's verdict with the cut that produced it.
 */
#include "vrsqwire/packet_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trace_samples.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/packet_gatherer.h"

namespace vrsqwire {
namespace {

using trace_samples::kPacket;

TEST(CheckGatheredPacket, Verdicts) {
    std::string wrong_length = kPacket;
    wrong_length.replace(102, 5, "00130");
    std::string other_sum = kPacket;
    other_sum.replace(123, 3, "141");
    std::string masked = kPacket;  // as a trace writes it; the answer's field was blank
    masked.replace(56, 12, "************");
    std::string masked_other = masked;  // the hidden field held something
    masked_other.replace(123, 3, "141");
    std::string empty = kPacket.substr(0, 126);  // no body: the checksum is 098's
    empty.replace(102, 5, "00126");
    empty.replace(123, 3, "098");
    struct Case {
        const char *name;
        std::string packet;
        bool whole_header, length_ok;
        int last_body;
        PacketChecksum checksum;
    } cases[] = {
        {"one fragment", kPacket, true, true, 3, PacketChecksum::Ok},
        {"empty body", empty, true, true, 0, PacketChecksum::Ok},
        {"length", wrong_length, true, false, 0, PacketChecksum::NotChecked},
        {"other cut", other_sum, true, true, 3, PacketChecksum::NotChecked},
        {"masked", masked, true, true, 3, PacketChecksum::OkPasswordBlank},
        {"masked, not blank", masked_other, true, true, 3, PacketChecksum::NotChecked},
        {"short", kPacket.substr(0, 125), false, false, 0, PacketChecksum::NotChecked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A checksum that fits no cut gives NotChecked and does not make the packet damaged; only
        // a short header or a wrong length does.
        PacketCheck check = CheckGatheredPacket(c.packet.data(), c.packet.size());
        EXPECT_EQ(check.whole_header, c.whole_header);
        EXPECT_EQ(check.length_ok, c.length_ok);
        EXPECT_EQ(check.last_body, c.last_body);
        EXPECT_EQ(check.checksum, c.checksum);
        EXPECT_EQ(PacketDamaged(check), !c.whole_header || !c.length_ok);
    }
}

bool Grow(char **data, int32_t *size, int32_t needed) {
    // realloc leaves the old block valid when it fails, so the caller's pointer and size change
    // only after success. A null pointer is fine for the first growth.
    void *p = realloc(*data, static_cast<size_t>(needed));
    if (p == nullptr)
        return false;
    *data = static_cast<char *>(p);
    *size = needed;
    return true;
}

// Every packet that gathering makes of a message cut by sending passes the
// check, its last fragment found where the cut put it.
TEST(CheckGatheredPacket, AgreesWithCuttingAndGathering) {
    // The sizes lie around one full fragment of 3958 bytes, at two full ones, and beyond a group
    // of eight, where one message yields several packets.
    for (int body : {1, 3957, 3958, 3959, 7916, 8 * 3958 + 5, 40000}) {
        SCOPED_TRACE(body);
        std::string message = kPacket.substr(0, kHeaderSize) + std::string(body, 'm');
        for (int i = 0; i < body; ++i)
            message[kHeaderSize + i] = static_cast<char>('a' + i % 26);
        MsgHeader h;
        ParseHeader(h, message.data());
        FragmentCursor cursor = StartFragments(static_cast<int>(message.size()));
        std::vector<char> fragment(kFragmentSizeMax);
        char *data = nullptr;
        int32_t size = 0;
        const PacketBuffer buffer{&data, &size, Grow};
        PacketGatherer g = StartPacket(kFlagBits, true, true, 0);
        int packets = 0;
        while (!cursor.done) {
            int length = CutFragment(cursor, h, message.data(), fragment.data());
            // CutFragment leaves the length of the piece it just cut in h.BodyLen, so it has to be
            // read before the next cut.
            const int last_body = h.BodyLen;
            GatherStatus status = FeedFragment(g, fragment.data(), length, buffer);
            if (status == GatherStatus::NeedMore)
                continue;
            ASSERT_EQ(status, GatherStatus::Packet);
            ++packets;
            PacketCheck check = CheckGatheredPacket(data, static_cast<size_t>(g.length));
            EXPECT_TRUE(check.length_ok);
            EXPECT_EQ(check.last_body, last_body);
            EXPECT_EQ(check.checksum, PacketChecksum::Ok);
            // The count carries over because fragment numbers run on through the whole message;
            // the buffer is reused, so the packet must be checked before this point.
            g = StartPacket(kFlagBits, true, true, g.packet_count);
        }
        // The end-of-group flag, once set at fragment 7, ends every later
        // fragment's packet.
        const int fragments = (body + kFragmentBodyMax - 1) / kFragmentBodyMax;
        // For 40000 bytes there are 11 fragments: the first eight share a packet and the other
        // three get one each, which makes 4.
        EXPECT_EQ(packets, fragments <= kGroupSize ? 1 : 1 + fragments - kGroupSize);
        free(data);
    }
}

}  // namespace
}  // namespace vrsqwire
