// What the six operations tell the test hooks: each call is counted (for
// scripted failures) and, while the log is on, logged.
#ifndef DQMXAPI_CALL_LOG_H
#define DQMXAPI_CALL_LOG_H

#include <cstdint>

#include "dqmxapi_testing.h"

namespace dqmx {

// Counts a call of `op`; true when this call is scripted to fail, with the
// scripted reason in *reason.
bool ScriptedFailure(dqmx_testing::Op op, int32_t *reason);

bool CallLogging();

void LogCall(dqmx_testing::Call &&call);

}  // namespace dqmx

#endif  // DQMXAPI_CALL_LOG_H
