/*
 * Drives the gatherer that joins fragments into packets. A packet is started with the flag bits
 * that end it and the count of fragments already taken, then fed one fragment at a time until a
 * status other than NeedMore comes back. The tests cover where packets end, which fragments are
 * refused, and how the caller's buffer grows through a callback. Gatherer and buffer are separate,
 * so one buffer can serve several packets in turn.
 */
#include "vrsqwire/packet_gatherer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vrsqwire {
namespace {

// A fragment whose header fields are literal text: PacketNo, PacketFlag and
// BodyLen as given, every other number zero, texts blank, checksum stamped.
std::string Fragment(const char *packet_no, char flag, const char *body_len,
                     const std::string &body) {
    // The fields are put together by hand rather than with BuildHeader, so that a test can give
    // values such as a negative or overlong BodyLen.
    std::string f =
        "0100"
        "0000000000";
    f += packet_no;
    f += flag;
    f += std::string(15, '0') + std::string(12 + 8 + 12 + 26 + 8, ' ');
    f += body_len;
    f += "000000" + std::string(10, ' ') + "000";
    EXPECT_EQ(f.size(), 126u);
    f += body;
    std::vector<char> room(f.begin(), f.end());
    room.resize(f.size() + 40000, '\0');  // ComputeChecksum may read what BodyLen says
    StampChecksum(room.data());
    // The padding served only the checksum and is cut off again, so a BodyLen larger than the body
    // really points past the delivered data.
    return std::string(room.data(), f.size());
}

bool Grow(char **data, int32_t *size, int32_t needed) {
    void *p = realloc(*data, static_cast<size_t>(needed));
    if (p == nullptr)
        return false;
    *data = static_cast<char *>(p);
    *size = needed;
    return true;
}

// Leaves pointer and size untouched, so any change seen after a refusal would come from the
// gatherer.
bool NoGrow(char **, int32_t *, int32_t) {
    return false;
}

// Owns the memory that Grow allocates. Packet hands out pointers to the two members, so this
// object must stay in place and outlive the PacketBuffer.
struct Buffer {
    char *data = nullptr;
    int32_t size = 0;
    ~Buffer() { free(data); }
    PacketBuffer Packet(bool (*grow)(char **, int32_t *, int32_t) = Grow) {
        return PacketBuffer{&data, &size, grow};
    }
};

GatherStatus Feed(PacketGatherer &g, const std::string &f, Buffer &b) {
    return FeedFragment(g, f.data(), static_cast<int>(f.size()), b.Packet());
}

TEST(PacketGatherer, TenFragmentsMakeThreePackets) {
    const char flags[] = "0000000223";
    std::vector<std::string> fragments;
    for (int n = 0; n < 10; ++n) {
        char no[8];
        snprintf(no, sizeof no, "%06d", n);
        fragments.push_back(Fragment(no, flags[n], "00003", std::string(3, 'a' + n)));
    }
    Buffer b;
    int32_t count = 0;
    struct Packet {
        int first, last;
        const char *length_field, *body;
        char flag;
    } packets[] = {
        {0, 7, "00150", "aaabbbcccdddeeefffggghhh", '2'},
        {8, 8, "00129", "iii", '2'},
        {9, 9, "00129", "jjj", '3'},
    };
    for (const Packet &p : packets) {
        // Each packet starts with the count reached by the one before; starting again at 0 would
        // make fragment 8 out of sequence.
        PacketGatherer g = StartPacket(3, true, true, count);
        for (int n = p.first; n < p.last; ++n) {
            ASSERT_EQ(Feed(g, fragments[n], b), GatherStatus::NeedMore) << n;
        }
        ASSERT_EQ(Feed(g, fragments[p.last], b), GatherStatus::Packet);
        count = g.packet_count;
        EXPECT_EQ(count, p.last + 1);
        std::string packet(b.data, static_cast<size_t>(g.length));
        // The field now holds the length of the whole packet, as in 126 + 8 * 3 = 150, and the
        // flag is that of the last fragment.
        EXPECT_EQ(packet.substr(102, 5), p.length_field);
        EXPECT_EQ(packet[20], p.flag);
        EXPECT_EQ(packet.substr(123, 3), fragments[p.last].substr(123, 3)) << "not recomputed";
        EXPECT_EQ(packet.substr(126), p.body);
        EXPECT_EQ(b.data[g.length], '\0');
    }
}

TEST(PacketGatherer, WholeMessageEndsOnlyAtLast) {
    Buffer b;
    PacketGatherer g = StartPacket(kFlagLast, false, false, 0);
    // Flag 2 ends a group but lacks the last bit, so this gatherer goes on. With both switches
    // false it also accepts 7 as its first number.
    EXPECT_EQ(Feed(g, Fragment("000007", '2', "00001", "x"), b), GatherStatus::NeedMore);
    EXPECT_EQ(Feed(g, Fragment("000008", '3', "00001", "y"), b), GatherStatus::Packet);
    EXPECT_EQ(std::string(b.data + 126, 2), "xy");
}

TEST(PacketGatherer, RefusedFragments) {
    std::string good = Fragment("000000", '1', "00003", "abc");
    std::string wrong_sum = good;
    // Only the last digit changes, with 9 turning to 0, so the field stays a readable number and
    // the checksum comparison is what fails.
    wrong_sum[125] = wrong_sum[125] == '9' ? '0' : static_cast<char>(wrong_sum[125] + 1);
    struct Case {
        const char *name;
        std::string fragment;
        int delivered;  // -1: the whole fragment
        GatherStatus expected;
        int32_t count_after;
    } cases[] = {
        {"shorter than a header", good, 125, GatherStatus::BadBodyLen, 0},
        {"BodyLen negative", Fragment("000000", '1', "-0001", ""), -1, GatherStatus::BadBodyLen, 0},
        {"BodyLen beyond the data", Fragment("000000", '1', "00004", "abc"), -1,
         GatherStatus::BadBodyLen, 0},
        {"BodyLen above 32546", Fragment("000000", '1', "32547", std::string(32547, 'z')), -1,
         GatherStatus::BadBodyLen, 0},
        {"checksum off by one", wrong_sum, -1, GatherStatus::BadChecksum, 0},
        {"out of sequence", Fragment("000001", '1', "00003", "abc"), -1,
         GatherStatus::OutOfSequence, 0},
    };
    // Each refusal leaves the count at 0 and allocates nothing, so the checks come before any
    // write to the buffer. The fragments with odd lengths or numbers carry a matching checksum, so
    // it cannot be the cause of their refusal.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b;
        PacketGatherer g = StartPacket(3, true, true, 0);
        int delivered = c.delivered < 0 ? static_cast<int>(c.fragment.size()) : c.delivered;
        EXPECT_EQ(FeedFragment(g, c.fragment.data(), delivered, b.Packet()), c.expected);
        EXPECT_EQ(g.packet_count, c.count_after);
        EXPECT_EQ(b.data, nullptr) << "nothing written";
    }
    // The largest body a get can deliver is taken.
    Buffer b;
    PacketGatherer g = StartPacket(3, true, true, 0);
    EXPECT_EQ(Feed(g, Fragment("000000", '1', "32546", std::string(32546, 'z')), b),
              GatherStatus::Packet);
    // 126 + 32546 = 32672, one header and the largest body.
    EXPECT_EQ(b.size, 32672);
}

TEST(PacketGatherer, BufferThatCannotGrowIsKept) {
    Buffer b;
    PacketGatherer g = StartPacket(3, false, true, 0);
    ASSERT_EQ(Feed(g, Fragment("000000", '0', "30000", std::string(30000, 'p')), b),
              GatherStatus::NeedMore);
    char *before = b.data;
    // The first fragment needs 30126 bytes but the buffer already has 32672. Another 5000 bring
    // the need to 35126, so this one has to grow it.
    std::string second = Fragment("000001", '1', "05000", std::string(5000, 'q'));
    EXPECT_EQ(FeedFragment(g, second.data(), static_cast<int>(second.size()), b.Packet(NoGrow)),
              GatherStatus::NoRoom);
    EXPECT_EQ(g.packet_count, 2) << "counted: it passed both checks";
    EXPECT_EQ(b.data, before);
    EXPECT_EQ(b.size, 32672);
}

TEST(PacketGatherer, APacketBeyondItsMaximumFailsAtTheFragmentThatCrossesIt) {
    Buffer b;
    PacketGatherer g = StartPacket(3, false, true, 0);
    // The limit counts the header too: two bodies of 1000 reach 2126 exactly, and a single byte
    // more is refused with the length left as it was.
    g.max_length = 126 + 2 * 1000;
    const std::string body(1000, 'm');
    ASSERT_EQ(Feed(g, Fragment("000000", '0', "01000", body), b), GatherStatus::NeedMore);
    ASSERT_EQ(Feed(g, Fragment("000001", '0', "01000", body), b), GatherStatus::NeedMore)
        << "exactly the maximum";
    EXPECT_EQ(Feed(g, Fragment("000002", '1', "00001", "x"), b), GatherStatus::TooLong);
    EXPECT_EQ(g.packet_count, 3) << "counted: it passed both checks";
    EXPECT_EQ(g.length, 126 + 2000);
    EXPECT_LE(b.size, g.max_length) << "the buffer never outgrows the packet's maximum";
}

// Each growth at least doubles the buffer, so that a packet of n fragments
// is copied a bounded number of times over, whatever n.
TEST(PacketGatherer, TheBufferGrowsGeometrically) {
    // The callback is a plain function pointer, which a lambda converts to only without captures,
    // so the counter is static and is reset for repeated runs.
    static int grows;
    grows = 0;
    auto counted = [](char **data, int32_t *size, int32_t needed) {
        ++grows;
        EXPECT_GE(needed, 2 * *size);
        return Grow(data, size, needed);
    };
    Buffer b;
    PacketGatherer g = StartPacket(kFlagLast, false, false, 0);
    const std::string more = Fragment("000000", '0', "32546", std::string(32546, 'g'));
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ(FeedFragment(g, more.data(), static_cast<int>(more.size()), b.Packet(counted)),
                  GatherStatus::NeedMore);
    // The same fragment 0 can be fed 200 times because this gatherer does not check the sequence.
    // The total is 6509326 bytes: seven doublings of 32672 give 4182016, too few, and the eighth
    // gives 8364032, so with the first allocation there are nine growths.
    EXPECT_EQ(g.length, 126 + 200 * 32546);
    EXPECT_LE(grows, 9) << "32672 bytes doubled eight times hold 200 bodies";
}

}  // namespace
}  // namespace vrsqwire
