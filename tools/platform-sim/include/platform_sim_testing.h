// For tests that have the simulated platform serve in a thread of their own
// process (GoogleTest programs only).
#ifndef PLATFORM_SIM_TESTING_H
#define PLATFORM_SIM_TESTING_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform_sim.h"

namespace platform_sim {

// Starts the simulator with the demo user alone, serving `request_queue` on
// the queue manager at `address` and `port`, into `*sim` (a simulator it
// held before is stopped first). A failure carries
// the reason it could not start; use it as ASSERT_TRUE(StartServing(...)).
inline ::testing::AssertionResult StartServing(PlatformSimHandle *sim, const std::string &address,
                                               int32_t port, const std::string &request_queue) {
    SimConfig config;
    config.address = address;
    config.port = port;
    config.request_queue = request_queue;
    std::string error;
    sim->reset();
    *sim = StartPlatformSimHandle(config, &error);
    if (*sim == nullptr)
        return ::testing::AssertionFailure() << "the simulated platform did not start: " << error;
    return ::testing::AssertionSuccess();
}

}  // namespace platform_sim

#endif  // PLATFORM_SIM_TESTING_H
