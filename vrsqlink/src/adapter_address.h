// The machine's first network adapter address, as the request headers carry it.
#ifndef VRSQLINK_ADAPTER_ADDRESS_H
#define VRSQLINK_ADAPTER_ADDRESS_H

struct ifaddrs;

namespace vrsq {

constexpr char kNoAdapterAddress[] = "123456789012";

// Six address bytes as 12 uppercase hex digits and a NUL.
void FormatAdapterAddress(const unsigned char bytes[6], char *out);

// This machine's first network adapter address, as AdapterAddressFrom
// gives it for the system's list of interfaces; "123456789012" when that
// list cannot be had. On Windows the NetBIOS service's, as
// AdapterAddressFromNetbios gives it (adapter_address_win32.cpp). `out`
// holds 13 bytes. Returns `out`.
char *GetAdapterAddress(char *out);

// The first interface of `list` that is not a loopback and has a non-zero
// 6-byte hardware address, formatted into `out`; "123456789012" when there
// is none. Returns `out`.
char *AdapterAddressFrom(const struct ifaddrs *list, char *out);

}  // namespace vrsq

#endif  // VRSQLINK_ADAPTER_ADDRESS_H
