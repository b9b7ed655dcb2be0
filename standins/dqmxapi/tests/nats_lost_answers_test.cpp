// Takes whose answers are lost, and wake-ups that lie: the broker backend
// never delivers what the stream did not store for the queue, and never
// loses a message because a get did not hear back in time.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "dqmxapi.h"
#include "nats_broker_test.h"
#include "nats_codec.h"
#include "records_for_test.h"
#include "slow_link.h"

namespace dqmx_test {
namespace {

using Clock = std::chrono::steady_clock;
using LostAnswers = BrokerTest;

// The client's link slower each way than a get has to wait: whichever get
// takes the message, exactly one does, and none finds it gone.
TEST_F(LostAnswers, AGetThatDoesNotHearBackInTimeLosesNothing) {
    ::setenv("DQMX_NATS_HOLD_SECONDS", "3", 1);
    for (int32_t match : {DQMX_MATCH_MSG_ID, DQMX_MATCH_NONE}) {
        int port = StartServer().port();
        SlowLink slow(port, std::chrono::milliseconds(375));
        int32_t putter = Connect("127.0.0.1", port);
        int32_t pq = OpenQueue(putter, "Q");
        MsgDesc put = MakeMsgDesc("THE-ONE");
        ASSERT_EQ(Put(putter, pq, &put, "payload").reason, DQMX_RC_NONE);

        int32_t slow_getter = Connect("127.0.0.1", slow.port());
        int32_t sq = OpenQueue(slow_getter, "Q");
        MsgDesc md = MakeMsgDesc("THE-ONE");
        Got first = Get(slow_getter, sq, &md, 1, match);
        int delivered = first.result.reason == DQMX_RC_NONE ? 1 : 0;
        if (delivered == 0) {
            EXPECT_TRUE(first.result.reason == DQMX_RC_UNAVAILABLE ||
                        first.result.reason == DQMX_RC_NO_MESSAGE)
                << first.result.reason;
        }

        // What the slow get claimed without hearing back is given up by its
        // connection, or its hold runs out: another get finds it.
        int32_t other = Connect("127.0.0.1", port);
        int32_t oq = OpenQueue(other, "Q");
        MsgDesc again = MakeMsgDesc("THE-ONE");
        Got second = Get(other, oq, &again, delivered ? 1 : 15, match);
        delivered += second.result.reason == DQMX_RC_NONE ? 1 : 0;
        EXPECT_EQ(delivered, 1) << "match " << match << ": first " << first.result.reason
                                << ", second " << second.result.reason;
        if (second.result.reason == DQMX_RC_NONE) {
            EXPECT_EQ(second.data, "payload");
            EXPECT_EQ(Field(again, DQMX_MD_REDELIVERED, 1), std::string(1, '\0'))
                << "never delivered before, so not marked";
        }
        Disconnect(&slow_getter);
        Disconnect(&other);
        Disconnect(&putter);
    }
}

// Anyone may publish on a queue's wake-up subjects: what arrives there only
// makes a waiting get look, and a get delivers only what the stream holds
// for its queue and its id.
TEST_F(LostAnswers, AForgedWakeUpIsAHintNeverData) {
    int port = StartServer().port();
    int32_t c = Connect("127.0.0.1", port);
    int32_t other_queue = OpenQueue(c, "OTHER");
    MsgDesc elsewhere = MakeMsgDesc("A");
    ASSERT_EQ(Put(c, other_queue, &elsewhere, "not for Q").reason, DQMX_RC_NONE);

    natsConnection *nc = nullptr;
    std::string url = "nats://127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(natsConnection_ConnectTo(&nc, url.c_str()), NATS_OK);
    dqmx::MessageIds ids;
    ids.msg_id[0] = 'A';
    std::string wake = dqmx::WakeSubject("DQMX", "Q", ids);
    std::thread forger([&] {
        for (int i = 0; i < 10; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The sequence of the message on OTHER, then plain bytes.
            natsConnection_PublishString(nc, wake.c_str(), "1");
            natsConnection_PublishString(nc, wake.c_str(), "FORGED BY ANOTHER BROKER CLIENT");
        }
    });
    int32_t q = OpenQueue(c, "Q");
    MsgDesc md = MakeMsgDesc("A");
    Got g = Get(c, q, &md, 2, DQMX_MATCH_MSG_ID);
    forger.join();
    EXPECT_EQ(g.result.reason, DQMX_RC_NO_MESSAGE);
    EXPECT_EQ(g.data, "");
    MsgDesc back = MakeMsgDesc("A");
    EXPECT_EQ(Get(c, other_queue, &back, 1, DQMX_MATCH_MSG_ID).data, "not for Q")
        << "the message the forged wake-up named is still where it was";
    natsConnection_Destroy(nc);
    Disconnect(&c);
}

}  // namespace
}  // namespace dqmx_test
