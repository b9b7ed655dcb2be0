// Test hooks of the embedded queue manager: a log of every call with its
// arguments, and scripted failures. Tests of the libraries that sit on
// dqmxapi use these to see what went to the middleware and to reach every
// failure path while the real queue manager does the work.
//
// Every function here is thread-safe and may be called while other threads
// use the six operations. This is the test-only library dqmxapi_testing,
// over the C hooks the shared library exports (dqmxapi_testing_hooks.h);
// neither is installed.
#ifndef DQMXAPI_TESTING_H
#define DQMXAPI_TESTING_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dqmxapi.h"
#include "dqmxapi_testing_hooks.h"

namespace dqmx_testing {

enum class Op { Connx, Open, Put, Put2, Get, Disconn };

// "DQMX_Connx", "DQMX_Open", ... : the operation's exported name.
const char *OpName(Op op);

// One logged call: the arguments as the caller passed them (records and
// message bytes copied on entry; a null pointer leaves its field empty) and
// the results the call reported.
struct Call {
    Op op;
    std::string address;         // Connx
    int32_t port = 0;            // Connx
    std::string user, password;  // Connx
    int32_t conn = -1;    // Open, Put, Put2, Get: the handle passed; Disconn: *conn on entry;
                          // Connx: the handle returned
    int32_t object = -1;  // Put, Put2, Get: the handle passed; Open: the handle returned
    int32_t options = 0;  // Open, Disconn
    std::string queue;    // Open: from the ObjDesc; Put, Put2, Get: the object's queue
    std::vector<uint8_t> record;        // Open: ObjDesc; Put, Put2, Get: MsgDesc (on entry)
    std::vector<uint8_t> opts;          // Put, Put2: PutMsgOpts; Get: GetMsgOpts (on entry)
    std::vector<uint8_t> msg_desc_out;  // Put, Put2, Get: MsgDesc as the call left it
    int32_t length = 0;                 // Put, Put2: message length; Get: buffer size
    std::vector<uint8_t> data;          // Put, Put2: the message; Get: the message delivered
    int32_t data_length = 0;            // Get: *data_length as the call left it
    int32_t completion = 0;  // as reported (DQMX_CC_FAILED when the out-pointers were null)
    int32_t reason = 0;
};

// The calls since the last Reset, in the order they returned (a get that
// waits is logged when its wait ends).
std::vector<Call> Calls();
// Only the calls of one operation.
std::vector<Call> Calls(Op op);

// Makes the nth call (counting from 1 since the last Reset) of `op` fail with
// completion DQMX_CC_FAILED and `reason` (0 included) without doing anything
// else: no argument is checked, no out-value but completion and reason is
// written, the queue manager is not touched. The call is still logged, with
// those results. Several failures may be scripted at once; calls are counted
// whether the log is on or off.
void FailCall(Op op, int nth, int32_t reason);

// Clears the call log, the call counts and the scripted failures. Leaves the
// logging switch as it is.
void Reset();

// Turns the call log on or off (the default). Off, calls are only counted
// (for scripted failures) and nothing is copied: an application or a server
// on the stand-in never grows by the messages it moved. A test that reads
// Calls() turns the log on first.
void SetCallLogging(bool on);

// Drops every embedded queue manager with its queues, messages and
// connections, as if the process started anew. Handles given out before
// become unknown (handles are never given out twice); gets waiting on them
// wake and fail with DQMX_RC_BAD_CONNECTION. The call log is not touched.
void ResetQueueManagers();

// Number of messages waiting on a queue of the queue manager at address and
// port (0 when either does not exist).
int QueueDepth(const std::string &address, int32_t port, const std::string &queue);

// A message as a queue holds it.
struct Message {
    std::array<uint8_t, DQMX_ID_LEN> msg_id{};
    std::array<uint8_t, DQMX_ID_LEN> correl_id{};
    std::array<uint8_t, DQMX_QNAME_LEN> reply_queue{};
    std::vector<uint8_t> data;
};

// Copies of the messages waiting on a queue, first to be got first, without
// taking them (empty when the queue manager or queue does not exist).
std::vector<Message> Messages(const std::string &address, int32_t port, const std::string &queue);

// Number of open connections over every queue manager of the process.
int ConnectionCount();

// The broker backend's events (dqmx_testing_broker_events): one line each,
// words separated by single spaces, a queue name hex-encoded:
//   "put <queue> <msg id hex> seq=<n>"           a put the broker confirmed
//   "take <queue> <msg id hex> seq=<n> redelivered=<0|1> claim=<n>"   a get
//                                                delivered it, holding that claim
//   "drop <queue> seq=<n> <why>"                 a message removed undelivered
//                                                (foreign, expired)
// Messages delivered marked as possibly delivered before: dqmx_testing_redeliveries().

}  // namespace dqmx_testing

#endif  // DQMXAPI_TESTING_H
