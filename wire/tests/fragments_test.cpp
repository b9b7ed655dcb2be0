#include "vrsqwire/fragments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vrsqwire/msg_header.h"

namespace vrsqwire {
namespace {

// A message of `body` bytes behind a header with every field set, the body
// bytes varied so that a piece cut from the wrong place changes its sum.
std::string Message(int body) {
    MsgHeader h;
    memset(&h, 0, sizeof h);
    h.MsgClass = 3;
    h.SerialNo = 123456;
    h.PacketNo = 99;  // each fragment writes its own
    h.AuxNo = 7;
    strcpy(h.MacAddr, "00163E0A0B0C");
    strcpy(h.UserID, "alice");
    strcpy(h.FuncID, "ECHO");
    strcpy(h.AuxTail, "  tail ");
    h.RetCode = -12;
    std::string m(kHeaderSize, ' ');
    BuildHeader(&m[0], h);
    for (int i = 0; i < body; ++i)
        m += static_cast<char>(' ' + (i * 7) % 95);
    return m;
}

// Fragment `number` as the header describes it: the whole header built with
// that fragment's fields, the body piece behind it and the checksum stamped.
std::string Expected(MsgHeader header, int number, int8_t flag, const std::string &m, int offset,
                     int body) {
    header.PacketNo = static_cast<int16_t>(number);
    header.PacketFlag = flag;
    header.BodyLen = body;
    std::string f(static_cast<size_t>(kHeaderSize + body), ' ');
    BuildHeader(&f[0], header);
    memcpy(&f[kHeaderSize], m.data() + offset, static_cast<size_t>(body));
    StampChecksum(&f[0]);
    return f;
}

TEST(CutFragment, EachFragmentIsItsHeaderBuiltWholeAndItsBodyPiece) {
    // No body, one byte, a full fragment, one byte more, and across the
    // first and second group ends.
    for (int body : {0, 1, kFragmentBodyMax, kFragmentBodyMax + 1, 8 * kFragmentBodyMax,
                     17 * kFragmentBodyMax + 5}) {
        const std::string m = Message(body);
        MsgHeader parsed;
        ParseHeader(parsed, m.data());
        MsgHeader header = parsed;
        FragmentCursor cursor = StartFragments(static_cast<int>(m.size()));
        int offset = kHeaderSize;
        int8_t flag = 0;
        for (int number = 0; !cursor.done; ++number) {
            char fragment[kFragmentSizeMax];
            const int length = CutFragment(cursor, header, m.data(), fragment);
            const int piece = std::min(kFragmentBodyMax, static_cast<int>(m.size()) - offset);
            if ((number + 1) % kGroupSize == 0)
                flag = kFlagEndOfGroup;
            const int8_t want_flag =
                static_cast<int8_t>(flag | (offset + piece == static_cast<int>(m.size()) ? 1 : 0));
            ASSERT_EQ(std::string(fragment, static_cast<size_t>(length)),
                      Expected(parsed, number, want_flag, m, offset, piece))
                << "body " << body << " fragment " << number;
            offset += piece;
        }
        EXPECT_EQ(offset, static_cast<int>(m.size())) << "body " << body;
    }
}

TEST(CutFragment, NumbersFrom32768OnAreWrittenNegative) {
    // Cut fragment 0, then skip ahead to where PacketNo leaves 16 bits.
    const std::string m = Message(4 * kFragmentBodyMax);
    MsgHeader parsed;
    ParseHeader(parsed, m.data());
    MsgHeader header = parsed;
    FragmentCursor cursor = StartFragments(static_cast<int>(m.size()));
    char fragment[kFragmentSizeMax];
    CutFragment(cursor, header, m.data(), fragment);
    cursor.number = 32767;
    for (int number : {32767, 32768, 32769}) {
        const int offset = cursor.offset;
        const int length = CutFragment(cursor, header, m.data(), fragment);
        const int8_t flag = static_cast<int8_t>(kFlagEndOfGroup | (cursor.done ? kFlagLast : 0));
        ASSERT_EQ(std::string(fragment, static_cast<size_t>(length)),
                  Expected(parsed, number, flag, m, offset, length - kHeaderSize))
            << "fragment " << number;
    }
    EXPECT_EQ(std::string(fragment + kPacketNo.offset, kPacketNo.width), "-32767");
}

}  // namespace
}  // namespace vrsqwire
