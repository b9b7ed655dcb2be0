// The six operations over a NATS JetStream broker: the embedded queue
// manager's semantics, now between connections that share nothing but the
// broker, and what happens when the broker goes away.
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dqmxapi.h"
#include "nats_broker_test.h"
#include "nats_codec.h"
#include "records_for_test.h"
#include "slow_link.h"

namespace dqmx_test {
namespace {

using Clock = std::chrono::steady_clock;

// Based on the steady clock, so a change of the system time during a test cannot stretch or shrink
// a measured wait.
double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Hands back completion and reason unchecked, so that a test can expect a refusal as well as a
// success. *conn is left as the call stored it.
Result Connx(int32_t port, const char *user, const char *password, int32_t *conn) {
    Result r;
    DQMX_Connx("127.0.0.1", port, user, password, conn, &r.completion, &r.reason);
    return r;
}

// The expiry goes into the descriptor before the put, in milliseconds. The expiry test passes 0
// for a message that is to stay for good.
Result PutExpiring(int32_t conn, int32_t object, const std::string &data, int32_t expiry_ms) {
    MsgDesc md = MakeMsgDesc();
    PutInt32(md.data() + DQMX_MD_EXPIRY, expiry_ms);
    return Put(conn, object, &md, data, DQMX_PMO_NEW_MSG_ID);
}

using BrokerOps = BrokerTest;

// True once no message is left on `queue` of the stream "DQMX" (what a get
// delivers or drops leaves in the background), within a few seconds.
inline bool QueueEmptiesOnTheBroker(jsCtx *js, const std::string &queue) {
    // The filter covers the subjects of the whole queue, whatever ids its messages carry, so one
    // look answers for all of them.
    std::string filter = dqmx::QueueFilter(dqmx::SharedPlace("DQMX", queue));
    for (int i = 0; i < 60; i++) {
        jsDirectGetMsgOptions dg;
        jsDirectGetMsgOptions_Init(&dg);
        dg.NextBySubject = filter.c_str();
        natsMsg *m = nullptr;
        // A direct get reads the stream without a consumer, so looking neither removes a message
        // nor holds it back from a getter.
        natsStatus s = js_DirectGetMsg(&m, js, "DQMX", nullptr, &dg);
        if (m != nullptr)
            natsMsg_Destroy(m);
        // Only a definite "not found" counts as empty. Any other status, a time-out for instance,
        // leads to another look: 60 looks with 50 ms between them, so about 3 seconds plus the
        // time of the requests.
        if (s == NATS_NOT_FOUND)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST_F(BrokerOps, UnreachableBrokerFailsConnect) {
    // Starting from 7 shows that the failed connect itself stores -1; a variable that began at -1
    // would pass even if the call left it alone.
    int32_t conn = 7;
    auto start = Clock::now();
    Result r = Connx(FreePort(), "", "", &conn);
    EXPECT_EQ(r.completion, DQMX_CC_FAILED);
    EXPECT_EQ(r.reason, DQMX_RC_UNAVAILABLE);
    EXPECT_EQ(conn, -1);
    EXPECT_LT(SecondsSince(start), 5);
}

// An application's own signals (a timer here, firing every millisecond with a
// handler that does not ask for restarted calls) never make a connect or an
// exchange fail, even over a link slow enough for them to land in its waits.
TEST_F(BrokerOps, SignalsCaughtMeanwhileNeverFailAConnect) {
    // With a delay of 20 ms on the link and a timer that fires every 1 ms, about twenty signals
    // can land in a single delay.
    SlowLink link(StartServer().port(), std::chrono::milliseconds(20));
    int port = link.port();
    struct sigaction quiet = {}, before = {};
    // sa_flags stays 0, without SA_RESTART, so a blocking system call that is interrupted may
    // return EINTR, and the code under test has to carry on by itself.
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &quiet, &before), 0);
    itimerval every_ms = {{0, 1000}, {0, 1000}}, off = {};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_ms, nullptr), 0);
    for (int i = 0; i < 5; i++) {
        int32_t conn = -1;
        Result r = Connx(port, "", "", &conn);
        ASSERT_EQ(r.completion, DQMX_CC_OK) << "attempt " << i << ": reason " << r.reason;
        int32_t q = OpenQueue(conn, "SIGNALS");
        MsgDesc md = MakeMsgDesc();
        EXPECT_EQ(Put(conn, q, &md, "x", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
        MsgDesc got = MakeMsgDesc();
        EXPECT_EQ(Get(conn, q, &got, 1, 0).data, "x");
        Disconnect(&conn);
    }
    // The timer has to stop before the old handler comes back: the default action of SIGALRM ends
    // the process, so one late tick would kill the whole test program.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
}

// One connection puts and another gets, so order, correlation id, reply queue and message id can
// only have travelled through the broker.
TEST_F(BrokerOps, FirstInFirstOutBetweenConnectionsWithIdsKept) {
    int port = StartServer().port();
    int32_t a = Connect("127.0.0.1", port), b = Connect("127.0.0.1", port);
    int32_t qa = OpenQueue(a, "REQ.Q"), qb = OpenQueue(b, "REQ.Q");
    std::set<std::string> ids;
    std::string from_a;
    for (int i = 0; i < 3; i++) {
        MsgDesc md = MakeMsgDesc("", "corr" + std::to_string(i), "ANSWER.Q");
        ASSERT_EQ(Put(a, qa, &md, "m" + std::to_string(i), DQMX_PMO_NEW_MSG_ID).reason,
                  DQMX_RC_NONE);
        ids.insert(MsgIdOf(md));
        from_a = MsgIdOf(md);
    }
    // A second connection makes ids of its own.
    int32_t qa2 = OpenQueue(b, "OTHER");
    MsgDesc other = MakeMsgDesc();
    ASSERT_EQ(Put(b, qa2, &other, "x", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    ids.insert(MsgIdOf(other));
    // A set drops duplicates, so a size of 4 proves that the three ids of the first connection and
    // the one of the second all differ.
    EXPECT_EQ(ids.size(), 4u);
    for (const std::string &id : ids)
        EXPECT_EQ(id.substr(0, 4), "DQMX") << id;
    // Characters 4 to 15, right after the "DQMX" prefix, have to differ between the two
    // connections. This is what keeps their ids apart without the connections talking to each
    // other.
    EXPECT_NE(MsgIdOf(other).substr(4, 12), from_a.substr(4, 12));

    for (int i = 0; i < 3; i++) {
        MsgDesc md = MakeMsgDesc();
        Got g = Get(b, qb, &md, 0, DQMX_MATCH_NONE);
        ASSERT_EQ(g.result.reason, DQMX_RC_NONE);
        EXPECT_EQ(g.data, "m" + std::to_string(i));
        EXPECT_EQ(CorrelIdOf(md), Padded("corr" + std::to_string(i), 24));
        EXPECT_EQ(ReplyQueueOf(md), Padded("ANSWER.Q", 32));
        // The id that comes out must be one that a put handed back, so the get has filled it in
        // from the stored message.
        EXPECT_EQ(ids.count(MsgIdOf(md)), 1u);
    }
    MsgDesc md = MakeMsgDesc();
    EXPECT_EQ(Get(b, qb, &md, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
    Disconnect(&a);
    Disconnect(&b);
}

// Two messages with ids chosen by the caller wait on one queue, and the gets by id aim at the
// second, so each of them has to reach past the older one.
TEST_F(BrokerOps, MatchTakesOnlyThatIdAndTruncationLeavesItQueued) {
    int port = StartServer().port();
    int32_t c = Connect("127.0.0.1", port);
    int32_t q = OpenQueue(c, "ANSWERS");
    MsgDesc first = MakeMsgDesc("ID-ONE"), second = MakeMsgDesc("ID-TWO");
    ASSERT_EQ(Put(c, q, &first, "one").reason, DQMX_RC_NONE);
    ASSERT_EQ(Put(c, q, &second, "two, longer").reason, DQMX_RC_NONE);

    MsgDesc want = MakeMsgDesc("ID-TWO");
    // The buffer takes 4 bytes and the message has 11. The get fails, yet reports the full length,
    // so a caller can come back with a larger buffer; the next get does so with the same
    // descriptor and finds the message still queued.
    Got small = Get(c, q, &want, 0, DQMX_MATCH_MSG_ID, 4);
    EXPECT_EQ(small.result.reason, DQMX_RC_TRUNCATED);
    EXPECT_EQ(small.data_length, 11);
    Got got = Get(c, q, &want, 0, DQMX_MATCH_MSG_ID);
    ASSERT_EQ(got.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(got.data, "two, longer");
    MsgDesc missing = MakeMsgDesc("ID-THREE");
    EXPECT_EQ(Get(c, q, &missing, 0, DQMX_MATCH_MSG_ID).result.reason, DQMX_RC_NO_MESSAGE);
    MsgDesc any = MakeMsgDesc();
    // The older message was passed over by the gets by id and must still be there for a get that
    // takes whatever comes first.
    EXPECT_EQ(Get(c, q, &any, 0, DQMX_MATCH_NONE).data, "one");
    Disconnect(&c);
}

TEST_F(BrokerOps, QueueNamesWithDotsSpacesAndWildcardsStayApart) {
    int port = StartServer().port();
    int32_t c = Connect("127.0.0.1", port);
    // In a NATS subject the dot separates tokens, * matches one token and > matches all that
    // follow. Used as they are, "A.*" would also match "A.B", and a space or tab would not be
    // valid, so names have to be encoded. "A" and "a" check that case is kept.
    const std::vector<std::string> names = {"A",    "A.B", "A.B.C", "A B",
                                            "A.*",  "A.>", "*",     ">",
                                            "A\tB", "a",   "A.",    std::string(32, 'Q')};
    std::vector<int32_t> objects;
    for (const std::string &n : names) {
        objects.push_back(OpenQueue(c, n));
        MsgDesc md = MakeMsgDesc();
        ASSERT_EQ(Put(c, objects.back(), &md, n, DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE) << n;
    }
    // All the queues are filled before the first is read. If two names shared a subject, a get
    // would return the other name as data, or the second get would find a message where there
    // should be none.
    for (size_t i = 0; i < names.size(); i++) {
        MsgDesc md = MakeMsgDesc();
        Got g = Get(c, objects[i], &md, 0, DQMX_MATCH_NONE);
        EXPECT_EQ(g.data, names[i]);
        EXPECT_EQ(Get(c, objects[i], &md, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE)
            << names[i];
    }
    Disconnect(&c);
}

TEST_F(BrokerOps, HandlesBelongToTheirConnectionAndTransport) {
    int port = StartServer().port();
    int32_t a = Connect("127.0.0.1", port), b = Connect("127.0.0.1", port);
    int32_t qa = OpenQueue(a, "Q");
    ::setenv("DQMX_TRANSPORT", "embedded", 1);
    // The connections a and b were made over the broker and stay there; the changed setting counts
    // for this connect. From here on handles of both transports live in one process and can be
    // mixed up on purpose.
    int32_t e = Connect("127.0.0.1", port);
    int32_t qe = OpenQueue(e, "Q");
    MsgDesc md = MakeMsgDesc();
    // The connection is valid in each of these three puts and only the object is foreign: from
    // another broker connection, from the broker to the embedded side, and the other way round.
    EXPECT_EQ(Put(b, qa, &md, "x").reason, DQMX_RC_BAD_OBJECT);
    EXPECT_EQ(Put(e, qa, &md, "x").reason, DQMX_RC_BAD_OBJECT);
    EXPECT_EQ(Put(a, qe, &md, "x").reason, DQMX_RC_BAD_OBJECT);
    ObjDesc empty = MakeObjDesc("");
    int32_t object = 7;
    Result r;
    DQMX_Open(a, empty.data(), DQMX_OPEN_OPTIONS, &object, &r.completion, &r.reason);
    EXPECT_EQ(r.reason, DQMX_RC_BAD_QUEUE_NAME);
    EXPECT_EQ(object, -1);
    // Disconnecting through a copy leaves the old number in a, so the calls below really present a
    // closed handle and not -1.
    int32_t closed = a;
    Disconnect(&closed);
    EXPECT_EQ(Put(a, qa, &md, "x").reason, DQMX_RC_BAD_CONNECTION);
    EXPECT_EQ(Get(a, qa, &md, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_BAD_CONNECTION);
    DQMX_Disconn(&a, 0, &r.completion, &r.reason);
    EXPECT_EQ(r.reason, DQMX_RC_BAD_CONNECTION);
    // The embedded queue manager at the same address and port is another one.
    EXPECT_EQ(Put(e, qe, &md, "embedded", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    int32_t qb = OpenQueue(b, "Q");
    // The message just put went to the embedded queue of the same name, so finding nothing here
    // shows that the two transports do not share queues.
    EXPECT_EQ(Get(b, qb, &md, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
    Disconnect(&b);
    Disconnect(&e);
}

// Whatever another client of the broker stores on a queue's subjects is read
// as outside input: never delivered, never trusted for a length, removed.
TEST_F(BrokerOps, ForeignMessagesOnAQueueAreDroppedNotDelivered) {
    int port = StartServer().port();
    int32_t c = Connect("127.0.0.1", port);
    int32_t q = OpenQueue(c, "Q.IN");

    RawClient raw;
    ASSERT_TRUE(raw.Connect(port));
    jsCtx *js = raw.js;
    dqmx::MessageIds ids;
    // The subject is built by the library's own functions, so the foreign messages land exactly
    // where gets on "Q.IN" will look.
    std::string subject = dqmx::MessageSubject(dqmx::SharedPlace("DQMX", "Q.IN"), ids);
    std::string claims_more = dqmx::EncodeFrame(ids, nullptr, 0, 0);
    // The frame was encoded with no data, so a stated length of 100 runs past its end. The index
    // depends on the frame layout and has to follow any change to it.
    claims_more[92] = 100;  // a length the bytes do not have
    // A whole frame whose own message id is not the one its subject names.
    dqmx::MessageIds other = ids;
    other.msg_id[0] = 'X';
    std::string misnamed = dqmx::EncodeFrame(other, reinterpret_cast<const uint8_t *>("x"), 1, 0);
    for (const std::string &bad : {std::string("not ours"), std::string(), claims_more, misnamed}) {
        jsPubAck *ack = nullptr;
        // Publishing waits for the acknowledgement, so each bad message is stored before the next
        // step and their place ahead of the good one is certain.
        ASSERT_EQ(
            js_Publish(&ack, js, subject.c_str(), bad.data(), int(bad.size()), nullptr, nullptr),
            NATS_OK);
        jsPubAck_Destroy(ack);
    }
    MsgDesc md = MakeMsgDesc();
    // This one is stored behind four foreign messages. The get below does not wait for new
    // arrivals, so it has to get past all four within one call.
    ASSERT_EQ(Put(c, q, &md, "ours", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);

    Got g = Get(c, q, &md, 0, DQMX_MATCH_NONE);
    EXPECT_EQ(g.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(g.data, "ours");
    EXPECT_EQ(Get(c, q, &md, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
    // The same for gets by id, which read the stream directly.
    for (const std::string &bad : {std::string("not ours"), misnamed}) {
        jsPubAck *ack = nullptr;
        ASSERT_EQ(
            js_Publish(&ack, js, subject.c_str(), bad.data(), int(bad.size()), nullptr, nullptr),
            NATS_OK);
        jsPubAck_Destroy(ack);
    }
    MsgDesc by_id = MakeMsgDesc(std::string(24, '\0'));
    EXPECT_EQ(Get(c, q, &by_id, 0, DQMX_MATCH_MSG_ID).result.reason, DQMX_RC_NO_MESSAGE);
    EXPECT_EQ(Get(c, q, &by_id, 0, DQMX_MATCH_MSG_ID).result.reason, DQMX_RC_NO_MESSAGE);
    // Removal may finish after the get has returned, so the test polls the broker and does not
    // look just once.
    EXPECT_TRUE(QueueEmptiesOnTheBroker(js, "Q.IN")) << "the foreign messages were removed";
    Disconnect(&c);
}

// A stream made beforehand is used when it can hold the queues, and refused
// (3017, the reason on standard error) when it cannot.
TEST_F(BrokerOps, AStreamMadeElsewhereIsUsedWhenFitAndRefusedWhenNot) {
    // Each refused row differs from the first in one setting only: retention, direct get, deny
    // delete or subjects. A wrong result therefore points at the check of that setting, and `what`
    // names the row.
    struct Case {
        const char *what;
        jsRetentionPolicy retention;
        const char *subject;
        bool direct, deny_delete;
        int32_t want;
    } cases[] = {
        {"fit (memory, made by hand)", js_WorkQueuePolicy, "DQMX.>", true, false, DQMX_RC_NONE},
        {"limits retention", js_LimitsPolicy, "DQMX.>", true, false, DQMX_RC_BROKER_FAILED},
        {"no direct get", js_WorkQueuePolicy, "DQMX.>", false, false, DQMX_RC_BROKER_FAILED},
        {"deny delete", js_WorkQueuePolicy, "DQMX.>", true, true, DQMX_RC_BROKER_FAILED},
        {"subjects not its own", js_WorkQueuePolicy, "DQMX.only.this", true, false,
         DQMX_RC_BROKER_FAILED},
    };
    for (const Case &c : cases) {
        // Every row gets a new server, so adding the stream cannot clash with the one of the row
        // before.
        int port = StartServer().port();
        RawClient raw;
        ASSERT_TRUE(raw.Connect(port));
        jsCtx *js = raw.js;
        jsStreamConfig cfg;
        jsStreamConfig_Init(&cfg);
        const char *subjects[1] = {c.subject};
        cfg.Name = "DQMX";
        cfg.Subjects = subjects;
        cfg.SubjectsLen = 1;
        cfg.Retention = c.retention;
        // Memory storage also serves as a marker: the check after the exchange finds it unchanged
        // only if the connect took the stream over without rewriting its settings.
        cfg.Storage = js_MemoryStorage;
        cfg.AllowDirect = c.direct;
        cfg.DenyDelete = c.deny_delete;
        ASSERT_EQ(js_AddStream(nullptr, js, &cfg, nullptr, nullptr), NATS_OK) << c.what;

        int32_t conn = -1;
        EXPECT_EQ(Connx(port, "", "", &conn).reason, c.want) << c.what;
        if (c.want == DQMX_RC_NONE) {
            int32_t q = OpenQueue(conn, "Q");
            MsgDesc md = MakeMsgDesc();
            EXPECT_EQ(Put(conn, q, &md, "kept", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
            EXPECT_EQ(Get(conn, q, &md, 1, DQMX_MATCH_NONE).data, "kept");
            jsStreamInfo *info = nullptr;
            ASSERT_EQ(js_GetStreamInfo(&info, js, "DQMX", nullptr, nullptr), NATS_OK);
            EXPECT_EQ(info->Config->Storage, js_MemoryStorage) << "used as it is";
            jsStreamInfo_Destroy(info);
            Disconnect(&conn);
        }
    }
}

TEST_F(BrokerOps, WaitingGetWakesOnAPutAndAnEmptyWaitEndsOnTime) {
    int port = StartServer().port();
    int32_t getter = Connect("127.0.0.1", port), putter = Connect("127.0.0.1", port);
    int32_t gq = OpenQueue(getter, "Q"), pq = OpenQueue(putter, "Q");

    auto start = Clock::now();
    MsgDesc md = MakeMsgDesc();
    EXPECT_EQ(Get(getter, gq, &md, 1, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
    double waited = SecondsSince(start);
    // The lower bound is a little under the one second asked for, to allow for rounding in timers,
    // and still rules out a get that gives up at once.
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 3.0);

    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        MsgDesc pmd = MakeMsgDesc();
        EXPECT_EQ(Put(putter, pq, &pmd, "late", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    });
    start = Clock::now();
    // The put comes after about 0.3 s and the get may wait 20. Ending within 5 s shows that the
    // arrival woke it, not the end of its wait.
    Got g = Get(getter, gq, &md, 20, DQMX_MATCH_NONE);
    later.join();
    EXPECT_EQ(g.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(g.data, "late");
    EXPECT_LT(SecondsSince(start), 5.0);
    Disconnect(&getter);
    Disconnect(&putter);
}

// The queue's consumer can believe it has a message left that a get by id
// has since removed (one stored before the consumer was made): first-come
// gets that then find the queue empty must leave no request waiting at the
// consumer, which would hand the next message put to this connection after
// its gets had ended, and keep it from every other getter for a hold.
TEST_F(BrokerOps, AnEmptyQueueAfterAGetByIdLeavesNoRequestBehind) {
    int port = StartServer().port();
    int32_t c = Connect("127.0.0.1", port);
    int32_t q = OpenQueue(c, "LEFT.BEHIND");
    RawClient raw;
    ASSERT_TRUE(raw.Connect(port));
    MsgDesc first = MakeMsgDesc(), by_id = MakeMsgDesc("BY-ID");
    ASSERT_EQ(Put(c, q, &first, "first").reason, DQMX_RC_NONE);
    ASSERT_EQ(Put(c, q, &by_id, "taken by its id").reason, DQMX_RC_NONE);
    // The first first-come get has the consumer made, while "BY-ID" waits.
    MsgDesc md = MakeMsgDesc();
    ASSERT_EQ(Get(c, q, &md, 0, DQMX_MATCH_NONE).data, "first");
    // This repeats the library's own way of naming a queue's consumer. If the two drift apart,
    // waiting() stays at -1 and the last check fails.
    std::string consumer = "Q" + dqmx::HexToken("LEFT.BEHIND");
    // Gives the number of pull requests open at the consumer, or -1 when its state cannot be read,
    // for instance because it does not exist yet.
    auto waiting = [&] {
        jsConsumerInfo *info = nullptr;
        if (js_GetConsumerInfo(&info, raw.js, "DQMX", consumer.c_str(), nullptr, nullptr) !=
            NATS_OK)
            return int64_t(-1);
        int64_t n = info->NumWaiting;
        jsConsumerInfo_Destroy(info);
        return n;
    };
    // Waits up to about 2 seconds for the consumer to show up. It has to exist before the get by
    // id, or it would never have counted the message that is about to vanish.
    for (int i = 0; i < 100 && waiting() < 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Get(c, q, &by_id, 0, DQMX_MATCH_MSG_ID).data, "taken by its id");
    ASSERT_TRUE(QueueEmptiesOnTheBroker(raw.js, "LEFT.BEHIND"));
    // Covers gets that return at once and one that waits a second, then a get without a wait
    // again, since each kind could leave a request open.
    for (int wait : {0, 1, 0}) {
        MsgDesc none = MakeMsgDesc();
        EXPECT_EQ(Get(c, q, &none, wait, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
    }
    int64_t left = waiting();
    // A request may take a moment to be cleared at the broker, so the count gets about a second to
    // reach 0. A reading of -1 does not pass as 0 either.
    for (int i = 0; i < 50 && left != 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = waiting();
    }
    EXPECT_EQ(left, 0) << "requests of gets that have ended still wait at the consumer";
    Disconnect(&c);
}

// Every get that may wait listens for wake-ups while it runs; messages keep
// arriving as gets end, which must never reach a listener already gone.
TEST_F(BrokerOps, GetsEndingWhileWakeUpsArriveAreSafe) {
    int port = StartServer().port();
    int32_t getter = Connect("127.0.0.1", port), putter = Connect("127.0.0.1", port);
    int32_t gq = OpenQueue(getter, "BUSY"), pq = OpenQueue(putter, "BUSY");
    const int kMessages = 1500;
    std::thread flood([&] {
        for (int i = 0; i < kMessages; i++) {
            MsgDesc md = MakeMsgDesc();
            // A fatal assertion in this thread only leaves the lambda. The loop below then runs
            // out of messages and ends through its misses, so the test cannot hang.
            ASSERT_EQ(Put(putter, pq, &md, std::string(2000, 'w'), DQMX_PMO_NEW_MSG_ID).reason,
                      DQMX_RC_NONE);
        }
    });
    int taken = 0;
    // Misses are counted over the whole run, not in a row. With gets that wait one second, a lost
    // message costs about three seconds before the test gives up.
    for (int misses = 0; taken < kMessages && misses < 3;) {
        MsgDesc md = MakeMsgDesc();
        // The 4096 bytes leave room for each message of 2000, so no get can fail for truncation
        // and be counted as a miss.
        Got g = Get(getter, gq, &md, 1, DQMX_MATCH_NONE, 4096);
        if (g.result.reason == DQMX_RC_NONE)
            taken++;
        else
            misses++;
    }
    flood.join();
    EXPECT_EQ(taken, kMessages);
    Disconnect(&getter);
    Disconnect(&putter);
}

// Workers of one process, each on a connection of its own, waiting for the
// same kind of message: one of them takes up each wake-up (not all of them
// at once), and never a connection that has no get to take it, which would
// keep the message waiting for the next look, a second away.
TEST_F(BrokerOps, WorkersOfOneProcessShareEachWakeUp) {
    int port = StartServer().port();
    const int kWorkers = 6, kMessages = 30;
    int32_t putter = Connect("127.0.0.1", port);
    int32_t pq = OpenQueue(putter, "JOBS");
    std::mutex mutex;
    std::condition_variable cv;
    int taken = 0;
    std::vector<int> counts(kMessages, 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; w++) {
        workers.emplace_back([&] {
            int32_t c = Connect("127.0.0.1", port);
            int32_t q = OpenQueue(c, "JOBS");
            // Each get waits at most a second, so a worker notices `stop` soon after it is set. A
            // get that comes back without a message simply leads to the next one.
            while (!stop) {
                MsgDesc md = MakeMsgDesc("", "JOB");
                Got g = Get(c, q, &md, 1, DQMX_MATCH_CORREL_ID);
                if (g.result.reason != DQMX_RC_NONE)
                    continue;
                std::lock_guard<std::mutex> lock(mutex);
                // The text of a message is its number, so the counts tell a message delivered
                // twice from one that was lost; the total alone could hide one behind the other.
                counts[std::stoi(g.data)]++;
                taken++;
                cv.notify_all();
            }
            Disconnect(&c);
        });
    }
    // A connection of the same process that listens on the queue, with
    // no get waiting there that would take these.
    int32_t idle = Connect("127.0.0.1", port);
    int32_t iq = OpenQueue(idle, "JOBS");
    MsgDesc other = MakeMsgDesc("", "OTHER");
    // This get ends empty after a second, and the connection stays open through the whole run. Its
    // earlier interest in the queue must not draw wake-ups away from the workers.
    EXPECT_EQ(Get(idle, iq, &other, 1, DQMX_MATCH_CORREL_ID).result.reason, DQMX_RC_NO_MESSAGE);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every worker waiting
    double slowest = 0;
    for (int i = 0; i < kMessages; i++) {
        MsgDesc md = MakeMsgDesc("", "JOB");
        auto start = Clock::now();
        ASSERT_EQ(Put(putter, pq, &md, std::to_string(i), DQMX_PMO_NEW_MSG_ID).reason,
                  DQMX_RC_NONE);
        std::unique_lock<std::mutex> lock(mutex);
        // The next message is put only once this one was taken, unless 5 seconds pass, so at most
        // one is normally under way and taken > i means that message i has arrived.
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return taken > i; });
        slowest = std::max(slowest, SecondsSince(start));
    }
    // The workers are joined before the counts are read, which is why the checks below need no
    // lock.
    stop = true;
    for (std::thread &t : workers)
        t.join();
    EXPECT_EQ(taken, kMessages);
    for (int i = 0; i < kMessages; i++)
        EXPECT_EQ(counts[i], 1) << "message " << i;
    // The limit lies below the one second between looks. A single message found by a look could
    // still be quick by luck, so the slowest of all thirty is what counts.
    EXPECT_LT(slowest, 0.8) << "a message waited for a look instead of its wake-up";
    Disconnect(&idle);
    Disconnect(&putter);
}

TEST_F(BrokerOps, DisconnectWakesAGetWaitingInAnotherThread) {
    int port = StartServer().port();
    int32_t c = Connect("127.0.0.1", port);
    int32_t q = OpenQueue(c, "Q");
    Got g;
    auto start = Clock::now();
    std::thread waiter([&] {
        MsgDesc md = MakeMsgDesc();
        g = Get(c, q, &md, 20, DQMX_MATCH_NONE);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The waiting thread refers to c itself, and a disconnect overwrites the variable it is given,
    // so a copy is closed and c stays unchanged.
    int32_t closing = c;
    Disconnect(&closing);
    waiter.join();
    // The waiter has been joined, so reading g is free of races. The reason must name the closed
    // connection, not an empty queue, although the get had 12 or more of its 20 seconds left.
    EXPECT_EQ(g.result.reason, DQMX_RC_BAD_CONNECTION);
    EXPECT_LT(SecondsSince(start), 5.0);
}

TEST_F(BrokerOps, ExpiredMessagesAreNeverDelivered) {
    int port = StartServer().port();
    int32_t c = Connect("127.0.0.1", port);
    int32_t q = OpenQueue(c, "Q");
    ASSERT_EQ(PutExpiring(c, q, "short-lived", 200).reason, DQMX_RC_NONE);
    ASSERT_EQ(PutExpiring(c, q, "forever", 0).reason, DQMX_RC_NONE);
    ASSERT_EQ(PutExpiring(c, q, "minute", 60000).reason, DQMX_RC_NONE);
    // After 400 ms the message of 200 ms is past its time and still first in line, so the next get
    // has to skip it and return the second one without waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    MsgDesc md = MakeMsgDesc();
    EXPECT_EQ(Get(c, q, &md, 0, DQMX_MATCH_NONE).data, "forever");
    EXPECT_EQ(Get(c, q, &md, 0, DQMX_MATCH_NONE).data, "minute");
    EXPECT_EQ(Get(c, q, &md, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
    Disconnect(&c);
}

TEST_F(BrokerOps, MessageSurvivesABrokerRestartBetweenPutAndGet) {
    NatsTestServer &s = StartServer();
    int32_t c = Connect("127.0.0.1", s.port());
    int32_t q = OpenQueue(c, "DURABLE");
    MsgDesc md = MakeMsgDesc();
    ASSERT_EQ(Put(c, q, &md, "kept", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    // The first connection is gone before the server stops, so nothing held in it can supply the
    // message later; it has to come from what the broker stored.
    Disconnect(&c);
    s.Stop();
    std::string why;
    ASSERT_TRUE(s.Start(&why)) << why;
    int32_t d = Connect("127.0.0.1", s.port());
    int32_t dq = OpenQueue(d, "DURABLE");
    MsgDesc got = MakeMsgDesc(MsgIdOf(md));
    // The id was made by the put before the restart, so the get also proves that ids outlive the
    // broker process. It may wait up to 5 seconds for the message.
    Got g = Get(d, dq, &got, 5, DQMX_MATCH_MSG_ID);
    EXPECT_EQ(g.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(g.data, "kept");
    Disconnect(&d);
}

TEST_F(BrokerOps, BrokerKilledWhileAGetWaitsFailsItWithinItsWait) {
    NatsTestServer &s = StartServer();
    int32_t c = Connect("127.0.0.1", s.port());
    int32_t q = OpenQueue(c, "Q");
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.Kill();
    });
    auto start = Clock::now();
    MsgDesc md = MakeMsgDesc();
    Got g = Get(c, q, &md, 2, DQMX_MATCH_NONE);
    killer.join();
    EXPECT_EQ(g.result.completion, DQMX_CC_FAILED);
    // A broker that has gone must not look like an empty queue: a caller told NO_MESSAGE would
    // believe that nothing was waiting for it.
    EXPECT_EQ(g.result.reason, DQMX_RC_UNAVAILABLE);
    EXPECT_LT(SecondsSince(start), 3.5);
    // A put while it is down fails within its time-out too.
    PutMsgOpts pmo = MakePutOpts(DQMX_PMO_NEW_MSG_ID);
    // The put gets a short time-out of its own, 1, so that the limit of 2.5 seconds below can tell
    // it was obeyed.
    PutInt32(pmo.data() + DQMX_PMO_TIMEOUT, 1);
    Result r;
    start = Clock::now();
    DQMX_Put(c, q, md.data(), pmo.data(), 1, "x", &r.completion, &r.reason);
    EXPECT_EQ(r.reason, DQMX_RC_UNAVAILABLE);
    EXPECT_LT(SecondsSince(start), 2.5);

    std::string why;
    ASSERT_TRUE(s.Start(&why)) << why;
    // A new connection shows that the restarted broker serves again. Nothing is asked of the old
    // one except that it can still be disconnected.
    int32_t d = Connect("127.0.0.1", s.port());
    int32_t dq = OpenQueue(d, "Q");
    MsgDesc pmd = MakeMsgDesc();
    EXPECT_EQ(Put(d, dq, &pmd, "after", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    Disconnect(&d);
    Disconnect(&c);
}

TEST_F(BrokerOps, AuthorizationRefusesAWrongPassword) {
    int port = StartServer({"--user", "app", "--pass", "right-one"}).port();
    int32_t conn = 7;
    // Over a link without TLS, no password goes out unless allowed.
    EXPECT_EQ(Connx(port, "app", "right-one", &conn).reason, DQMX_RC_PLAIN_PASSWORD);
    EXPECT_EQ(conn, -1);
    ::setenv("DQMX_NATS_ALLOW_PLAIN_PASSWORD", "1", 1);
    // With plain passwords allowed the attempt reaches the server, so the refusal is now the
    // server's and the reason changes from PLAIN_PASSWORD to NOT_AUTHORIZED.
    EXPECT_EQ(Connx(port, "app", "wrong", &conn).reason, DQMX_RC_NOT_AUTHORIZED);
    EXPECT_EQ(conn, -1);
    // With no password there is nothing to hold back, but the server demands a login and refuses
    // this one too.
    EXPECT_EQ(Connx(port, "", "", &conn).reason, DQMX_RC_NOT_AUTHORIZED);
    ASSERT_EQ(Connx(port, "app", "right-one", &conn).reason, DQMX_RC_NONE);
    Disconnect(&conn);
}

// A CA, a server certificate for 127.0.0.1 and a client certificate, made
// with the openssl program in `dir`.
bool MakeCertificates(const std::string &dir) {
    // The address goes into the server certificate as a subjectAltName because a client checks the
    // host it dialled against it. A shell loop returns the status of its last round only, so
    // without "|| exit 1" a failure for the server would be hidden by a success for the client.
    // `dir` stands in single quotes and must not contain one.
    std::string script =
        "cd '" + dir +
        "' && exec >openssl.log 2>&1 && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' >server.ext && "
        "printf 'extendedKeyUsage=clientAuth\\n' >client.ext && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout ca.key -out ca.pem -days 1 -subj /CN=dqmx-test-ca && "
        "for n in server client; do "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout $n.key -out $n.csr -subj /CN=$n && "
        "openssl x509 -req -in $n.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out $n.pem -days 1 -extfile $n.ext || exit 1; done";
    return std::system(script.c_str()) == 0;
}

TEST_F(BrokerOps, TlsVerifiesTheServerAndPresentsAClientCertificate) {
    TempDir certs;
    ASSERT_TRUE(MakeCertificates(certs.path())) << ReadFile(certs.path() + "/openssl.log");
    const std::string d = certs.path() + "/";
    // With --tlsverify the server also demands a client certificate signed by the given CA, so
    // both sides prove who they are.
    int port = StartServer({"--tls", "--tlscert", d + "server.pem", "--tlskey", d + "server.key",
                            "--tlsverify", "--tlscacert", d + "ca.pem"})
                   .port();
    int32_t conn = 7;
    EXPECT_EQ(Connx(port, "", "", &conn).reason, DQMX_RC_TLS_FAILED) << "plain connection";
    ::setenv("DQMX_NATS_CA", (d + "ca.pem").c_str(), 1);
    // Only failure is required, not one reason: under TLS 1.3 a client can learn that its
    // certificate was missing after its own side of the handshake has finished.
    EXPECT_NE(Connx(port, "", "", &conn).reason, DQMX_RC_NONE) << "no client certificate";
    ::setenv("DQMX_NATS_CERT", (d + "client.pem").c_str(), 1);
    ::setenv("DQMX_NATS_KEY", (d + "client.key").c_str(), 1);
    ASSERT_EQ(Connx(port, "", "", &conn).reason, DQMX_RC_NONE);
    int32_t q = OpenQueue(conn, "Q");
    MsgDesc md = MakeMsgDesc();
    EXPECT_EQ(Put(conn, q, &md, "over tls", DQMX_PMO_NEW_MSG_ID).reason, DQMX_RC_NONE);
    EXPECT_EQ(Get(conn, q, &md, 0, DQMX_MATCH_NONE).data, "over tls");
    Disconnect(&conn);

    // Files that are not there, or hold no certificate, fail before any
    // connection is tried.
    ::setenv("DQMX_NATS_CA", (d + "missing.pem").c_str(), 1);
    EXPECT_EQ(Connx(port, "", "", &conn).reason, DQMX_RC_TLS_FILE);
    ::setenv("DQMX_NATS_CA", (d + "server.ext").c_str(), 1);
    // server.ext exists but holds plain extension settings and no certificate, so this is the case
    // of a readable file with unusable content. The client certificate and key are still good,
    // which leaves the CA file as the one cause.
    EXPECT_EQ(Connx(port, "", "", &conn).reason, DQMX_RC_TLS_FILE);
    EXPECT_EQ(conn, -1);
}

}  // namespace
}  // namespace dqmx_test
