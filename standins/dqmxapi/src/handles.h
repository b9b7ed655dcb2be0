// Connection and object handles of every transport come from one counter of
// the process, so a stale handle can never name something new.
#ifndef DQMXAPI_HANDLES_H
#define DQMXAPI_HANDLES_H

#include <cstdint>

namespace dqmx {

// False once the counter has passed INT32_MAX.
bool NewHandle(int32_t *handle);

}  // namespace dqmx

#endif  // DQMXAPI_HANDLES_H
