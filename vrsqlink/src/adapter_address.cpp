/*
 * Turns the system's interface list into the 12 hex digits that the request headers carry.
 * GetAdapterAddress owns the list from fetch to release, AdapterAddressFrom only walks it, and
 * nothing is kept between calls.
 */
#include "adapter_address.h"

#ifndef _WIN32
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#endif

#include <cstdio>
#include <cstring>

namespace vrsq {

void FormatAdapterAddress(const unsigned char b[6], char *out) {
    // 13 is the 12 digits plus the NUL: bytes 00 1A 2B 3C 4D 5E give "001A2B3C4D5E".
    snprintf(out, 13, "%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
}

// The interface list is POSIX's; on Windows the address comes from NetBIOS
// (adapter_address_win32.cpp).
#ifndef _WIN32
char *AdapterAddressFrom(const struct ifaddrs *list, char *out) {
    // The fallback is written first, NUL included, so a walk that finds no usable interface has
    // nothing left to do.
    memcpy(out, kNoAdapterAddress, sizeof kNoAdapterAddress);
    static const unsigned char zero[6] = {0};
    for (const struct ifaddrs *i = list; i != nullptr; i = i->ifa_next) {
        // An entry may come without an address, hence the null test before the family is read.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET)
            continue;
        if (i->ifa_flags & IFF_LOOPBACK)
            continue;
        const struct sockaddr_ll *link = reinterpret_cast<const struct sockaddr_ll *>(i->ifa_addr);
        if (link->sll_halen != 6 || memcmp(link->sll_addr, zero, 6) == 0)
            continue;
        FormatAdapterAddress(link->sll_addr, out);
        break;
    }
    return out;
}

char *GetAdapterAddress(char *out) {
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        memcpy(out, kNoAdapterAddress, sizeof kNoAdapterAddress);
        return out;
    }
    AdapterAddressFrom(list, out);
    freeifaddrs(list);
    return out;
}
#endif

}  // namespace vrsq
