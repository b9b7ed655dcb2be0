// The C entry points of the simulated platform, over the simulator core.
#include "vrsqsim.h"

#include <cstdio>
#include <new>
#include <string>

#include "simulator.h"

static_assert(sizeof VRSQSIM_DEMO_USER == sizeof simulator::kDefaultDemoUser,
              "the C header names the simulator's demo user");
static_assert(sizeof VRSQSIM_DEMO_PASSWORD == sizeof simulator::kDefaultDemoPassword,
              "the C header names the simulator's demo password");

struct vrsqsim {
    simulator::Simulator *sim;
};

namespace {

void SetError(char *error, size_t error_size, const std::string &why) {
    if (error != nullptr && error_size > 0)
        snprintf(error, error_size, "%s", why.c_str());
}

}  // namespace

static_assert(simulator::kMaxDefaultWorkers == 8 && simulator::kMaxWorkers == 64,
              "the C header names the simulator's worker counts");

vrsqsim *vrsqsim_start(const char *address, int port, const char *request_queue,
                       const char *users_file, char *error, size_t error_size) {
    return vrsqsim_start_with_workers(address, port, request_queue, users_file, 0, error,
                                      error_size);
}

vrsqsim *vrsqsim_start_with_workers(const char *address, int port, const char *request_queue,
                                    const char *users_file, int workers, char *error,
                                    size_t error_size) {
    if (address == nullptr || request_queue == nullptr) {
        SetError(error, error_size, "no queue manager address or request queue");
        return nullptr;
    }
    try {
        simulator::SimConfig config;
        config.address = address;
        config.port = port;
        config.request_queue = request_queue;
        if (users_file != nullptr)
            config.users_file = users_file;
        config.workers = workers;
        std::string why;
        simulator::Simulator *sim = simulator::StartSimulator(config, &why);
        if (sim == nullptr) {
            SetError(error, error_size, why);
            return nullptr;
        }
        vrsqsim *out = new (std::nothrow) vrsqsim{sim};
        if (out == nullptr) {
            simulator::StopSimulator(sim);
            SetError(error, error_size, "out of memory");
        }
        return out;
    } catch (const std::exception &e) {
        SetError(error, error_size, e.what());
        return nullptr;
    }
}

void vrsqsim_stop(vrsqsim *sim) {
    if (sim == nullptr)
        return;
    simulator::StopSimulator(sim->sim);
    delete sim;
}

long vrsqsim_requests_served(const vrsqsim *sim) {
    return sim == nullptr ? 0 : simulator::RequestsServed(sim->sim);
}
