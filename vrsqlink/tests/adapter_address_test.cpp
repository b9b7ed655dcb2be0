/*
 * Tests how an adapter address is turned into text and which adapter is chosen. The formatter gets
 * fixed bytes, GetAdapterAddress runs on the real machine, and outside Windows AdapterAddressFrom
 * gets hand-made interface lists, so the choice is tested without depending on real hardware.
 */
#include "adapter_address.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#endif

#include <cctype>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace vrsq {
namespace {

TEST(AdapterAddress, FormatsSixBytes) {
    const unsigned char bytes[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    char out[13];
    FormatAdapterAddress(bytes, out);
    EXPECT_STREQ(out, "001A2B3C4D5E");
}

TEST(AdapterAddress, ThisMachineGivesTwelveHexDigits) {
    char out[13];
    memset(out, '#', sizeof out);
    std::string address = GetAdapterAddress(out);
    ASSERT_EQ(address.size(), 12u);
    for (char c : address)
        EXPECT_TRUE(isdigit(c) || (c >= 'A' && c <= 'F')) << address;
}

// The interface list is POSIX's (Windows asks NetBIOS: netbios_address_test).
#ifndef _WIN32

// A hand-made interface list, linked in the order the entries are added.
struct FakeInterfaces {
    // The entries point into this container and at each other; push_back on a deque does not move
    // existing elements, as a growing vector would.
    std::deque<sockaddr_storage> addresses;  // a deque keeps addresses stable
    std::deque<ifaddrs> entries;

    void Add(unsigned flags, const sockaddr_storage &address) {
        addresses.push_back(address);
        entries.push_back(ifaddrs{});
        entries.back().ifa_flags = flags;
        entries.back().ifa_addr = reinterpret_cast<sockaddr *>(&addresses.back());
        if (entries.size() > 1)
            entries[entries.size() - 2].ifa_next = &entries.back();
    }
    void AddLink(unsigned flags, std::vector<unsigned char> mac) {
        sockaddr_storage s{};
        sockaddr_ll *l = reinterpret_cast<sockaddr_ll *>(&s);
        // The true length is recorded, so a 4-byte address can be told from a 6-byte one. sll_addr
        // holds 8 bytes, the most `mac` may have.
        l->sll_family = AF_PACKET;
        l->sll_halen = static_cast<unsigned char>(mac.size());
        memcpy(l->sll_addr, mac.data(), mac.size());
        Add(flags, s);
    }
    void AddInet() {
        sockaddr_storage s{};
        s.ss_family = AF_INET;
        Add(IFF_UP, s);
    }
    ifaddrs *List() { return entries.empty() ? nullptr : &entries.front(); }
};

TEST(AdapterAddress, FirstNonLoopbackWithNonZeroAddress) {
    FakeInterfaces f;
    // The loopback entry has a non-zero address, so its flag alone must rule it out. The next two
    // fail by family and by zero bytes, and the last shows that the first usable entry wins.
    f.AddLink(IFF_LOOPBACK | IFF_UP, {0x02, 0, 0, 0, 0, 1});
    f.AddInet();
    f.AddLink(IFF_UP, {0, 0, 0, 0, 0, 0});
    f.AddLink(IFF_UP, {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01});
    f.AddLink(IFF_UP, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
    char out[13];
    EXPECT_STREQ(AdapterAddressFrom(f.List(), out), "DEADBEEF0001");
}

TEST(AdapterAddress, NoAdapterGivesTheStandIn) {
    char out[13];
    EXPECT_STREQ(AdapterAddressFrom(nullptr, out), "123456789012");

    FakeInterfaces only_loopback;
    only_loopback.AddLink(IFF_LOOPBACK, {0, 0, 0, 0, 0, 0});
    only_loopback.AddLink(IFF_UP, {1, 2, 3, 4});  // not a 6-byte address
    EXPECT_STREQ(AdapterAddressFrom(only_loopback.List(), out), "123456789012");
}

#endif  // _WIN32

}  // namespace
}  // namespace vrsq
