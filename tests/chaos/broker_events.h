// The broker backend's events as the putters and getters collect them:
// the lines (event_line.h) that this process's calls produced.
#ifndef CHAOS_BROKER_EVENTS_H
#define CHAOS_BROKER_EVENTS_H

#include <string>
#include <vector>

namespace chaos {

// Starts collecting the events of this process's calls.
void StartBrokerEvents();
// The lines collected since the last call.
std::vector<std::string> TakeBrokerEvents();

}  // namespace chaos

#endif  // CHAOS_BROKER_EVENTS_H
