// What the six operations and the backends tell the test hooks: each call is
// counted (for scripted failures) and, while the log is on, logged; the
// broker backend reports its events while a test listens.
#ifndef DQMXAPI_TESTING_H_INTERNAL
#define DQMXAPI_TESTING_H_INTERNAL

#include <cstdint>
#include <string>
#include <vector>

#include "dqmxapi_testing_hooks.h"

namespace dqmx {

// One call as the log keeps it (the fields of dqmx_testing_call).
struct LoggedCall {
    int32_t op = 0;
    std::string address;
    int32_t port = 0;
    std::string user, password;
    int32_t conn = -1;
    int32_t object = -1;
    int32_t options = 0;
    std::string queue;
    std::vector<uint8_t> record;
    std::vector<uint8_t> opts;
    std::vector<uint8_t> msg_desc_out;
    int32_t length = 0;
    std::vector<uint8_t> data;
    int32_t data_length = 0;
    int32_t completion = 0;
    int32_t reason = 0;
};

// Counts a call of `op`; true when this call is scripted to fail, with the
// scripted reason in *reason.
bool ScriptedFailure(int32_t op, int32_t *reason);

bool CallLogging();

void LogCall(LoggedCall &&call);

// True while a test listens to the broker backend's events.
bool BrokerEventsOn();
void BrokerEvent(const std::string &line);

void CountRedelivery();

}  // namespace dqmx

#endif  // DQMXAPI_TESTING_H_INTERNAL
