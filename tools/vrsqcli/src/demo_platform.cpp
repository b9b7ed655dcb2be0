/*
 * Puts the simulator and the call log of the embedded queue manager behind the DemoPlatform and
 * WireTap interfaces. StartDemoPlatform copies the endpoints into the simulator's configuration
 * and wraps the running simulator; EmbeddedWireTap picks the client's fragments out of the logged
 * calls. The log belongs to the process and not to a tap, so two taps alive at once would clear
 * and switch off each other's log.
 */
#include "demo_platform.h"

#include <utility>

#include "dqmxapi_testing.h"
#include "simulator.h"

namespace vrsqcli {
namespace {

class SimulatedPlatform : public DemoPlatform {
  public:
    explicit SimulatedPlatform(simulator::SimulatorHandle sim) : sim_(std::move(sim)) {}
    long Unmatched() const override { return simulator::UnmatchedRequests(sim_.get()); }

  private:
    simulator::SimulatorHandle sim_;
};

class CallLogTap : public WireTap {
  public:
    explicit CallLogTap(const DemoEndpoints &endpoints) : endpoints_(endpoints) {
        dqmx_testing::SetCallLogging(true);
    }
    ~CallLogTap() override {
        dqmx_testing::Reset();
        dqmx_testing::SetCallLogging(false);
    }
    // Clears the log, so that Sent() and Got() give only the calls made since.
    void Start() override { dqmx_testing::Reset(); }
    std::vector<std::string> Sent() override { return Fragments(true); }
    std::vector<std::string> Got() override { return Fragments(false); }

  private:
    std::vector<std::string> Fragments(bool sent) {
        using dqmx_testing::Op;
        std::vector<std::string> out;
        for (const auto &c : dqmx_testing::Calls()) {
            if (c.completion != DQMX_CC_OK)
                continue;
            bool put = c.op == Op::Put || c.op == Op::Put2;
            // The queue counts as well as the operation: a put on the answer queue or a Get on the
            // request queue is the platform's side of the exchange and goes into neither list.
            if ((sent && put && c.queue == endpoints_.request_queue) ||
                (!sent && c.op == Op::Get && c.queue == endpoints_.answer_queue))
                out.emplace_back(c.data.begin(), c.data.end());
        }
        return out;
    }
    // A copy, so the tap does not depend on how long the caller's endpoints live.
    DemoEndpoints endpoints_;
};

}  // namespace

std::unique_ptr<DemoPlatform> StartDemoPlatform(const DemoEndpoints &endpoints, std::string *error,
                                                const std::vector<std::string> &replay) {
    simulator::SimConfig config;
    config.address = endpoints.address;
    config.port = endpoints.port;
    config.request_queue = endpoints.request_queue;
    config.replay.trace_files = replay;
    simulator::SimulatorHandle sim = simulator::StartSimulatorHandle(config, error);
    if (!sim)
        return nullptr;
    return std::unique_ptr<DemoPlatform>(new SimulatedPlatform(std::move(sim)));
}

std::unique_ptr<WireTap> EmbeddedWireTap(const DemoEndpoints &endpoints) {
    return std::unique_ptr<WireTap>(new CallLogTap(endpoints));
}

}  // namespace vrsqcli
