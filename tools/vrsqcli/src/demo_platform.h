// What the demo runs before its session: the simulated platform serving the
// request queue, on the embedded queue manager (which the stand-in
// middleware brings up at the address on first connect).
#ifndef VRSQCLI_DEMO_PLATFORM_H
#define VRSQCLI_DEMO_PLATFORM_H

#include <memory>
#include <string>
#include <vector>

#include "demo_session.h"

namespace vrsqcli {

// The running platform; destroying it stops it.
class DemoPlatform {
  public:
    virtual ~DemoPlatform() = default;
    // Replay: the requests that matched no recorded one.
    virtual long Unmatched() const = 0;
};

// Starts the simulated platform on `endpoints`' request queue, serving its
// demo user; with `replay` trace files, answering as they recorded. Null,
// with the reason in `error`, when it cannot start.
std::unique_ptr<DemoPlatform> StartDemoPlatform(const DemoEndpoints &endpoints, std::string *error,
                                                const std::vector<std::string> &replay = {});

// The fragments the client put and got, as the embedded queue manager's
// call log saw them (the log is turned on while the tap lives).
std::unique_ptr<WireTap> EmbeddedWireTap(const DemoEndpoints &endpoints);

}  // namespace vrsqcli

#endif  // VRSQCLI_DEMO_PLATFORM_H
