// Bad arguments to each operation: completion 2 and the documented reason,
// never a crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "records_for_test.h"

namespace dqmx_test {
namespace {

// The tests start from two open connections, each with REQUEST.Q open, one handle already
// disconnected and one message waiting. The expected connection count of 2 and queue depth of 1
// come from this setup, so a change here must be carried into those checks.
class DqmxBadInput : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears what an earlier test in the process left behind: its connections and messages
        // would upset the counts, and a failure still scripted could hit the setup's own calls.
        // Both resets are needed, as neither does the other's work.
        dqmx_testing::ResetQueueManagers();
        dqmx_testing::Reset();
        conn = Connect();
        queue = OpenQueue(conn, "REQUEST.Q");
        other_conn = Connect();
        // The same queue name as above, but opened through the other connection. The handle is
        // valid there, so passing it with conn shows that an object belongs to its connection and
        // not merely to its queue.
        other_queue = OpenQueue(other_conn, "REQUEST.Q");
        closed_conn = Connect();
        // Disconnects through a copy, so that closed_conn keeps the old number whatever is written
        // through the pointer.
        int32_t c = closed_conn;
        Disconnect(&c);
        // A descriptor of its own, so that md stays as it was built for the rows.
        MsgDesc put = MakeMsgDesc();
        Put(conn, queue, &put, "queued");
    }

    int32_t conn = -1, queue = -1;
    int32_t other_conn = -1, other_queue = -1;
    int32_t closed_conn = -1;
    // The tests rely on this number never having been given out as a handle.
    int32_t unknown_conn = 987654;
    ObjDesc od = MakeObjDesc("NEW.Q");
    ObjDesc empty_od = MakeObjDesc("");
    MsgDesc md = MakeMsgDesc();
    PutMsgOpts pmo = MakePutOpts(0);
    GetMsgOpts gmo = MakeGetOpts(0, DQMX_MATCH_NONE);
    char buffer[64] = {};
    int32_t out = 0;
};

// Each row makes one call with bad arguments and names the reason expected. Most rows spoil a
// single argument; those that spoil two fix which check wins. An unknown connection is reported
// before an empty queue name, while a null message is reported before an unknown connection.
TEST_F(DqmxBadInput, EachOperationRefusesWithItsReason) {
    const char data[] = "data";
    int32_t unknown = 987654;
    struct Row {
        const char *name;
        int32_t reason;
        // Takes the completion and reason pointers, so that the loop below can check every row in
        // the same way. The lambdas capture by reference and run while the fixture and this test's
        // locals still exist.
        std::function<void(int32_t *, int32_t *)> call;
    };
    const std::vector<Row> rows = {
        {"Connx null address", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) { DQMX_Connx(nullptr, 1414, "u", "p", &out, c, r); }},
        {"Connx null user", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) { DQMX_Connx("127.0.0.1", 1414, nullptr, "p", &out, c, r); }},
        {"Connx null password", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) { DQMX_Connx("127.0.0.1", 1414, "u", nullptr, &out, c, r); }},
        {"Connx null handle", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) { DQMX_Connx("127.0.0.1", 1414, "u", "p", nullptr, c, r); }},
        {"Connx empty address", DQMX_RC_BAD_ADDRESS,
         [&](int32_t *c, int32_t *r) { DQMX_Connx("", 1414, "u", "p", &out, c, r); }},
        {"Connx port -1", DQMX_RC_BAD_ADDRESS,
         [&](int32_t *c, int32_t *r) { DQMX_Connx("127.0.0.1", -1, "u", "p", &out, c, r); }},
        {"Connx port 65536", DQMX_RC_BAD_ADDRESS,
         [&](int32_t *c, int32_t *r) { DQMX_Connx("127.0.0.1", 65536, "u", "p", &out, c, r); }},

        {"Open unknown connection", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) { DQMX_Open(unknown, od.data(), 135, &out, c, r); }},
        {"Open handle -1", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) { DQMX_Open(-1, od.data(), 135, &out, c, r); }},
        {"Open disconnected", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) { DQMX_Open(closed_conn, od.data(), 135, &out, c, r); }},
        {"Open null ObjDesc", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) { DQMX_Open(conn, nullptr, 135, &out, c, r); }},
        {"Open null object", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) { DQMX_Open(conn, od.data(), 135, nullptr, c, r); }},
        {"Open empty name", DQMX_RC_BAD_QUEUE_NAME,
         [&](int32_t *c, int32_t *r) { DQMX_Open(conn, empty_od.data(), 135, &out, c, r); }},
        {"Open empty name, unknown connection", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) { DQMX_Open(unknown, empty_od.data(), 135, &out, c, r); }},

        {"Put unknown connection", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) {
             DQMX_Put(unknown, queue, md.data(), pmo.data(), 4, data, c, r);
         }},
        {"Put disconnected", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) {
             DQMX_Put(closed_conn, queue, md.data(), pmo.data(), 4, data, c, r);
         }},
        {"Put unknown object", DQMX_RC_BAD_OBJECT,
         [&](int32_t *c, int32_t *r) {
             DQMX_Put(conn, unknown, md.data(), pmo.data(), 4, data, c, r);
         }},
        {"Put object of another connection", DQMX_RC_BAD_OBJECT,
         [&](int32_t *c, int32_t *r) {
             DQMX_Put(conn, other_queue, md.data(), pmo.data(), 4, data, c, r);
         }},
        {"Put connection handle as object", DQMX_RC_BAD_OBJECT,
         [&](int32_t *c, int32_t *r) {
             // Holds only while a connection's number is never also an object of that connection.
             // If both kinds were counted separately from 1, connection 1 could pass for object 1.
             DQMX_Put(conn, conn, md.data(), pmo.data(), 4, data, c, r);
         }},
        {"Put null MsgDesc", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) {
             DQMX_Put(conn, queue, nullptr, pmo.data(), 4, data, c, r);
         }},
        {"Put null options", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) { DQMX_Put(conn, queue, md.data(), nullptr, 4, data, c, r); }},
        {"Put null message", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) {
             // The length is 0, so no byte would be read, yet the null pointer is still refused.
             DQMX_Put(conn, queue, md.data(), pmo.data(), 0, nullptr, c, r);
         }},
        {"Put negative length", DQMX_RC_BAD_LENGTH,
         [&](int32_t *c, int32_t *r) {
             DQMX_Put(conn, queue, md.data(), pmo.data(), -1, data, c, r);
         }},
        {"Put2 null message, unknown connection", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) {
             // Two faults at once: the null message must be found before the handle is looked up,
             // or the reason would be DQMX_RC_BAD_CONNECTION.
             DQMX_Put2(unknown, queue, md.data(), pmo.data(), 4, nullptr, c, r);
         }},
        {"Put2 object of another connection", DQMX_RC_BAD_OBJECT,
         [&](int32_t *c, int32_t *r) {
             DQMX_Put2(conn, other_queue, md.data(), pmo.data(), 4, data, c, r);
         }},

        {"Get unknown connection", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) {
             DQMX_Get(unknown, queue, md.data(), gmo.data(), 64, buffer, &out, c, r);
         }},
        {"Get disconnected", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) {
             DQMX_Get(closed_conn, queue, md.data(), gmo.data(), 64, buffer, &out, c, r);
         }},
        {"Get unknown object", DQMX_RC_BAD_OBJECT,
         [&](int32_t *c, int32_t *r) {
             DQMX_Get(conn, unknown, md.data(), gmo.data(), 64, buffer, &out, c, r);
         }},
        {"Get object of another connection", DQMX_RC_BAD_OBJECT,
         [&](int32_t *c, int32_t *r) {
             DQMX_Get(conn, other_queue, md.data(), gmo.data(), 64, buffer, &out, c, r);
         }},
        {"Get null MsgDesc", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) {
             DQMX_Get(conn, queue, nullptr, gmo.data(), 64, buffer, &out, c, r);
         }},
        {"Get null options", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) {
             DQMX_Get(conn, queue, md.data(), nullptr, 64, buffer, &out, c, r);
         }},
        {"Get null buffer", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) {
             DQMX_Get(conn, queue, md.data(), gmo.data(), 64, nullptr, &out, c, r);
         }},
        {"Get null data length", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) {
             DQMX_Get(conn, queue, md.data(), gmo.data(), 64, buffer, nullptr, c, r);
         }},
        {"Get negative buffer size", DQMX_RC_BAD_LENGTH,
         [&](int32_t *c, int32_t *r) {
             DQMX_Get(conn, queue, md.data(), gmo.data(), -1, buffer, &out, c, r);
         }},

        {"Disconn null handle", DQMX_RC_NULL_ARGUMENT,
         [&](int32_t *c, int32_t *r) { DQMX_Disconn(nullptr, 0, c, r); }},
        {"Disconn unknown", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) {
             // DQMX_Disconn takes the handle by pointer; the copy keeps `unknown`, which other
             // rows share by reference, out of its reach.
             int32_t h = unknown;
             DQMX_Disconn(&h, 0, c, r);
         }},
        {"Disconn -1", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) {
             int32_t h = -1;
             DQMX_Disconn(&h, 0, c, r);
         }},
        {"Disconn already disconnected", DQMX_RC_BAD_CONNECTION,
         [&](int32_t *c, int32_t *r) {
             int32_t h = closed_conn;
             DQMX_Disconn(&h, 0, c, r);
             EXPECT_EQ(h, closed_conn) << "a failed disconnection leaves the handle";
         }},
    };

    for (const Row &row : rows) {
        // Neither value is an expected result, so a call that fails to write completion or reason
        // shows up as -7.
        int32_t completion = -7, reason = -7;
        row.call(&completion, &reason);
        EXPECT_EQ(completion, DQMX_CC_FAILED) << row.name;
        EXPECT_EQ(reason, row.reason) << row.name;
    }
    // None of them disturbed the queue manager.
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, "REQUEST.Q"), 1);
    // Depth is 0 for a missing queue too, so this says that no message landed there, not whether
    // the queue exists.
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, "NEW.Q"), 0);
    // The setup made three connections and closed one. A refused DQMX_Connx that still connected
    // would give 3, a refused DQMX_Disconn that still closed one would give 1.
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 2);
}

// Each out-value is preset to 55 before the call, so that finding -1 or 0 afterwards proves that
// the failing call wrote it. A caller who overlooks the completion is then left with no usable
// handle and no bytes to read.
TEST_F(DqmxBadInput, FailuresGiveNoHandleAndNoLength) {
    int32_t completion, reason;
    int32_t object = 55;
    DQMX_Open(conn, empty_od.data(), 135, &object, &completion, &reason);
    EXPECT_EQ(object, -1);
    // Set again, since the -1 from the call before would hide a call that writes nothing.
    object = 55;
    DQMX_Open(conn, nullptr, 135, &object, &completion, &reason);
    EXPECT_EQ(object, -1);
    int32_t c = 55;
    DQMX_Connx("", 1414, "u", "p", &c, &completion, &reason);
    EXPECT_EQ(c, -1);
    c = 55;
    DQMX_Connx(nullptr, 1414, "u", "p", &c, &completion, &reason);
    EXPECT_EQ(c, -1);
    int32_t length = 55;
    // Two different refusals, a null buffer here and an unknown connection below, must both clear
    // the length.
    DQMX_Get(conn, queue, md.data(), gmo.data(), 64, nullptr, &length, &completion, &reason);
    EXPECT_EQ(length, 0);
    length = 55;
    DQMX_Get(unknown_conn, queue, md.data(), gmo.data(), 64, buffer, &length, &completion, &reason);
    EXPECT_EQ(length, 0);
}

// With either out-pointer null the call can't report its result, so it must do nothing at all, not
// even write to the pointer it was given.
TEST_F(DqmxBadInput, WithoutCompletionOrReasonNothingHappens) {
    int32_t completion = -7, reason = -7;
    int32_t c = -1;
    // Each call lacks one pointer and has the other; the -7 left in both variables shows that the
    // one present was not written. All other arguments are valid, so a call that went ahead would
    // raise the connection count above 2.
    DQMX_Connx("127.0.0.1", 1414, "u", "p", &c, nullptr, &reason);
    DQMX_Connx("127.0.0.1", 1414, "u", "p", &c, &completion, nullptr);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(completion, -7);
    EXPECT_EQ(reason, -7);
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 2);

    // Every other argument is valid, so only the missing pointers can hold these calls back.
    DQMX_Put(conn, queue, md.data(), pmo.data(), 4, "data", nullptr, nullptr);
    DQMX_Get(conn, queue, md.data(), gmo.data(), 64, buffer, &out, nullptr, nullptr);
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, "REQUEST.Q"), 1);
    // The handle is live and passed as a copy, to be compared with conn afterwards. Had the
    // disconnection gone through, the count would be 1.
    int32_t h = conn;
    DQMX_Disconn(&h, 0, nullptr, nullptr);
    EXPECT_EQ(h, conn);
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 2);
}

}  // namespace
}  // namespace dqmx_test
