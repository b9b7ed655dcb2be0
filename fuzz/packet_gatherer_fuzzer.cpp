// The packet gatherer fed answer fragments in chunks. The first byte chooses
// the checks (bit 0 checksum, bit 1 sequence), the end mask (bit 2: a whole
// message, else an answer packet) and the first PacketNo (bits 3 to 7);
// then each chunk is a 2-byte little-endian length and that many bytes, one
// fragment as a get would deliver it. Every result must keep the packet
// within its buffer and leave a refused fragment without effect.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vrsqwire/packet_gatherer.h"

using namespace vrsqwire;

namespace {

// A packet may hold six gets' bytes, so that a long run of fragments ends
// in TooLong rather than in a large allocation; the buffer itself is capped
// above that, in case the gatherer asks for more than the packet may hold.
constexpr int32_t kMaxLength = 6 * kGetBufferSize;
constexpr int32_t kBufferCap = 8 * kGetBufferSize;

bool Grow(char **data, int32_t *size, int32_t needed) {
    if (needed > kBufferCap)
        return false;
    void *p = realloc(*data, static_cast<size_t>(needed));
    if (p == nullptr)
        return false;
    *data = static_cast<char *>(p);
    *size = needed;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const bool verify = (mode & 1) != 0;
    const bool sequence = (mode & 2) != 0;
    const int end_mask = (mode & 4) != 0 ? kFlagLast : kFlagLast | kFlagEndOfGroup;
    const int32_t first_no = mode >> 3;

    char *buffer = nullptr;
    int32_t buffer_size = 0;
    PacketBuffer pb{&buffer, &buffer_size, Grow};
    auto start = [&](int32_t packet_no) {
        PacketGatherer g = StartPacket(end_mask, verify, sequence, packet_no);
        g.max_length = kMaxLength;
        return g;
    };
    PacketGatherer g = start(first_no);

    size_t at = 1;
    while (at + 2 <= size) {
        size_t n = data[at] | static_cast<size_t>(data[at + 1]) << 8;
        at += 2;
        if (n > size - at)
            n = size - at;
        // A fragment of exactly its delivered size, so that reading past
        // it is caught.
        std::vector<char> fragment(data + at, data + at + n);
        at += n;

        const PacketGatherer before = g;
        std::vector<char> content(buffer, buffer + (buffer != nullptr ? g.length : 0));
        GatherStatus s = FeedFragment(g, fragment.data(), static_cast<int>(n), pb);
        switch (s) {
            case GatherStatus::NeedMore:
            case GatherStatus::Packet:
                if (buffer == nullptr || g.length > buffer_size || g.length < kHeaderSize)
                    abort();
                if (g.packet_count != before.packet_count + 1)
                    abort();
                break;
            case GatherStatus::TooLong:
            case GatherStatus::NoRoom:
                if (g.packet_count != before.packet_count + 1 || g.length != before.length)
                    abort();
                if (buffer_size > kMaxLength)
                    abort();
                break;
            default:
                // Refused: nothing changed.
                if (g.length != before.length || g.packet_count != before.packet_count)
                    abort();
                if (buffer != nullptr && memcmp(buffer, content.data(), content.size()) != 0)
                    abort();
                break;
        }
        if (s == GatherStatus::Packet) {
            MsgHeader h;
            ParseHeader(h, buffer);
            if ((h.PacketFlag & end_mask) == 0)
                abort();
            g = start(g.packet_count);
        } else if (s == GatherStatus::TooLong || s == GatherStatus::NoRoom) {
            g = start(g.packet_count);
        }
    }
    free(buffer);
    return 0;
}
