// The C++ test hooks over the C ones the library exports.
#include "dqmxapi_testing.h"

#include <algorithm>
#include <iterator>

namespace dqmx_testing {
namespace {

// dqmx_testing_each_call runs this with the hooks' lock held, and the pointers in v live only
// until it returns. So every text and byte area is copied into the Call, and nothing here may call
// back into dqmxapi, which could need that same lock.
void Collect(void *context, const dqmx_testing_call *v) {
    auto *calls = static_cast<std::vector<Call> *>(context);
    Call c;
    c.op = static_cast<Op>(v->op);
    c.address = v->address;
    c.port = v->port;
    c.user = v->user;
    c.password = v->password;
    c.conn = v->conn;
    c.object = v->object;
    c.options = v->options;
    c.queue = v->queue;
    // Byte areas come as pointer and size, so zero bytes are copied as they are; a size of 0
    // leaves the vector empty.
    c.record.assign(v->record, v->record + v->record_size);
    c.opts.assign(v->opts, v->opts + v->opts_size);
    c.msg_desc_out.assign(v->msg_desc_out, v->msg_desc_out + v->msg_desc_out_size);
    c.length = v->length;
    c.data.assign(v->data, v->data + v->data_size);
    c.data_length = v->data_length;
    c.completion = v->completion;
    c.reason = v->reason;
    calls->push_back(std::move(c));
}

// The ids and the queue name arrive without a size: exactly DQMX_ID_LEN or DQMX_QNAME_LEN bytes
// are read from each pointer, filling the arrays of Message completely. Only the data has its own
// length.
void CollectMessage(void *context, const uint8_t *msg_id, const uint8_t *correl_id,
                    const uint8_t *reply_queue, const uint8_t *data, size_t size) {
    auto *messages = static_cast<std::vector<Message> *>(context);
    Message m;
    std::copy(msg_id, msg_id + DQMX_ID_LEN, m.msg_id.begin());
    std::copy(correl_id, correl_id + DQMX_ID_LEN, m.correl_id.begin());
    std::copy(reply_queue, reply_queue + DQMX_QNAME_LEN, m.reply_queue.begin());
    m.data.assign(data, data + size);
    messages->push_back(std::move(m));
}

}  // namespace

const char *OpName(Op op) {
    switch (op) {
        case Op::Connx:
            return "DQMX_Connx";
        case Op::Open:
            return "DQMX_Open";
        case Op::Put:
            return "DQMX_Put";
        case Op::Put2:
            return "DQMX_Put2";
        case Op::Get:
            return "DQMX_Get";
        case Op::Disconn:
            return "DQMX_Disconn";
    }
    // Reached only by a value outside the enumerators, such as a number cast to Op. With no
    // default case, a compiler can warn when a new operation lacks its name.
    return "?";
}

std::vector<Call> Calls() {
    std::vector<Call> calls;
    dqmx_testing_each_call(Collect, &calls);
    return calls;
}

// Filters a full copy of the log; copy_if keeps the order, so the result is still in order of
// return.
std::vector<Call> Calls(Op op) {
    std::vector<Call> all = Calls(), some;
    std::copy_if(all.begin(), all.end(), std::back_inserter(some),
                 [op](const Call &c) { return c.op == op; });
    return some;
}

void FailCall(Op op, int nth, int32_t reason) {
    dqmx_testing_fail_call(static_cast<int32_t>(op), nth, reason);
}

void Reset() {
    dqmx_testing_reset();
}

void SetCallLogging(bool on) {
    dqmx_testing_set_call_logging(on ? 1 : 0);
}

void ResetQueueManagers() {
    dqmx_testing_reset_queue_managers();
}

int QueueDepth(const std::string &address, int32_t port, const std::string &queue) {
    return dqmx_testing_queue_depth(address.c_str(), port, queue.c_str());
}

std::vector<Message> Messages(const std::string &address, int32_t port, const std::string &queue) {
    std::vector<Message> messages;
    dqmx_testing_each_message(address.c_str(), port, queue.c_str(), CollectMessage, &messages);
    return messages;
}

int ConnectionCount() {
    return dqmx_testing_connection_count();
}

}  // namespace dqmx_testing

// Collect and FailCall cast between Op and the C numbers, so both enums must count alike. Connx is
// 0 and Disconn 5 on both sides; an operation added to just one of them before Disconn moves it to
// 6 there and stops the build.
static_assert(static_cast<int>(dqmx_testing::Op::Connx) == DQMX_TESTING_CONNX &&
                  static_cast<int>(dqmx_testing::Op::Disconn) == DQMX_TESTING_DISCONN,
              "Op follows the hooks' numbering");
