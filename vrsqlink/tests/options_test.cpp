/*
 * Checks how a ConnectionHandle stores and returns its options by numeric code, mostly on a fresh
 * handle per test. A set takes a code, an area and a length; a get takes the length by pointer and
 * may change it. Four kinds of value pass through the same two calls: 4-byte integers, the current
 * server's 173-byte entry, the table of 16 such entries, and two texts. Each kind has length rules
 * of its own, and the tests pin these at their borders. One integer option belongs to the process,
 * so a test that changes it must put it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "connection_handle.h"
#include "vrsqlink.h"

namespace vrsq {
namespace {

// The odd start value shows up in the caller's comparison if the get reports success but writes
// nothing. EXPECT is used, so a failed get is recorded and the value is still returned.
int GetInt(ConnectionHandle &h, int code, int *length_out = nullptr) {
    int32_t value = -12345;
    int length = 4;
    EXPECT_EQ(h.GetOption(code, &value, &length), 0) << "code " << code;
    if (length_out)
        *length_out = length;
    return value;
}

std::vector<unsigned char> Entry(unsigned char fill) {
    return std::vector<unsigned char>(VRSQLINK_SERVER_ENTRY_SIZE, fill);
}

TEST(ConnectionHandle, Defaults) {
    ConnectionHandle h;
    struct {
        int code;
        int want;
    } cases[] = {{1, 120}, {2, 0}, {3, 3}, {4, 0}, {5, 0}, {6, 0}, {8, 2}, {9, 1}, {10, 1}};
    for (auto c : cases) {
        int length = 0;
        EXPECT_EQ(GetInt(h, c.code, &length), c.want) << "code " << c.code;
        EXPECT_EQ(length, 4) << "code " << c.code;
    }
    EXPECT_EQ(h.RecvBuffer, nullptr);
    EXPECT_EQ(h.RecvBufferSize, 0);
    EXPECT_EQ(h.PacketCount, 0);
    EXPECT_EQ(h.CurrentServer, 0);
    EXPECT_EQ(h.RequestConn, -1);
    EXPECT_EQ(h.RequestQueue, -1);
    EXPECT_EQ(h.AnswerConn, -1);
    EXPECT_EQ(h.AnswerQueue, -1);

    // The fill of 0xAA means the zeros compared below must have been written by the get.
    std::vector<unsigned char> table(5000, 0xAA);
    int length = 5000;
    EXPECT_EQ(h.GetOption(0, table.data(), &length), 0);
    EXPECT_EQ(length, 2768);
    EXPECT_EQ(std::vector<unsigned char>(table.begin(), table.begin() + 2768),
              std::vector<unsigned char>(2768, 0));
}

TEST(ConnectionHandle, IntegerOptionsStoreAndReadBack) {
    ConnectionHandle h;
    // Code 10 is left out because handles share it. Each value holds its code, so code 3 stores
    // 1003 and a mix-up between codes shows.
    for (int code : {1, 2, 3, 4, 5, 6, 8, 9}) {
        int32_t value = 1000 + code;
        ASSERT_EQ(h.SetOption(code, &value, 4), 0);
        EXPECT_EQ(GetInt(h, code), 1000 + code);
    }
    // Timeout was set first, so finding 1001 here also proves that the later codes did not write
    // over it.
    EXPECT_EQ(h.Timeout, 1001);
    EXPECT_EQ(h.PutMode, 1009);
}

TEST(ConnectionHandle, ProcessOptionIsSharedByHandles) {
    ConnectionHandle a, b;
    int32_t value = 77;
    ASSERT_EQ(a.SetOption(10, &value, 4), 0);
    EXPECT_EQ(GetInt(b, 10), 77);
    // Puts back 1, the value the Defaults test expects; the option outlives both handles and would
    // otherwise reach tests run later in the process.
    value = 1;
    b.SetOption(10, &value, 4);
}

TEST(ConnectionHandle, LengthBelowFourIsRefusedForEveryCode) {
    ConnectionHandle h;
    // The range takes in codes with an option and codes without one, such as -2 and 15. All give
    // 1, so the length is judged before the code.
    for (int code = -2; code <= 15; ++code) {
        char area[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        int length = 3;
        EXPECT_EQ(h.SetOption(code, area, 3), 1) << code;
        EXPECT_EQ(h.GetOption(code, area, &length), 1) << code;
        EXPECT_EQ(length, 3) << code;
        EXPECT_EQ(area[0], 1) << code;
    }
    EXPECT_EQ(h.Timeout, 120);
}

TEST(ConnectionHandle, CodesWithoutOptionDoNothing) {
    ConnectionHandle h;
    // With a sufficient length an unknown code counts as success, and neither the area nor the
    // length is touched. A caller can't learn from the result that the code means nothing.
    for (int code : {11, 14, 15, 1000, -1, -1000}) {
        char area[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        int length = 8;
        EXPECT_EQ(h.SetOption(code, area, 8), 0) << code;
        EXPECT_EQ(h.GetOption(code, area, &length), 0) << code;
        EXPECT_EQ(length, 8) << code;
        EXPECT_EQ(area[0], 1) << code;
    }
}

TEST(ConnectionHandle, NegativeGetLengthIsRefused) {
    ConnectionHandle h;
    char area[8] = {0};
    int length = -1;
    EXPECT_EQ(h.GetOption(0, area, &length), 1);
    EXPECT_EQ(h.GetOption(7, area, &length), 1);
    EXPECT_EQ(length, -1);
}

TEST(ConnectionHandle, CurrentServerEntryLengthRules) {
    ConnectionHandle h;
    // A fill that is not zero tells a copied entry from an area that was cleared.
    auto entry = Entry(0x5A);
    ASSERT_EQ(h.SetOption(7, entry.data(), 173), 0);

    struct {
        int length;
        // Only the exact entry size is accepted. 4 passes the general minimum and is still
        // refused, and a refused get clears the area over the length given.
        int result;
    } cases[] = {{172, 1}, {174, 1}, {4, 1}, {173, 0}};
    for (auto c : cases) {
        // The area is longer than the largest length tried, so the byte just behind it can be
        // checked: for 174 that is index 174, which must still be 0xEE.
        std::vector<unsigned char> area(200, 0xEE);
        int length = c.length;
        EXPECT_EQ(h.GetOption(7, area.data(), &length), c.result) << c.length;
        EXPECT_EQ(length, c.length) << c.length;
        unsigned char want = c.result == 0 ? 0x5A : 0;
        for (int i = 0; i < c.length; ++i)
            ASSERT_EQ(area[i], want) << c.length << " at " << i;
        EXPECT_EQ(area[c.length], 0xEE) << "nothing past the length";
    }

    // A shorter area is refused and changes nothing.
    auto other = Entry(0x11);
    EXPECT_EQ(h.SetOption(7, other.data(), 172), 1);
    EXPECT_EQ(memcmp(&h.Servers[0], entry.data(), 173), 0);
}

TEST(ConnectionHandle, CurrentServerSelectsTheSlot) {
    ConnectionHandle h;
    // Code 7 has no slot argument; the handle's CurrentServer picks the entry, here index 3, and
    // slot 0 must stay empty.
    h.CurrentServer = 3;
    auto entry = Entry(0x33);
    ASSERT_EQ(h.SetOption(7, entry.data(), 173), 0);
    EXPECT_EQ(memcmp(&h.Servers[3], entry.data(), 173), 0);
    EXPECT_EQ(h.Servers[0].ServerName[0], 0);
}

TEST(ConnectionHandle, ServerTableLengthRules) {
    ConnectionHandle h;
    std::vector<unsigned char> table(2768);
    // Values run from 1 to 251, so no table byte can pass for a cleared one. Slots differ too:
    // slot 0 starts with 1, slot 1 with 173 % 251 + 1 = 174.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<unsigned char>(i % 251 + 1);
    ASSERT_EQ(h.SetOption(0, table.data(), 2768), 0);

    // Get: 173 or less is refused, the area zeroed over its length.
    std::vector<unsigned char> area(300, 0xEE);
    int length = 173;
    EXPECT_EQ(h.GetOption(0, area.data(), &length), 1);
    EXPECT_EQ(length, 173);
    EXPECT_EQ(std::vector<unsigned char>(area.begin(), area.begin() + 173),
              std::vector<unsigned char>(173, 0));
    EXPECT_EQ(area[173], 0xEE);

    // One byte more than an entry is the shortest get accepted: it returns slot 0 and the first
    // byte of slot 1.
    length = 174;
    EXPECT_EQ(h.GetOption(0, area.data(), &length), 0);
    EXPECT_EQ(length, 174);
    EXPECT_EQ(memcmp(area.data(), table.data(), 174), 0);

    std::vector<unsigned char> big(5000, 0xEE);
    length = 5000;
    EXPECT_EQ(h.GetOption(0, big.data(), &length), 0);
    EXPECT_EQ(length, 2768);
    EXPECT_EQ(memcmp(big.data(), table.data(), 2768), 0);
    EXPECT_EQ(big[2768], 0) << "the rest of the area is cleared";

    // Set with 173 bytes: slot 0 takes them, slots 1 to 15 are cleared.
    auto entry = Entry(0x42);
    ASSERT_EQ(h.SetOption(0, entry.data(), 173), 0);
    EXPECT_EQ(memcmp(&h.Servers[0], entry.data(), 173), 0);
    // 2768 - 173 = 2595 bytes, which is 15 entries. They held the pattern set above, so zeros here
    // prove the clearing.
    std::vector<unsigned char> rest(2768 - 173, 0);
    EXPECT_EQ(memcmp(&h.Servers[1], rest.data(), rest.size()), 0);
}

TEST(ConnectionHandle, UserAndPasswordTexts) {
    ConnectionHandle h;
    ASSERT_EQ(h.SetOption(12, const_cast<char *>("ABCDEFGHIJ"), 11), 0);

    char area[8];
    memset(area, '#', sizeof area);
    int length = 4;
    EXPECT_EQ(h.GetOption(12, area, &length), 0);
    EXPECT_EQ(std::string(area, 5), "ABCD#") << "cut, not terminated";
    // The length returned is that of the whole text, not the 4 bytes copied, so a caller can tell
    // that the text was cut.
    EXPECT_EQ(length, 10);

    char wide[16];
    memset(wide, '#', sizeof wide);
    // Ten characters and four NULs fill the 14 bytes; the 15th must keep its '#'.
    length = 14;
    EXPECT_EQ(h.GetOption(12, wide, &length), 0);
    EXPECT_EQ(std::string(wide, 15), std::string("ABCDEFGHIJ\0\0\0\0#", 15)) << "NUL-padded";

    // At most 32 characters are kept; the field stays terminated.
    std::string long_text(40, 'p');
    ASSERT_EQ(h.SetOption(13, &long_text[0], 41), 0);
    EXPECT_EQ(std::string(h.Password), std::string(32, 'p'));

    // The caller's area is read no further than its length: 5 bytes, no NUL.
    char unterminated[5] = {'u', 's', 'e', 'r', 'x'};
    ASSERT_EQ(h.SetOption(12, unterminated, 5), 0);
    EXPECT_STREQ(h.User, "userx");
}

TEST(CApi, NullArgumentsAreRefused) {
    ConnectionHandle h;
    int32_t value = 5;
    int length = 4;
    EXPECT_EQ(VRSQLink_SetOption(nullptr, 1, &value, 4), -1);
    EXPECT_EQ(VRSQLink_SetOption(&h, 1, nullptr, 4), -1);
    EXPECT_EQ(VRSQLink_GetOption(nullptr, 1, &value, &length), -1);
    EXPECT_EQ(VRSQLink_GetOption(&h, 1, nullptr, &length), -1);
    EXPECT_EQ(VRSQLink_GetOption(&h, 1, &value, nullptr), -1);
    // The same arguments without a null succeed, so each -1 above is due to the null alone.
    // Refused lengths give 1 instead.
    EXPECT_EQ(VRSQLink_SetOption(&h, 1, &value, 4), 0);
    EXPECT_EQ(h.Timeout, 5);
}

}  // namespace
}  // namespace vrsq
