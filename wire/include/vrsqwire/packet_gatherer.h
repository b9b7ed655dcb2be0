// Gathering fragments into a packet: fed one fragment at a time, it answers
// "need more", "a packet" or an error, so it works the same behind a queue,
// in the simulated platform and in a test that hands it bytes.
//
// A packet is a 126-byte header followed by the bodies of the accepted
// fragments in the order they came. Gathering stops at the first fragment
// whose PacketFlag shares a bit with the end mask (3 for an answer packet:
// last fragment or end of a group; 1 for a whole message). The packet's
// header is the last fragment's header as parsed, built again with BodyLen
// set to the packet's whole length, header included (cut to five digits);
// its CheckSum and PacketFlag are the last fragment's. A NUL follows the
// packet when the buffer has room for it.
//
// Checks on each fragment, in order:
//   1. the fragment holds its header, and its BodyLen is 0 to 32546 and no
//      more than the fragment's bytes behind the header (else BadBodyLen);
//   2. with verify_checksum, the stored checksum is the computed one (else
//      BadChecksum);
//   3. with check_sequence, PacketNo (16 bits, sign-extended) equals
//      packet_count (else OutOfSequence).
// A fragment that passes all three is counted in packet_count, even when
// the packet would then grow beyond max_length (TooLong) or the buffer
// cannot grow for it (NoRoom). A refused fragment leaves the gatherer and
// the buffer as they were.
//
// The buffer grows at least to twice its size (and at least to one get's
// 32672 bytes), never beyond max_length: gathering n fragments costs time
// and copies in proportion to n, and a packet larger than its reader takes
// fails as soon as it is, not at its end.
#ifndef VRSQWIRE_PACKET_GATHERER_H
#define VRSQWIRE_PACKET_GATHERER_H

#include <cstdint>

#include "vrsqwire/msg_header.h"

namespace vrsqwire {

constexpr int kGetBufferSize = 32672;                             // one queue message at most
constexpr int kFragmentBodyLimit = kGetBufferSize - kHeaderSize;  // 32546

// The heap block a packet is gathered in. `grow` makes it at least `needed`
// bytes, keeping its content, and returns false (block unchanged) when it
// cannot.
struct PacketBuffer {
    char **data;
    int32_t *size;
    bool (*grow)(char **data, int32_t *size, int32_t needed);
};

enum class GatherStatus {
    NeedMore,       // accepted; the packet goes on
    Packet,         // accepted; the packet is complete
    BadBodyLen,     // no whole header, or BodyLen negative, too large or beyond the data
    BadChecksum,    // verify_checksum and the checksum does not match
    OutOfSequence,  // check_sequence and PacketNo is not packet_count
    TooLong,        // the packet would hold more than max_length bytes
    NoRoom,         // the buffer cannot grow
};

struct PacketGatherer {
    int end_mask = kFlagBits;
    bool verify_checksum = false;
    bool check_sequence = false;
    int32_t packet_count = 0;        // PacketNo the next fragment must carry
    int32_t max_length = INT32_MAX;  // the most bytes the packet may hold, header included
    int32_t length = kHeaderSize;    // bytes of the packet so far, header room included
    MsgHeader last{};                // header of the last accepted fragment
};

// Starts a packet; packet_count runs on from `packet_count`.
PacketGatherer StartPacket(int end_mask, bool verify_checksum, bool check_sequence,
                           int32_t packet_count);

// Feeds one fragment of `delivered` bytes. On Packet the packet is the first
// `gatherer.length` bytes of *buffer.data.
GatherStatus FeedFragment(PacketGatherer &gatherer, const char *fragment, int delivered,
                          const PacketBuffer &buffer);

}  // namespace vrsqwire

#endif  // VRSQWIRE_PACKET_GATHERER_H
