#include "serve.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

namespace vrsqcli {
namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

}  // namespace

int RunServe(const platform_sim::SimConfig &config) {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    fprintf(stderr, "vrsqcli serve: serving %s on %s:%d until stopped\n",
            config.request_queue.c_str(), config.address.c_str(), config.port);
    std::string error;
    int rc = platform_sim::RunPlatformSim(config, g_stop, &error);
    if (rc != 0)
        fprintf(stderr, "vrsqcli serve: %s\n", error.c_str());
    return rc;
}

}  // namespace vrsqcli
