// Checking a packet as gathering leaves it, after the fact: the packet a
// trace's "recv" record holds, with no fragments left to look at.
//
// A gathered packet is the last fragment's header with BodyLen set to the
// packet's whole length (cut to five digits), followed by the bodies of its
// fragments (packet_gatherer.h). Its length is checked against BodyLen. Of
// its checksums only the last fragment's survives, in the header: it can be
// recomputed when the fragments were cut as sending cuts them (every one but
// the last with kFragmentBodyMax body bytes), since the last fragment's body
// is then the packet's last (body - 1) % kFragmentBodyMax + 1 bytes (none
// for an empty body). A trace writes the UserPwd field as asterisks
// (trace_record.h), over which the checksum cannot match; it is then tried
// with the field blank, as answers commonly leave it.
#ifndef VRSQWIRE_PACKET_CHECK_H
#define VRSQWIRE_PACKET_CHECK_H

#include <cstddef>

namespace vrsqwire {

enum class PacketChecksum {
    Ok,               // the last fragment's checksum matches
    OkPasswordBlank,  // it matches with the masked password field taken as blank
    NotChecked,       // it does not match: the fragments were cut otherwise, or the
                      // masked field held something, or the length is wrong
};

struct PacketCheck {
    bool whole_header = false;  // at least the 126 header bytes are there
    bool length_ok = false;     // BodyLen holds the packet's length
    int body = 0;               // body bytes behind the header
    int last_body = 0;          // body bytes of the last fragment, as the cut gives them
    PacketChecksum checksum = PacketChecksum::NotChecked;
};

// Checks the `size` bytes at `packet`. A packet without a whole header or
// whose BodyLen does not hold its length is damaged; a checksum that is not
// checked is not.
PacketCheck CheckGatheredPacket(const char *packet, size_t size);

// True when the check found the packet damaged.
inline bool PacketDamaged(const PacketCheck &check) {
    return !check.whole_header || !check.length_ok;
}

}  // namespace vrsqwire

#endif  // VRSQWIRE_PACKET_CHECK_H
