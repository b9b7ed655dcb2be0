// The call log and scripted failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "records_for_test.h"

namespace dqmx_test {
namespace {

using dqmx_testing::Call;
using dqmx_testing::Op;

class DqmxTestingHooks : public ::testing::Test {
  protected:
    // Tests here leave connections and messages behind, and one expects a connection count of 0,
    // so queue managers, log and scripted failures are cleared before each test.
    void SetUp() override {
        dqmx_testing::ResetQueueManagers();
        dqmx_testing::Reset();
        dqmx_testing::SetCallLogging(true);
    }
};

// Turns raw record bytes into the vector type the log uses, so that the two compare directly.
std::vector<uint8_t> Vec(const uint8_t *p, size_t n) {
    return std::vector<uint8_t>(p, p + n);
}

TEST_F(DqmxTestingHooks, TheLogHoldsEveryCallWithItsArgumentsAndResults) {
    int32_t conn = -1, object = -1, completion, reason;
    DQMX_Connx("127.0.0.1", 1414, "alice", "pw", &conn, &completion, &reason);
    ObjDesc od = MakeObjDesc("REQUEST.Q");
    DQMX_Open(conn, od.data(), DQMX_OPEN_OPTIONS, &object, &completion, &reason);
    MsgDesc md = MakeMsgDesc("", "0", "ANSWER.Q");
    // Put writes the new id into the descriptor, so the state on entry has to be kept for the
    // comparison with the log.
    MsgDesc md_on_entry = md;
    PutMsgOpts pmo = MakePutOpts(DQMX_PMO_NEW_MSG_ID);
    DQMX_Put(conn, object, md.data(), pmo.data(), 3, "abc", &completion, &reason);
    // Passes the descriptor on as Put left it; the log must show the output of one call as the
    // input of the next.
    DQMX_Put2(conn, object, md.data(), pmo.data(), 2, "de", &completion, &reason);
    MsgDesc get_md = MakeMsgDesc();
    MsgDesc get_md_on_entry = get_md;
    // No wait and no matching: the get takes the first message, "abc".
    GetMsgOpts gmo = MakeGetOpts(0, DQMX_MATCH_NONE);
    char buffer[100];
    int32_t data_length = -1;
    DQMX_Get(conn, object, get_md.data(), gmo.data(), 100, buffer, &data_length, &completion,
             &reason);
    // A handle that was not opened, to show how the log records a call that is refused: no queue
    // name and no data.
    DQMX_Get(conn, object + 1000, get_md.data(), gmo.data(), 100, buffer, &data_length, &completion,
             &reason);
    // Disconn may change the handle it is given, so it gets a copy and conn stays available for
    // the checks below.
    int32_t closing = conn;
    DQMX_Disconn(&closing, 0, &completion, &reason);

    std::vector<Call> calls = dqmx_testing::Calls();
    // ASSERT, because the checks below index the log up to entry 6.
    ASSERT_EQ(calls.size(), 7u);
    std::vector<Op> ops;
    for (const Call &c : calls)
        ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<Op>{Op::Connx, Op::Open, Op::Put, Op::Put2, Op::Get, Op::Get,
                                    Op::Disconn}));

    const Call &connx = calls[0];
    EXPECT_EQ(connx.address, "127.0.0.1");
    EXPECT_EQ(connx.port, 1414);
    EXPECT_EQ(connx.user, "alice");
    EXPECT_EQ(connx.password, "pw");
    EXPECT_EQ(connx.conn, conn);
    EXPECT_EQ(connx.completion, DQMX_CC_OK);

    const Call &open = calls[1];
    EXPECT_EQ(open.conn, conn);
    EXPECT_EQ(open.object, object);
    // The literal also pins the value of DQMX_OPEN_OPTIONS, which the call above passed.
    EXPECT_EQ(open.options, 135);
    EXPECT_EQ(open.queue, "REQUEST.Q");
    EXPECT_EQ(open.record, Vec(od.data(), od.size()));

    const Call &put = calls[2];
    EXPECT_EQ(put.conn, conn);
    EXPECT_EQ(put.object, object);
    EXPECT_EQ(put.queue, "REQUEST.Q");
    EXPECT_EQ(put.record, Vec(md_on_entry.data(), md_on_entry.size())) << "copied on entry";
    EXPECT_EQ(put.opts, Vec(pmo.data(), pmo.size()));
    EXPECT_EQ(put.length, 3);
    EXPECT_EQ(put.data, (std::vector<uint8_t>{'a', 'b', 'c'}));
    // Guards the iterators below, which reach up to byte 68.
    ASSERT_EQ(put.msg_desc_out.size(), 414u);
    EXPECT_EQ(std::string(put.msg_desc_out.begin() + 44, put.msg_desc_out.begin() + 48), "DQMX")
        << "the new id as the call left it";
    EXPECT_EQ(calls[3].record, put.msg_desc_out) << "Put2 got the descriptor Put left";

    const Call &get = calls[4];
    EXPECT_EQ(get.queue, "REQUEST.Q");
    // For a get, length is the size of the caller's buffer (100), while data_length is that of the
    // message (3).
    EXPECT_EQ(get.length, 100);
    EXPECT_EQ(get.opts, Vec(gmo.data(), gmo.size()));
    EXPECT_EQ(get.data, (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(get.data_length, 3);
    EXPECT_EQ(get.record, Vec(get_md_on_entry.data(), get_md_on_entry.size()));
    // Bytes 44 to 67 hold the message id: the get must return the one that Put generated.
    EXPECT_EQ(std::vector<uint8_t>(get.msg_desc_out.begin() + 44, get.msg_desc_out.begin() + 68),
              std::vector<uint8_t>(put.msg_desc_out.begin() + 44, put.msg_desc_out.begin() + 68));

    const Call &bad_get = calls[5];
    EXPECT_EQ(bad_get.queue, "");
    EXPECT_EQ(bad_get.completion, DQMX_CC_FAILED);
    EXPECT_EQ(bad_get.reason, DQMX_RC_BAD_OBJECT);
    EXPECT_TRUE(bad_get.data.empty());

    EXPECT_EQ(calls[6].conn, conn) << "the handle on entry";
    EXPECT_EQ(calls[6].reason, DQMX_RC_NONE);

    // The refused get counts as well, so the filtered log has two entries.
    EXPECT_EQ(dqmx_testing::Calls(Op::Get).size(), 2u);
    EXPECT_STREQ(dqmx_testing::OpName(Op::Put2), "DQMX_Put2");
    EXPECT_STREQ(dqmx_testing::OpName(Op::Disconn), "DQMX_Disconn");
}

TEST_F(DqmxTestingHooks, TheNthCallFailsAndDoesNothingElse) {
    int32_t conn = Connect();
    int32_t object = OpenQueue(conn, "Q");
    // Each operation has its own count: the second Put fails with 2053 and the first Get with
    // reason 0, however the two kinds are mixed.
    dqmx_testing::FailCall(Op::Put, 2, 2053);
    dqmx_testing::FailCall(Op::Get, 1, 0);

    // One descriptor for each put, so that the second can be seen to keep its zero id after the
    // failure.
    MsgDesc first = MakeMsgDesc(), second = MakeMsgDesc(), third = MakeMsgDesc();
    EXPECT_EQ(Put(conn, object, &first, "1", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    Result failed = Put(conn, object, &second, "2", DQMX_PMO_NEW_MSG_ID);
    EXPECT_EQ(failed.completion, DQMX_CC_FAILED);
    EXPECT_EQ(failed.reason, 2053);
    EXPECT_EQ(MsgIdOf(second), std::string(24, '\0')) << "no id written";
    EXPECT_EQ(Put(conn, object, &third, "3", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    // Messages "1" and "3" are on the queue; the failed put added nothing.
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, "Q"), 2);

    MsgDesc md = MakeMsgDesc();
    Got g = Get(conn, object, &md, 0, DQMX_MATCH_NONE);
    EXPECT_EQ(g.result.completion, DQMX_CC_FAILED);
    // A scripted reason is passed on as given, even 0, and the completion code still reports the
    // failure.
    EXPECT_EQ(g.result.reason, 0);
    EXPECT_EQ(g.data_length, -1) << "the data length is not written";
    EXPECT_EQ(MsgIdOf(md), std::string(24, '\0'));
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, "Q"), 2);
    // The scripted failure is used up by one call, and the failed get took nothing, so this one
    // receives the oldest message.
    EXPECT_EQ(Get(conn, object, &md, 0, DQMX_MATCH_NONE).data, "1");

    auto puts = dqmx_testing::Calls(Op::Put);
    ASSERT_EQ(puts.size(), 3u);
    // A scripted failure is logged like a real call, with the codes it returned and the data it
    // was given.
    EXPECT_EQ(puts[1].completion, DQMX_CC_FAILED);
    EXPECT_EQ(puts[1].reason, 2053);
    EXPECT_EQ(puts[1].data, (std::vector<uint8_t>{'2'}));
    auto gets = dqmx_testing::Calls(Op::Get);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].completion, DQMX_CC_FAILED);
    EXPECT_EQ(gets[0].reason, 0);
}

TEST_F(DqmxTestingHooks, ScriptedFailuresSkipTheChecksAndTheOutHandle) {
    dqmx_testing::FailCall(Op::Connx, 1, 2059);
    dqmx_testing::FailCall(Op::Disconn, 1, 0);
    // The value 42 can be told from a handle the call might write, so finding it again shows that
    // the out-handle was left alone.
    int32_t conn = 42, completion, reason;
    // The empty address and port -5 show that the scripted reason comes back whatever the
    // arguments are.
    DQMX_Connx("", -5, "u", "p", &conn, &completion, &reason);
    EXPECT_EQ(completion, DQMX_CC_FAILED);
    EXPECT_EQ(reason, 2059);
    EXPECT_EQ(conn, 42);
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 0);

    // The failure was scripted for the first Connx alone, so this second one goes through.
    conn = Connect();
    // A copy, so that the handle after the failed disconnect can be compared with the one before.
    int32_t h = conn;
    DQMX_Disconn(&h, 0, &completion, &reason);
    EXPECT_EQ(completion, DQMX_CC_FAILED);
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(h, conn);
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 1) << "still connected";
}

TEST_F(DqmxTestingHooks, ResetClearsTheLogAndRestartsTheCount) {
    int32_t conn = Connect();
    // Scripted but not yet used, so the Reset that follows has a pending failure to drop as well
    // as a logged Connx. The connection itself survives it.
    dqmx_testing::FailCall(Op::Open, 1, 2085);
    dqmx_testing::Reset();
    EXPECT_TRUE(dqmx_testing::Calls().empty());
    EXPECT_NE(OpenQueue(conn, "Q"), -1) << "the scripted failure was cleared";

    dqmx_testing::Reset();
    // The Open made before this Reset must not count. Counting from 1, the OpenQueue below passes
    // and the direct Open is the second, which fails; had the earlier one counted, OpenQueue
    // itself would fail.
    dqmx_testing::FailCall(Op::Open, 2, 2085);
    OpenQueue(conn, "Q");
    int32_t object, completion, reason;
    ObjDesc od = MakeObjDesc("Q");
    DQMX_Open(conn, od.data(), 135, &object, &completion, &reason);
    EXPECT_EQ(reason, 2085) << "counted from 1 since Reset";
}

TEST_F(DqmxTestingHooks, WithTheLogOffCallsAreStillCounted) {
    dqmx_testing::SetCallLogging(false);
    int32_t conn = Connect();
    int32_t object = OpenQueue(conn, "Q");
    // Put "a" is number 1 and passes, "b" is number 2 and fails with 2030, and "c" is number 3 and
    // passes, though the first two are not logged.
    dqmx_testing::FailCall(Op::Put, 2, 2030);
    MsgDesc md = MakeMsgDesc();
    EXPECT_EQ(Put(conn, object, &md, "a").reason, DQMX_RC_NONE);
    EXPECT_EQ(Put(conn, object, &md, "b").reason, 2030);
    EXPECT_TRUE(dqmx_testing::Calls().empty());
    dqmx_testing::SetCallLogging(true);
    EXPECT_EQ(Put(conn, object, &md, "c").reason, DQMX_RC_NONE);
    // Turning the log on adds nothing for earlier calls: it holds the put of "c" alone.
    EXPECT_EQ(dqmx_testing::Calls().size(), 1u);
}

TEST_F(DqmxTestingHooks, MessagesShowAQueueWithoutTakingFromIt) {
    int32_t conn = Connect();
    int32_t object = OpenQueue(conn, "Q");
    // The puts below use the default options of 0, which ask for no new id, so the ids given here
    // are the ones expected on the queue.
    MsgDesc a = MakeMsgDesc("ID-A", "0", "ANSWER.Q"), b = MakeMsgDesc("ID-B", "1");
    Put(conn, object, &a, "first");
    Put(conn, object, &b, "second");
    auto messages = dqmx_testing::Messages("127.0.0.1", 1414, "Q");
    ASSERT_EQ(messages.size(), 2u);
    // Ids and queue names come back at full field width, NULs included, hence the padded texts.
    EXPECT_EQ(std::string(messages[0].msg_id.begin(), messages[0].msg_id.end()),
              Padded("ID-A", 24));
    EXPECT_EQ(std::string(messages[0].reply_queue.begin(), messages[0].reply_queue.end()),
              Padded("ANSWER.Q", 32));
    EXPECT_EQ(std::string(messages[1].correl_id.begin(), messages[1].correl_id.end()),
              Padded("1", 24));
    EXPECT_EQ(std::string(messages[1].data.begin(), messages[1].data.end()), "second");
    // The depth is still 2 after the listing, which is what sets it apart from a get.
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, "Q"), 2);
    // A queue that was not opened gives an empty list.
    EXPECT_TRUE(dqmx_testing::Messages("127.0.0.1", 1414, "NONE").empty());
}

}  // namespace
}  // namespace dqmx_test
