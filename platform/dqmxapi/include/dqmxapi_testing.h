// Test hooks of the embedded queue manager: a log of every call with its
// arguments, and scripted failures. Tests of the libraries that sit on
// dqmxapi use these to see what went to the middleware and to reach every
// failure path while the real queue manager does the work.
#ifndef DQMXAPI_TESTING_H
#define DQMXAPI_TESTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "dqmxapi.h"

namespace dqmx_testing {

enum class Op { Connx, Open, Put, Put2, Get, Disconn };

const char *OpName(Op op);

// One logged call: the arguments as the caller passed them (records and
// message bytes copied on entry) and the results the call reported.
struct Call {
    Op op;
    std::string address;              // Connx
    int32_t port = 0;                 // Connx
    std::string user, password;       // Connx
    int32_t conn = -1;                // Open, Put, Put2, Get: the handle passed; Disconn: *conn on entry;
                                      // Connx: the handle returned
    int32_t object = -1;              // Put, Put2, Get: the handle passed; Open: the handle returned
    int32_t options = 0;              // Open, Disconn
    std::string queue;                // Open: from the ObjDesc; Put, Put2, Get: the object's queue
    std::vector<uint8_t> record;      // Open: ObjDesc; Put, Put2, Get: MsgDesc (on entry)
    std::vector<uint8_t> opts;        // Put, Put2: PutMsgOpts; Get: GetMsgOpts (on entry)
    std::vector<uint8_t> msg_desc_out;  // Put, Put2, Get: MsgDesc as the call left it
    int32_t length = 0;               // Put, Put2: message length; Get: buffer size
    std::vector<uint8_t> data;        // Put, Put2: the message; Get: the message delivered
    int32_t completion = 0;
    int32_t reason = 0;
};

// The calls since the last Reset, in order.
std::vector<Call> Calls();
// Only the calls of one operation.
std::vector<Call> Calls(Op op);

// Makes the nth call (counting from 1 since the last Reset) of `op` fail with
// completion DQMX_CC_FAILED and `reason` (0 included) without doing anything
// else. Several failures may be scripted at once.
void FailCall(Op op, int nth, int32_t reason);

// Clears the call log and the scripted failures.
void Reset();

// Drops every embedded queue manager with its queues, messages and
// connections, as if the process started anew. Handles given out before
// become unknown.
void ResetQueueManagers();

// Number of messages waiting on a queue of the queue manager at address and
// port (0 when either does not exist).
int QueueDepth(const std::string &address, int32_t port, const std::string &queue);

}  // namespace dqmx_testing

#endif  // DQMXAPI_TESTING_H
