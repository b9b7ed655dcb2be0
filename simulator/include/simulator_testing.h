// For tests that have the simulated platform serve in a thread of their own
// process (GoogleTest programs only).
#ifndef VRSQSIM_SIMULATOR_TESTING_H
#define VRSQSIM_SIMULATOR_TESTING_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simulator.h"

namespace simulator {

// Starts the simulator with the demo user alone, serving `request_queue` on
// the queue manager at `address` and `port` with `workers` workers (one
// unless a test asks for more, so that the platform's calls come in one
// order), into `*sim` (a simulator it held before is stopped first). A
// failure carries the reason it could not start; use it as
// ASSERT_TRUE(StartServing(...)).
inline ::testing::AssertionResult StartServing(SimulatorHandle *sim, const std::string &address,
                                               int32_t port, const std::string &request_queue,
                                               int workers = 1) {
    SimConfig config;
    config.address = address;
    config.port = port;
    config.request_queue = request_queue;
    config.workers = workers;
    std::string error;
    sim->reset();
    *sim = StartSimulatorHandle(config, &error);
    if (*sim == nullptr)
        return ::testing::AssertionFailure() << "the simulated platform did not start: " << error;
    return ::testing::AssertionSuccess();
}

}  // namespace simulator

#endif  // VRSQSIM_SIMULATOR_TESTING_H
