// The C entry points of the simulated platform, over platform_sim.
#include "vrsqsim.h"

#include <cstdio>
#include <new>
#include <string>

#include "platform_sim.h"

static_assert(sizeof VRSQSIM_DEMO_USER == sizeof platform_sim::kDefaultDemoUser,
              "the C header names the simulator's demo user");
static_assert(sizeof VRSQSIM_DEMO_PASSWORD == sizeof platform_sim::kDefaultDemoPassword,
              "the C header names the simulator's demo password");

// The handle C callers hold. It owns the simulator from a successful vrsqsim_start until
// vrsqsim_stop.
struct vrsqsim {
    platform_sim::PlatformSim *sim;
};

namespace {

// A message longer than the buffer is cut to fit and still terminated; without a buffer it is
// dropped.
void SetError(char *error, size_t error_size, const std::string &why) {
    if (error != nullptr && error_size > 0)
        snprintf(error, error_size, "%s", why.c_str());
}

}  // namespace

vrsqsim *vrsqsim_start(const char *address, int port, const char *request_queue,
                       const char *users_file, char *error, size_t error_size) {
    // Checked first because a std::string must not be assigned from a null pointer.
    if (address == nullptr || request_queue == nullptr) {
        SetError(error, error_size, "no queue manager address or request queue");
        return nullptr;
    }
    // No exception may cross into C callers, so a standard one becomes an error text and a null
    // result.
    try {
        platform_sim::SimConfig config;
        config.address = address;
        config.port = port;
        config.request_queue = request_queue;
        if (users_file != nullptr)
            config.users_file = users_file;
        std::string why;
        platform_sim::PlatformSim *sim = platform_sim::StartPlatformSim(config, &why);
        if (sim == nullptr) {
            SetError(error, error_size, why);
            return nullptr;
        }
        // A throwing new would jump to the handler below, where sim is out of scope and could no
        // longer be stopped.
        vrsqsim *out = new (std::nothrow) vrsqsim{sim};
        if (out == nullptr) {
            platform_sim::StopPlatformSim(sim);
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
    // The simulator stops first, since its pointer lives in the handle deleted next.
    platform_sim::StopPlatformSim(sim->sim);
    delete sim;
}

long vrsqsim_requests_served(const vrsqsim *sim) {
    return sim == nullptr ? 0 : platform_sim::RequestsServed(sim->sim);
}
