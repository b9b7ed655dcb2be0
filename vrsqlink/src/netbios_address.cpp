#include "netbios_address.h"

#include <cstring>
#include <mutex>

#include "adapter_address.h"

namespace vrsq {

namespace {

// One walk at a time in the process. A reset cancels the commands the
// process has outstanding on the adapter, so another thread's status query
// would fail (and its request carry the stand-in address); under Wine two
// overlapping walks deadlock inside the service.
std::mutex netbios_walk;

}  // namespace

char *AdapterAddressFromNetbios(const NetbiosFunction &netbios, char *out) {
    memcpy(out, kNoAdapterAddress, sizeof kNoAdapterAddress);
    std::unique_lock<std::mutex> one_walk(netbios_walk, std::defer_lock);
    try {
        one_walk.lock();
    } catch (...) {
        return out;  // no walk without the lock: the stand-in address
    }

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
