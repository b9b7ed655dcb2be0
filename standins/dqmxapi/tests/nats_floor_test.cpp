// Where a look at a queue starts: gets by id read the stream from the
// queue's floor on, never from below a message the queue still holds, and
// from the start again once the stream is made anew.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dqmxapi.h"
#include "nats_broker_test.h"
#include "records_for_test.h"

namespace dqmx_test {
namespace {

using Clock = std::chrono::steady_clock;
using QueueFloor = BrokerTest;

std::string IdOf(int i) {
    return "FLOOR-" + std::to_string(i);
}

// Messages taken by id in another order than they were stored, with no
// wait (so each is found by a look, not a wake-up), while the floor rises
// past what was taken and another connection keeps storing behind it, on
// this queue and on another of the stream: every one is found.
TEST_F(QueueFloor, GetsByIdWithNoWaitFindEveryMessageInAnyOrder) {
    int port = StartServer().port();
    int32_t getter = Connect("127.0.0.1", port), putter = Connect("127.0.0.1", port);
    int32_t gq = OpenQueue(getter, "FLOOR.Q"), pq = OpenQueue(putter, "FLOOR.Q");
    int32_t other = OpenQueue(putter, "FLOOR.OTHER");
    const int kFirst = 120, kLater = 60;
    for (int i = 0; i < kFirst; i++) {
        MsgDesc md = MakeMsgDesc(IdOf(i));
        ASSERT_EQ(Put(putter, pq, &md, "m" + std::to_string(i)).reason, DQMX_RC_NONE);
    }
    std::vector<int> order(kFirst);
    for (int i = 0; i < kFirst; i++)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    // The lowest half first, so that the floor has somewhere to go.
    std::sort(order.begin(), order.begin() + kFirst / 2);
    std::thread later([&] {
        for (int i = kFirst; i < kFirst + kLater; i++) {
            MsgDesc md = MakeMsgDesc(IdOf(i)), noise = MakeMsgDesc();
            ASSERT_EQ(Put(putter, pq, &md, "m" + std::to_string(i)).reason, DQMX_RC_NONE);
            ASSERT_EQ(Put(putter, other, &noise, "noise", DQMX_PMO_NEW_MSG_ID).reason,
                      DQMX_RC_NONE);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (int i : order) {
        MsgDesc want = MakeMsgDesc(IdOf(i));
        Got g = Get(getter, gq, &want, 0, DQMX_MATCH_MSG_ID);
        EXPECT_EQ(g.data, "m" + std::to_string(i)) << "reason " << g.result.reason;
        if (g.result.reason != DQMX_RC_NONE)
            break;
    }
    later.join();
    for (int i = kFirst; i < kFirst + kLater; i++) {
        MsgDesc want = MakeMsgDesc(IdOf(i));
        EXPECT_EQ(Get(getter, gq, &want, 0, DQMX_MATCH_MSG_ID).data, "m" + std::to_string(i));
    }
    Disconnect(&getter);
    Disconnect(&putter);
}

// A stream deleted and made again numbers its messages from 1: a
// connection whose floor was learnt of the old one finds what the new one
// holds, within the few seconds it takes to notice.
TEST_F(QueueFloor, AStreamMadeAnewIsReadFromItsStart) {
    int port = StartServer().port();
    int32_t getter = Connect("127.0.0.1", port);
    int32_t gq = OpenQueue(getter, "FLOOR.ANEW");
    for (int i = 0; i < 30; i++) {
        MsgDesc md = MakeMsgDesc(IdOf(i));
        ASSERT_EQ(Put(getter, gq, &md, "old").reason, DQMX_RC_NONE);
        ASSERT_EQ(Get(getter, gq, &md, 0, DQMX_MATCH_MSG_ID).data, "old");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    RawClient raw;
    ASSERT_TRUE(raw.Connect(port));
    ASSERT_EQ(js_DeleteStream(raw.js, "DQMX", nullptr, nullptr), NATS_OK);
    int32_t putter = Connect("127.0.0.1", port);  // makes the stream again
    int32_t pq = OpenQueue(putter, "FLOOR.ANEW");
    MsgDesc md = MakeMsgDesc("AFTER");
    ASSERT_EQ(Put(putter, pq, &md, "new").reason, DQMX_RC_NONE);

    auto start = Clock::now();
    MsgDesc want = MakeMsgDesc("AFTER");
    Got g = Get(getter, gq, &want, 8, DQMX_MATCH_MSG_ID);
    EXPECT_EQ(g.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(g.data, "new");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 6.0);
    Disconnect(&getter);
    Disconnect(&putter);
}

}  // namespace
}  // namespace dqmx_test
