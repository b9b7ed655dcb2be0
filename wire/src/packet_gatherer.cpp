#include "vrsqwire/packet_gatherer.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vrsqwire {
namespace {

// Doubling keeps the copies of a growing packet in proportion to its
// length; one get's bytes at least, so that a small packet grows once.
// `needed` is at most `max_length`, and so is the size.
int32_t GrownSize(int32_t size, int64_t needed, int32_t max_length) {
    int64_t grown = std::max({needed, int64_t{2} * size, int64_t{kGetBufferSize}});
    return static_cast<int32_t>(std::min(grown, int64_t{max_length}));
}

}  // namespace

PacketGatherer StartPacket(int end_mask, bool verify_checksum, bool check_sequence,
                           int32_t packet_count) {
    PacketGatherer g;
    g.end_mask = end_mask;
    g.verify_checksum = verify_checksum;
    g.check_sequence = check_sequence;
    g.packet_count = packet_count;
    return g;
}

GatherStatus FeedFragment(PacketGatherer &g, const char *fragment, int delivered,
                          const PacketBuffer &buffer) {
    if (delivered < kHeaderSize)
        return GatherStatus::BadBodyLen;
    MsgHeader h;
    ParseHeader(h, fragment);
    // The checksum and the copy below read BodyLen bytes: they must be there.
    if (h.BodyLen < 0 || h.BodyLen > kFragmentBodyLimit || h.BodyLen > delivered - kHeaderSize) {
        return GatherStatus::BadBodyLen;
    }
    if (g.verify_checksum && ChecksumMismatch(fragment))
        return GatherStatus::BadChecksum;
    if (g.check_sequence && h.PacketNo != g.packet_count)
        return GatherStatus::OutOfSequence;
    g.packet_count = static_cast<int32_t>(static_cast<uint32_t>(g.packet_count) + 1u);

    const int64_t needed = int64_t{g.length} + h.BodyLen;
    if (needed > g.max_length)
        return GatherStatus::TooLong;
    if (needed > *buffer.size) {
        if (!buffer.grow(buffer.data, buffer.size, GrownSize(*buffer.size, needed, g.max_length)))
            return GatherStatus::NoRoom;
        if (needed > *buffer.size)
            return GatherStatus::NoRoom;
    }
    memcpy(*buffer.data + g.length, fragment + kHeaderSize, static_cast<size_t>(h.BodyLen));
    g.length += h.BodyLen;
    g.last = h;
    if ((h.PacketFlag & g.end_mask) == 0)
        return GatherStatus::NeedMore;

    char *packet = *buffer.data;
    if (g.length < *buffer.size)
        packet[g.length] = '\0';
    MsgHeader header = g.last;
    header.BodyLen = g.length;
    BuildHeader(packet, header);
    return GatherStatus::Packet;
}

}  // namespace vrsqwire
