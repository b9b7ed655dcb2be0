/*
 * Gathers reported event lines in one mutex-guarded list until a caller takes them. Collection
 * must start before the calls whose events are wanted.
 */
#include "broker_events.h"

#include <mutex>

#include "dqmxapi_testing_hooks.h"

namespace chaos {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

void Collect(void *, const char *event) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.emplace_back(event);
}

}  // namespace

void StartBrokerEvents() {
    dqmx_testing_broker_events(Collect, nullptr);
}

std::vector<std::string> TakeBrokerEvents() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    // Swapping empties the shared list under the lock.
    out.swap(g_lines);
    return out;
}

}  // namespace chaos
