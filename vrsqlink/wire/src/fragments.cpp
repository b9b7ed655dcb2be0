/*
 * Cuts a message one fragment per call: the cursor carries position, number and flag between
 * calls, and the caller repeats CutFragment until done is set.
 */
#include "vrsqwire/fragments.h"

#include <cstring>

namespace vrsq {

FragmentCursor StartFragments(int total) {
    FragmentCursor cursor;
    cursor.total = total;
    return cursor;
}

int CutFragment(FragmentCursor &c, MsgHeader &header, const char *message, char *fragment) {
    const int n = c.number;
    if (n == 0)
        c.flag = 0;
    if ((n + 1) % kGroupSize == 0)
        c.flag = kFlagEndOfGroup;

    int body = kFragmentBodyMax;
    const int remaining = c.total - c.offset;
    // A total of 126 leaves 0 bytes, so a bare header still goes out as the last fragment.
    if (remaining <= kFragmentBodyMax) {
        body = remaining < 0 ? 0 : remaining;
        c.flag = static_cast<int8_t>(c.flag | kFlagLast);
    }

    header.PacketNo = static_cast<int16_t>(n);
    header.PacketFlag = c.flag;
    header.BodyLen = body;
    BuildHeader(fragment, header);
    memcpy(fragment + kHeaderSize, message + c.offset, static_cast<size_t>(body));
    // Must come last, since the sum covers the finished header and the copied body.
    StampChecksum(fragment);

    c.offset += body;
    c.number = n + 1;
    c.done = c.offset >= c.total;
    return kHeaderSize + body;
}

}  // namespace vrsq
