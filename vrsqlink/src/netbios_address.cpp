#include "netbios_address.h"

#include <cstring>

#include "adapter_address.h"

namespace vrsq {

char *AdapterAddressFromNetbios(const NetbiosFunction &netbios, char *out) {
    memcpy(out, kNoAdapterAddress, sizeof kNoAdapterAddress);

    unsigned char adapters[256] = {0};  // a count, then the adapter numbers
    NetbiosCommand enumerate;
    enumerate.command = kNcbEnum;
    enumerate.buffer = adapters;
    enumerate.length = sizeof adapters;
    if (netbios(enumerate) != 0 || adapters[0] == 0)
        return out;

    NetbiosCommand reset;
    reset.command = kNcbReset;
    reset.adapter = adapters[1];
    netbios(reset);

    unsigned char status[60] = {0};  // starts with the adapter's address
    NetbiosCommand astat;
    astat.command = kNcbAstat;
    astat.adapter = adapters[1];
    astat.call_name[0] = '*';
    astat.buffer = status;
    astat.length = sizeof status;
    if (netbios(astat) != 0)
        return out;

    FormatAdapterAddress(status, out);
    return out;
}

}  // namespace vrsq
