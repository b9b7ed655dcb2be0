// The first network adapter's address through the NetBIOS service: the walk
// NCBENUM, NCBRESET, NCBASTAT over any function that carries out a command.
#ifndef VRSQLINK_NETBIOS_ADDRESS_H
#define VRSQLINK_NETBIOS_ADDRESS_H

#include <functional>

namespace vrsq {

constexpr unsigned char kNcbEnum = 0x37;
constexpr unsigned char kNcbReset = 0x32;
constexpr unsigned char kNcbAstat = 0x33;

// The fields of a network control block that the walk sets; everything else
// in the block is zero. `buffer` holds `length` bytes.
struct NetbiosCommand {
    unsigned char command = 0;
    unsigned char adapter = 0;  // ncb_lana_num
    char call_name[16] = {0};   // ncb_callname
    unsigned char *buffer = nullptr;
    unsigned short length = 0;
};

// Carries out one command; 0 on success (the service's NRC_GOODRET).
using NetbiosFunction = std::function<unsigned char(NetbiosCommand &)>;

// "123456789012" into `out` (at least 13 bytes), then: NCBENUM into a 256-byte
// area, NCBRESET of the first adapter listed, NCBASTAT of it with call name
// "*" into a 60-byte area, and the status area's first six bytes formatted
// into `out`. A failed enumeration, an empty list or a failed status call
// leaves the stand-in. Returns `out`. The walk holds a lock of the process:
// walks from several threads run one after another, never interleaved.
char *AdapterAddressFromNetbios(const NetbiosFunction &netbios, char *out);

}  // namespace vrsq

#endif  // VRSQLINK_NETBIOS_ADDRESS_H
