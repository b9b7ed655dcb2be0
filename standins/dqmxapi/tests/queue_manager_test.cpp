// The embedded queue manager through the six operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "records_for_test.h"

namespace dqmx_test {
namespace {

using Clock = std::chrono::steady_clock;

class DqmxQueueManager : public ::testing::Test {
  protected:
    void SetUp() override {
        // Queue managers outlive a single test within the process. The reset has to come before
        // Connect, because it also drops every connection and would leave conn stale.
        dqmx_testing::ResetQueueManagers();
        dqmx_testing::Reset();
        conn = Connect();
        queue = OpenQueue(conn, "REQUEST.Q");
    }

    // -1 is also what a disconnect leaves in a connection handle, so it never names an open one.
    int32_t conn = -1;
    int32_t queue = -1;
};

TEST_F(DqmxQueueManager, RoundTripCopiesTheDescriptor) {
    MsgDesc put = MakeMsgDesc("REQUEST-0001", "0", "ANSWER.Q");
    ASSERT_EQ(Put(conn, queue, &put, "hello").reason, DQMX_RC_NONE);

    MsgDesc got = MakeMsgDesc("", "", "");
    // A marker that must survive: the get has to fill in single fields, not overwrite the caller's
    // whole descriptor.
    got[271] = 7;  // not a field the get writes
    Got g = Get(conn, queue, &got, 0, DQMX_MATCH_NONE);
    ASSERT_EQ(g.result.completion, DQMX_CC_OK);
    EXPECT_EQ(g.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(g.data, "hello");
    EXPECT_EQ(g.data_length, 5);
    // The fields have a fixed width, so the comparison covers the padding too: "REQUEST-0001" is
    // 12 characters in a field of 24.
    EXPECT_EQ(MsgIdOf(got), Padded("REQUEST-0001", 24));
    EXPECT_EQ(CorrelIdOf(got), Padded("0", 24));
    EXPECT_EQ(ReplyQueueOf(got), Padded("ANSWER.Q", 32));
    EXPECT_EQ(got[271], 7);
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, "REQUEST.Q"), 0);
}

// An empty message is still a message: the get succeeds with length 0, where an empty queue would
// give DQMX_RC_NO_MESSAGE.
TEST_F(DqmxQueueManager, EmptyMessageRoundTrips) {
    MsgDesc md = MakeMsgDesc();
    ASSERT_EQ(Put(conn, queue, &md, "").reason, DQMX_RC_NONE);
    Got g = Get(conn, queue, &md, 0, DQMX_MATCH_NONE);
    EXPECT_EQ(g.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(g.data_length, 0);
}

TEST_F(DqmxQueueManager, FirstInFirstOut) {
    for (const char *text : {"one", "two", "three"}) {
        MsgDesc md = MakeMsgDesc();
        ASSERT_EQ(Put(conn, queue, &md, text).reason, DQMX_RC_NONE);
    }
    for (const char *text : {"one", "two", "three"}) {
        MsgDesc md = MakeMsgDesc();
        EXPECT_EQ(Get(conn, queue, &md, 0, DQMX_MATCH_NONE).data, text);
    }
    // Three puts and three gets leave the queue empty, so a fourth get with no wait fails at once.
    MsgDesc md = MakeMsgDesc();
    Got g = Get(conn, queue, &md, 0, DQMX_MATCH_NONE);
    EXPECT_EQ(g.result.completion, DQMX_CC_FAILED);
    EXPECT_EQ(g.result.reason, DQMX_RC_NO_MESSAGE);
}

TEST_F(DqmxQueueManager, ReusedBuffersCarryOnlyTheirOwnMessage) {
    // The buffer of each message got is kept for a later put: a shorter or
    // empty message after a longer one must come back with its own bytes
    // only, with several queued at once and past the size kept for reuse.
    const std::string rounds[][3] = {
        {std::string(4084, 'L'), "short", ""},
        {"x", std::string(20000, 'B'), std::string(4000, 'm')},
        {std::string(10, 'a'), std::string(3, 'b'), std::string(4084, 'c')},
    };
    // All three messages of a round are queued before the first is taken, so three buffers are in
    // use together. The rounds share one queue manager, so "x" in the second round is put after
    // the buffer of 4084 bytes has been released.
    for (const auto &round : rounds) {
        for (const std::string &text : round) {
            MsgDesc md = MakeMsgDesc();
            ASSERT_EQ(Put(conn, queue, &md, text).reason, DQMX_RC_NONE);
        }
        for (const std::string &text : round) {
            MsgDesc md = MakeMsgDesc();
            Got g = Get(conn, queue, &md, 0, DQMX_MATCH_NONE);
            ASSERT_EQ(g.result.reason, DQMX_RC_NONE);
            EXPECT_EQ(g.data_length, static_cast<int32_t>(text.size()));
            EXPECT_EQ(g.data, text);
        }
    }
}

// A new id needs both the option and an all-zero id in the descriptor. The test covers both
// together, then the option with a caller's id, then a zero id without the option; the last two
// must keep the id as given.
TEST_F(DqmxQueueManager, NewIdsOnlyForOption64AndAZeroId) {
    MsgDesc first = MakeMsgDesc();
    MsgDesc second = MakeMsgDesc();
    ASSERT_EQ(Put(conn, queue, &first, "a", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    ASSERT_EQ(Put(conn, queue, &second, "b", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    std::string id1 = MsgIdOf(first), id2 = MsgIdOf(second);
    EXPECT_EQ(id1.substr(0, 4), "DQMX");
    EXPECT_EQ(id1.find('\0'), std::string::npos) << "24 printable bytes";
    EXPECT_NE(id1, id2);

    MsgDesc kept = MakeMsgDesc("CALLER-ID");
    ASSERT_EQ(Put(conn, queue, &kept, "c", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    EXPECT_EQ(MsgIdOf(kept), Padded("CALLER-ID", 24));

    MsgDesc zero = MakeMsgDesc();
    ASSERT_EQ(Put(conn, queue, &zero, "d", 0).reason, DQMX_RC_NONE);
    EXPECT_EQ(MsgIdOf(zero), std::string(24, '\0'));

    // Each message was queued with the id its put reported.
    for (const std::string &id : {id1, id2, Padded("CALLER-ID", 24), std::string(24, '\0')}) {
        // The gets do not match on anything, so they return the four messages in put order, and
        // the ids can be compared one by one.
        MsgDesc md = MakeMsgDesc();
        Get(conn, queue, &md, 0, DQMX_MATCH_NONE);
        EXPECT_EQ(MsgIdOf(md), id);
    }
}

// Two threads put 200 messages each, to the queue managers on ports 1414 and 1415. The set drops
// duplicates, so a size of 400 proves that no id came up twice.
TEST_F(DqmxQueueManager, NewIdsAreUniqueAcrossQueueManagersAndThreads) {
    std::set<std::string> ids;
    std::mutex mutex;
    auto put_many = [&](int32_t port) {
        int32_t c = Connect("127.0.0.1", port);
        int32_t q = OpenQueue(c, "IDS");
        for (int i = 0; i < 200; i++) {
            MsgDesc md = MakeMsgDesc();
            Put(c, q, &md, "x", DQMX_PMO_NEW_MSG_ID);
            // The lock is taken after the put, so it guards only the set and the puts of both
            // threads can still overlap.
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(MsgIdOf(md));
        }
    };
    std::thread a(put_many, 1414), b(put_many, 1415);
    a.join();
    b.join();
    EXPECT_EQ(ids.size(), 400u);
}

TEST_F(DqmxQueueManager, MatchTakesOnlyThatIdAndKeepsTheOthersInOrder) {
    // Message ids A, B, C with correlation ids "0", "1", "0": a get by one
    // kind of id looks at that id alone.
    const char *ids[][2] = {{"ID-A", "0"}, {"ID-B", "1"}, {"ID-C", "0"}};
    // Three messages are queued for each case, so `left` is 3 less the number taken. Matching
    // correlation id "0" takes ID-A and ID-C and leaves ID-B: 3 - 2 = 1. The match value 7 is
    // expected to behave like DQMX_MATCH_NONE.
    struct Case {
        int32_t match;
        const char *msg_id, *correl_id;  // in the get's descriptor
        std::vector<std::string> taken;  // by repeated gets, until none is left
        int left;
    } cases[] = {
        {DQMX_MATCH_MSG_ID, "ID-B", "0", {"ID-B"}, 2},
        {DQMX_MATCH_MSG_ID, "ID-D", "0", {}, 3},
        {DQMX_MATCH_CORREL_ID, "ID-B", "0", {"ID-A", "ID-C"}, 1},
        {DQMX_MATCH_CORREL_ID, "", "1", {"ID-B"}, 2},
        {DQMX_MATCH_CORREL_ID, "ID-A", "2", {}, 3},
        // Without matching, neither id in the descriptor is looked at.
        {DQMX_MATCH_NONE, "ID-C", "1", {"ID-A", "ID-B", "ID-C"}, 0},
        {7, "ID-C", "1", {"ID-A", "ID-B", "ID-C"}, 0},
    };
    for (const Case &c : cases) {
        // Messages left over from the previous case would spoil the counts. The reset also
        // invalidates the handles, so both are opened again.
        dqmx_testing::ResetQueueManagers();
        conn = Connect();
        queue = OpenQueue(conn, "REQUEST.Q");
        for (const auto &id : ids) {
            MsgDesc md = MakeMsgDesc(id[0], id[1]);
            ASSERT_EQ(Put(conn, queue, &md, std::string("body of ") + id[0]).reason, DQMX_RC_NONE);
        }
        std::vector<std::string> taken;
        for (;;) {
            // A successful get writes the ids of the message it took into the descriptor, so the
            // wanted ids are set afresh for each get.
            MsgDesc want = MakeMsgDesc(c.msg_id, c.correl_id);
            Got g = Get(conn, queue, &want, 0, c.match);
            if (g.result.reason != DQMX_RC_NONE) {
                EXPECT_EQ(g.result.reason, DQMX_RC_NO_MESSAGE);
                break;
            }
            // The first four characters drop the padding, as in "ID-B". Comparing the body with
            // the id shows that the descriptor and the data come from the same message.
            EXPECT_EQ(g.data, "body of " + MsgIdOf(want).substr(0, 4));
            taken.push_back(MsgIdOf(want).substr(0, 4));
        }
        EXPECT_EQ(taken, c.taken) << c.match << " " << c.msg_id << " " << c.correl_id;
        EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, "REQUEST.Q"), c.left);
    }
}

TEST_F(DqmxQueueManager, GetWaitsItsIntervalThenFails) {
    MsgDesc md = MakeMsgDesc();
    auto start = Clock::now();
    Got g = Get(conn, queue, &md, 1, DQMX_MATCH_NONE);
    auto waited = Clock::now() - start;
    EXPECT_EQ(g.result.completion, DQMX_CC_FAILED);
    EXPECT_EQ(g.result.reason, DQMX_RC_NO_MESSAGE);
    EXPECT_EQ(g.data_length, 0);
    // The wait is one second; 950 ms leaves room for timer rounding, and the upper limit is wide
    // enough for a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(950));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

// A message with another id must not end the wait early: the queue is not empty, yet the get has
// to use up its whole second.
TEST_F(DqmxQueueManager, GetWithANonMatchingMessageStillWaits) {
    MsgDesc other = MakeMsgDesc("OTHER");
    Put(conn, queue, &other, "x");
    MsgDesc want = MakeMsgDesc("WANTED");
    auto start = Clock::now();
    EXPECT_EQ(Get(conn, queue, &want, 1, DQMX_MATCH_MSG_ID).result.reason, DQMX_RC_NO_MESSAGE);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950));
}

// A wait of -5 must act like 0. A get that took it for one second, or for an endless wait, would
// miss the 900 ms limit.
TEST_F(DqmxQueueManager, NegativeWaitIsNoWait) {
    MsgDesc md = MakeMsgDesc();
    auto start = Clock::now();
    EXPECT_EQ(Get(conn, queue, &md, -5, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
}

// The get may wait 20 seconds but has to return within 10, so a get that noticed the message only
// at its timeout would fail the test.
TEST_F(DqmxQueueManager, WaitingGetIsWokenByAPutInAnotherThread) {
    Got g;
    Clock::duration waited{};
    std::thread getter([&] {
        int32_t c = Connect();
        int32_t q = OpenQueue(c, "REQUEST.Q");
        MsgDesc md = MakeMsgDesc();
        auto start = Clock::now();
        g = Get(c, q, &md, 20, DQMX_MATCH_NONE);
        waited = Clock::now() - start;
    });
    // Gives the getter time to start waiting. Should it be later than that, it finds the message
    // already queued and the test still passes, without exercising the wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    MsgDesc md = MakeMsgDesc();
    Put(conn, queue, &md, "wake up");
    // The join has to come before g and waited are read, since the getter writes both without a
    // lock.
    getter.join();
    EXPECT_EQ(g.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(g.data, "wake up");
    EXPECT_LT(waited, std::chrono::seconds(10));
}

// One thread plays the platform: it takes requests and answers each on the
// reply queue its descriptor names, with the request's message id. The
// other sends requests and waits for the answer to each by its id.
TEST_F(DqmxQueueManager, TwoThreadsExchangeRequestsAndAnswers) {
    // As a constexpr it can be read in the lambda below without being captured.
    constexpr int kRequests = 50;
    std::thread platform([] {
        int32_t c = Connect();
        int32_t requests = OpenQueue(c, "REQUEST.Q");
        int32_t answers = OpenQueue(c, "ANSWER.Q");
        for (int i = 0; i < kRequests; i++) {
            MsgDesc md = MakeMsgDesc();
            Got request = Get(c, requests, &md, 10, DQMX_MATCH_NONE);
            // A get that times out ends the thread, so no answer is sent for a request that never
            // came.
            if (request.result.reason != DQMX_RC_NONE)
                return;
            EXPECT_EQ(ReplyQueueOf(md), Padded("ANSWER.Q", 32));
            MsgDesc answer = MakeMsgDesc();
            // Bytes 44 to 67 hold the 24-byte message id. Copying them into the answer is what
            // lets the requester's get by message id find it.
            std::copy(md.begin() + 44, md.begin() + 68, answer.begin() + 44);
            Put(c, answers, &answer, "answer to " + request.data);
        }
        Disconnect(&c);
    });

    int32_t answers = OpenQueue(conn, "ANSWER.Q");
    for (int i = 0; i < kRequests; i++) {
        std::string text = "request " + std::to_string(i);
        // The empty message id makes the put create one and write it into md. The same md then
        // serves as the search key for the answer, so it must not be rebuilt between the two
        // calls.
        MsgDesc md = MakeMsgDesc("", "0", "ANSWER.Q");
        ASSERT_EQ(Put(conn, queue, &md, text, DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
        Got answer = Get(conn, answers, &md, 10, DQMX_MATCH_MSG_ID);
        ASSERT_EQ(answer.result.reason, DQMX_RC_NONE) << text;
        EXPECT_EQ(answer.data, "answer to " + text);
    }
    platform.join();
}

TEST_F(DqmxQueueManager, TooLargeAMessageStaysQueued) {
    MsgDesc put = MakeMsgDesc("BIG");
    Put(conn, queue, &put, "0123456789");
    MsgDesc md = MakeMsgDesc();
    // A buffer of 9 bytes for a message of 10: the get fails but reports the full length, so a
    // caller can come back with a buffer that is large enough.
    Got g = Get(conn, queue, &md, 0, DQMX_MATCH_NONE, 9);
    EXPECT_EQ(g.result.completion, DQMX_CC_FAILED);
    EXPECT_EQ(g.result.reason, DQMX_RC_TRUNCATED);
    EXPECT_EQ(g.data_length, 10);
    EXPECT_EQ(MsgIdOf(md), std::string(24, '\0')) << "the descriptor is left as it was";
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, "REQUEST.Q"), 1);

    // The same descriptor works again because the failed get left it alone; a buffer of exactly 10
    // bytes is enough.
    g = Get(conn, queue, &md, 0, DQMX_MATCH_NONE, 10);
    EXPECT_EQ(g.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(g.data, "0123456789");
}

// A put wakes one waiting get that can take its message; when that get's
// buffer is too small, the message goes on to the next one waiting.
TEST_F(DqmxQueueManager, AWaiterTooSmallForTheMessageHandsItOn) {
    Got small, large;
    Clock::duration large_waited{};
    std::thread first([&] {
        int32_t c = Connect();
        int32_t q = OpenQueue(c, "REQUEST.Q");
        MsgDesc md = MakeMsgDesc();
        // This get waits 3 seconds with room for 4 bytes, so it can never take the 10-byte
        // message.
        small = Get(c, q, &md, 3, DQMX_MATCH_NONE, 4);
    });
    // The small get begins to wait first.
    while (dqmx_testing::ConnectionCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The fixture's connection is the first and the thread's the second, but a connection does not
    // yet mean a waiting get, hence the extra pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread second([&] {
        int32_t c = Connect();
        int32_t q = OpenQueue(c, "REQUEST.Q");
        MsgDesc md = MakeMsgDesc();
        auto start = Clock::now();
        large = Get(c, q, &md, 20, DQMX_MATCH_NONE, 100);
        large_waited = Clock::now() - start;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    MsgDesc put = MakeMsgDesc("BIG");
    ASSERT_EQ(Put(conn, queue, &put, "0123456789").reason, DQMX_RC_NONE);
    first.join();
    second.join();
    // (Should the large get have begun to wait first after all, it takes
    // the message at once and the small one times out.)
    EXPECT_NE(small.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(large.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(large.data, "0123456789");
    // The limit lies below the small get's 3 seconds, so the message must have been handed on at
    // once and not only when the small get gave up.
    EXPECT_LT(large_waited, std::chrono::milliseconds(2500)) << "woken, not timed out";
}

TEST_F(DqmxQueueManager, EachAddressAndPortIsItsOwnQueueManager) {
    int32_t other = Connect("127.0.0.1", 1415);
    int32_t other_queue = OpenQueue(other, "REQUEST.Q");
    MsgDesc md = MakeMsgDesc();
    Put(conn, queue, &md, "for 1414");
    EXPECT_EQ(Get(other, other_queue, &md, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1415, "REQUEST.Q"), 0);
    EXPECT_EQ(dqmx_testing::QueueDepth("localhost", 1414, "REQUEST.Q"), 0);

    // A second connection to the same queue manager shares its queues.
    int32_t same = Connect("127.0.0.1", 1414);
    // Queue handles belong to a connection, so the second connection opens the queue for itself.
    int32_t same_queue = OpenQueue(same, "REQUEST.Q");
    EXPECT_EQ(Get(same, same_queue, &md, 0, DQMX_MATCH_NONE).data, "for 1414");
}

TEST_F(DqmxQueueManager, QueueNamesAreTheFieldUpToItsFirstNul) {
    // A 32-character name fills the field with no NUL.
    std::string full(32, 'Q');
    int32_t a = OpenQueue(conn, full);
    ObjDesc od = MakeObjDesc(full);
    // The name takes up the 32 bytes before this one. Reading on to the next NUL would add the X
    // and open a different queue.
    od[48] = 'X';  // the byte behind the field is not part of the name
    int32_t b = -1;
    Result r;
    // Called directly because the altered object descriptor has to reach the open as it is.
    DQMX_Open(conn, od.data(), DQMX_OPEN_OPTIONS, &b, &r.completion, &r.reason);
    ASSERT_EQ(r.reason, DQMX_RC_NONE);
    MsgDesc md = MakeMsgDesc();
    Put(conn, a, &md, "long name");
    // Put through one handle and got through the other, which shows that both name the same queue.
    EXPECT_EQ(Get(conn, b, &md, 0, DQMX_MATCH_NONE).data, "long name");
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, full), 0);
}

TEST_F(DqmxQueueManager, HandlesArePositiveAndNeverRepeat) {
    std::set<int32_t> handles{conn, queue};
    for (int i = 0; i < 5; i++) {
        int32_t c = Connect();
        // Stored before the disconnect, which sets c to -1.
        handles.insert(c);
        handles.insert(OpenQueue(c, "REQUEST.Q"));
        Disconnect(&c);
        EXPECT_EQ(c, -1);
    }
    // The fixture's two handles plus two from each of five rounds make 12; a repeated value, or a
    // queue handle equal to a connection handle, would make the set smaller.
    EXPECT_EQ(handles.size(), 12u);
    // The set is sorted, so its first element is the smallest handle and checking it covers them
    // all.
    EXPECT_GT(*handles.begin(), 0);
}

TEST_F(DqmxQueueManager, DisconnectReleasesWhatWasOpened) {
    MsgDesc md = MakeMsgDesc();
    Put(conn, queue, &md, "stays");
    // Disconnect overwrites conn with -1, so copies are kept to try the stale handles afterwards.
    int32_t old_conn = conn, old_queue = queue;
    Disconnect(&conn);
    EXPECT_EQ(conn, -1);
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 0);

    EXPECT_EQ(Put(old_conn, old_queue, &md, "x").reason, DQMX_RC_BAD_CONNECTION);
    int32_t fresh = Connect();
    // Here the connection is good and only the queue handle is stale, so the reason changes from
    // bad connection to bad object.
    EXPECT_EQ(Put(fresh, old_queue, &md, "x").reason, DQMX_RC_BAD_OBJECT);
    Result r;
    DQMX_Disconn(&old_conn, 0, &r.completion, &r.reason);
    EXPECT_EQ(r.reason, DQMX_RC_BAD_CONNECTION);

    // The queue and its message belong to the queue manager, not the connection.
    int32_t q = OpenQueue(fresh, "REQUEST.Q");
    EXPECT_EQ(Get(fresh, q, &md, 0, DQMX_MATCH_NONE).data, "stays");
}

TEST_F(DqmxQueueManager, DisconnectWakesAGetWaitingOnTheConnection) {
    Got g;
    Clock::duration waited{};
    std::thread getter([&] {
        MsgDesc md = MakeMsgDesc();
        auto start = Clock::now();
        g = Get(conn, queue, &md, 20, DQMX_MATCH_NONE);
        waited = Clock::now() - start;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A copy is disconnected because the call writes -1 into its argument, while the getter thread
    // reads conn itself.
    int32_t c = conn;
    Disconnect(&c);
    getter.join();
    EXPECT_EQ(g.result.completion, DQMX_CC_FAILED);
    // The reason tells a get ended by the disconnect from one that ran out of time, which would
    // report DQMX_RC_NO_MESSAGE.
    EXPECT_EQ(g.result.reason, DQMX_RC_BAD_CONNECTION);
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(DqmxQueueManager, ResetDropsEverything) {
    MsgDesc md = MakeMsgDesc();
    Put(conn, queue, &md, "gone");
    dqmx_testing::ResetQueueManagers();
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 0);
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 1414, "REQUEST.Q"), 0);
    EXPECT_EQ(Put(conn, queue, &md, "x").reason, DQMX_RC_BAD_CONNECTION);
    int32_t fresh = Connect();
    // Handle numbers go on after a reset instead of starting over; otherwise the stale conn could
    // name the new connection.
    EXPECT_NE(fresh, conn);
    int32_t q = OpenQueue(fresh, "REQUEST.Q");
    // The queue opened again under the same name is empty, so the reset dropped the message along
    // with the connections.
    EXPECT_EQ(Get(fresh, q, &md, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
}

}  // namespace
}  // namespace dqmx_test
