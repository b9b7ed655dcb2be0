/*
 * Checks a packet put together by FeedFragment, whose BodyLen gives the whole packet's length
 * while its checksum is still the last fragment's. That fragment is therefore rebuilt from the
 * header and the packet's tail, then summed.
 */
#include "vrsqwire/packet_check.h"

#include <climits>
#include <cstring>
#include <string>

#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/trace_record.h"

namespace vrsqwire {

PacketCheck CheckGatheredPacket(const char *packet, size_t size) {
    PacketCheck check;
    if (size < static_cast<size_t>(kHeaderSize) || size > static_cast<size_t>(INT_MAX))
        return check;
    check.whole_header = true;
    const int length = static_cast<int>(size);
    check.body = length - kHeaderSize;

    char expected[kBodyLen.width];
    WriteNumber(expected, length, kBodyLen.width);
    check.length_ok = memcmp(expected, packet + kBodyLen.offset, sizeof expected) == 0;
    if (!check.length_ok)
        return check;

    // Every fragment before the last is taken as full: with 3958 bytes each, a body of 8000 leaves
    // 84, and one of 3958 gives 3958, not 0.
    check.last_body = check.body == 0 ? 0 : (check.body - 1) % kFragmentBodyMax + 1;
    std::string fragment(packet, kHeaderSize);
    fragment.append(packet + size - check.last_body, static_cast<size_t>(check.last_body));
    WriteNumber(&fragment[kBodyLen.offset], check.last_body, kBodyLen.width);
    if (!ChecksumMismatch(fragment.c_str())) {
        check.checksum = PacketChecksum::Ok;
    } else if (PasswordFieldMasked(packet, size)) {
        // The asterisks changed the sum; spaces restore it if the password was blank.
        fragment.replace(kUserPwd.offset, kUserPwd.width, kUserPwd.width, ' ');
        if (!ChecksumMismatch(fragment.c_str()))
            check.checksum = PacketChecksum::OkPasswordBlank;
    }
    return check;
}

}  // namespace vrsqwire
