#include "vrsqwire/fragments.h"

#include <cstring>

#include "vrsqwire/byte_sum.h"

namespace vrsqwire {
namespace {

static_assert(kPacketNo.offset + kPacketNo.width == kPacketFlag.offset,
              "PacketNo and PacketFlag are side by side");

// The byte sum of the three fields written afresh for each fragment.
uint64_t NumberSum(const char *header) {
    return SumBytes(header + kPacketNo.offset, kPacketNo.width + kPacketFlag.width) +
           SumBytes(header + kBodyLen.offset, kBodyLen.width);
}

// A number known to be at least 0 and to fit `width` digits, written as
// WriteNumber would write it (zeros before it), without its general case.
void WriteDigits(char *text, int value, int width) {
    unsigned rest = static_cast<unsigned>(value);
    for (int i = width - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
}

}  // namespace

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
    if (remaining <= kFragmentBodyMax) {
        body = remaining < 0 ? 0 : remaining;
        c.flag = static_cast<int8_t>(c.flag | kFlagLast);
    }

    header.PacketNo = static_cast<int16_t>(n);
    header.PacketFlag = c.flag;
    header.BodyLen = body;
    // Only these three fields and the checksum change from one fragment to
    // the next: the header is built once and they are written over it.
    // The sum of the header's bytes is kept without them.
    if (n == 0) {
        BuildHeader(c.built, header);
        c.built_sum = SumBytes(c.built, kCheckSum.offset) - NumberSum(c.built);
    }
    memcpy(fragment, c.built, kHeaderSize);
    // PacketNo turns negative from fragment 32768 on; the flag is 0 to 3, the
    // body at most 3958 bytes and the checksum below 255.
    if (header.PacketNo >= 0)
        WriteDigits(fragment + kPacketNo.offset, header.PacketNo, kPacketNo.width);
    else
        WriteNumber(fragment + kPacketNo.offset, header.PacketNo, kPacketNo.width);
    WriteDigits(fragment + kPacketFlag.offset, header.PacketFlag, kPacketFlag.width);
    WriteDigits(fragment + kBodyLen.offset, body, kBodyLen.width);
    uint64_t sum = c.built_sum + NumberSum(fragment);
    sum += CopyAndSumBytes(fragment + kHeaderSize, message + c.offset, body);
    WriteDigits(fragment + kCheckSum.offset, static_cast<int>(sum % 255), kCheckSum.width);

    c.offset += body;
    c.number = n + 1;
    c.done = c.offset >= c.total;
    return kHeaderSize + body;
}

}  // namespace vrsqwire
