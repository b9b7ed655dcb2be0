// The machine address on Windows: the NetBIOS service (netapi32.dll).
// nb30.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <nb30.h>
// clang-format on

#include <cstring>

#include "adapter_address.h"
#include "netbios_address.h"

namespace vrsq {

namespace {

unsigned char CallNetbios(NetbiosCommand &c) {
    NCB ncb;
    memset(&ncb, 0, sizeof ncb);
    ncb.ncb_command = c.command;
    ncb.ncb_lana_num = c.adapter;
    memcpy(ncb.ncb_callname, c.call_name, sizeof ncb.ncb_callname);
    ncb.ncb_buffer = c.buffer;
    ncb.ncb_length = c.length;
    return Netbios(&ncb);
}

}  // namespace

char *GetAdapterAddress(char *out) {
    return AdapterAddressFromNetbios(CallNetbios, out);
}

}  // namespace vrsq
