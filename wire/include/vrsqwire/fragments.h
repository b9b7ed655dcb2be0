// Cutting a message into fragments, the way both the client and the
// simulated platform put messages on a queue.
//
// A message is a 126-byte header and a body. Each fragment is a copy of the
// header with its own PacketNo, PacketFlag, BodyLen and checksum, followed by
// at most 3958 body bytes, so a fragment is at most 4084 bytes. Every eighth
// fragment (numbers 7, 15, ...) ends a group: PacketFlag 2 is set there and,
// never being cleared, carries on to every later fragment; the last fragment
// gains the bit value 1:
//   fragment number   flag when not the last   when the last
//   0 to 6            0                        1
//   7 and above       2                        3
// PacketNo keeps 16 bits, so numbers from 32768 on are written negative.
#ifndef VRSQWIRE_FRAGMENTS_H
#define VRSQWIRE_FRAGMENTS_H

#include <cstdint>

#include "vrsqwire/msg_header.h"

namespace vrsqwire {

constexpr int kFragmentBodyMax = 3958;
constexpr int kFragmentSizeMax = kHeaderSize + kFragmentBodyMax;  // 4084
constexpr int kGroupSize = 8;

// Where the cutting of one message stands.
struct FragmentCursor {
    int total = kHeaderSize;   // bytes of the message, header included
    int offset = kHeaderSize;  // next body byte to send
    int number = 0;            // number of the next fragment
    int8_t flag = 0;           // PacketFlag, carried from one fragment to the next
    bool done = false;         // the last fragment has been cut
    char built[kHeaderSize];   // the header as built for fragment 0
    uint64_t built_sum = 0;    // its byte sum, without the fields that change
};

// A cursor over a message of `total` bytes (at least the 126-byte header).
FragmentCursor StartFragments(int total);

// Writes the cursor's next fragment into `fragment` (room for 4084 bytes):
// `header` with PacketNo, PacketFlag and BodyLen set for it, built, the body
// piece of `message` behind it and the checksum stamped. `header` keeps
// those three fields afterwards. Returns the fragment's length and moves the
// cursor on; `done` is set with the last fragment. The header is built
// once, at fragment 0, and only those three fields and the checksum are
// written afresh for later fragments: its other fields must not change while
// one message is cut.
int CutFragment(FragmentCursor &cursor, MsgHeader &header, const char *message, char *fragment);

}  // namespace vrsqwire

#endif  // VRSQWIRE_FRAGMENTS_H
