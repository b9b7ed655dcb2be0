// Takes whose answers are lost, and wake-ups that lie: the broker backend
// never delivers what the stream did not store for the queue, and never
// loses a message because a get did not hear back in time.
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dqmxapi.h"
#include "loopback_listener.h"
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

// A put whose answer comes later than it waits sends the message again,
// under the one de-duplication id it keeps for the put: however many times
// it was sent, the queue holds it once.
TEST_F(LostAnswers, APutSentAgainAfterALostAnswerIsStoredOnce) {
    int port = StartServer().port();
    SlowLink slow(port, std::chrono::milliseconds(0));
    int32_t putter = Connect("127.0.0.1", slow.port());
    int32_t pq = OpenQueue(putter, "Q");
    // The first send's answer takes 3 s, longer than a single request waits
    // (2 s): the put sends again; from 3 s on the link is fast, so the
    // second send is answered (the first's answer, late, is not its own).
    slow.SetDelay(std::chrono::milliseconds(1500));
    std::thread heal([&slow] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        slow.SetDelay(std::chrono::milliseconds(0));
    });
    MsgDesc md = MakeMsgDesc("SENT-AGAIN");
    PutMsgOpts pmo = MakePutOpts(0);
    PutInt32(pmo.data() + DQMX_PMO_TIMEOUT, 12);
    Result put;
    DQMX_Put(putter, pq, md.data(), pmo.data(), 7, "payload", &put.completion, &put.reason);
    heal.join();
    ASSERT_EQ(put.reason, DQMX_RC_NONE) << "an answer arrives within the put's 12 s";

    int32_t getter = Connect("127.0.0.1", port);
    int32_t gq = OpenQueue(getter, "Q");
    MsgDesc first = MakeMsgDesc();
    EXPECT_EQ(Get(getter, gq, &first, 1, DQMX_MATCH_NONE).data, "payload");
    MsgDesc second = MakeMsgDesc();
    EXPECT_EQ(Get(getter, gq, &second, 1, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE)
        << "stored twice";
    Disconnect(&getter);
    Disconnect(&putter);
}

// The sequence of the first message stored on `queue`, or 0.
uint64_t FirstSequence(jsCtx *js, const std::string &queue) {
    std::string filter = dqmx::QueueFilter(dqmx::SharedPlace("DQMX", queue));
    jsDirectGetMsgOptions dg;
    jsDirectGetMsgOptions_Init(&dg);
    dg.NextBySubject = filter.c_str();
    natsMsg *m = nullptr;
    if (js_DirectGetMsg(&m, js, "DQMX", nullptr, &dg) != NATS_OK)
        return 0;
    const char *seq = nullptr;
    natsMsgHeader_Get(m, "Nats-Sequence", &seq);
    uint64_t n = seq != nullptr ? std::strtoull(seq, nullptr, 10) : 0;
    natsMsg_Destroy(m);
    return n;
}

// A getter that died holding a message: its claim stands on the stream.
// While its hold lasts nobody takes the message; once it has run out any get
// takes the message over, a get with no wait as well (it is the take's last
// step, not a new look), and delivers it marked; later gets do not find it
// again.
TEST_F(LostAnswers, AHoldThatRanOutIsTakenOverEvenByAGetWithNoWait) {
    for (int32_t match : {DQMX_MATCH_MSG_ID, DQMX_MATCH_NONE}) {
        SCOPED_TRACE(match == DQMX_MATCH_NONE ? "first come" : "by message id");
        int port = StartServer().port();
        int32_t c = Connect("127.0.0.1", port);
        int32_t q = OpenQueue(c, "DEAD.HOLDER");
        RawClient raw;
        ASSERT_TRUE(raw.Connect(port));
        jsCtx *js = raw.js;
        if (match == DQMX_MATCH_NONE) {
            // First-come gets go through the queue's consumer once it is made.
            MsgDesc none = MakeMsgDesc();
            EXPECT_EQ(Get(c, q, &none, 0, match).result.reason, DQMX_RC_NO_MESSAGE);
            std::string consumer = "Q" + dqmx::HexToken("DEAD.HOLDER");
            jsConsumerInfo *info = nullptr;
            for (int i = 0; i < 100 && info == nullptr; i++) {
                if (js_GetConsumerInfo(&info, js, "DQMX", consumer.c_str(), nullptr, nullptr) !=
                    NATS_OK) {
                    info = nullptr;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            ASSERT_NE(info, nullptr) << "the queue's consumer was never made";
            jsConsumerInfo_Destroy(info);
        }
        MsgDesc put = MakeMsgDesc("HELD");
        ASSERT_EQ(Put(c, q, &put, "held by the dead").reason, DQMX_RC_NONE);
        uint64_t seq = FirstSequence(js, "DEAD.HOLDER");
        ASSERT_NE(seq, 0u);
        dqmx::ClaimRecord dead{"Dead0Holder0-1", 1500, false};
        std::string record = dqmx::EncodeClaim(dead);
        std::string subject = dqmx::ClaimSubject(dqmx::SharedPlace("DQMX", "DEAD.HOLDER"), seq);
        ASSERT_EQ(js_Publish(nullptr, js, subject.c_str(), record.data(),
                             static_cast<int>(record.size()), nullptr, nullptr),
                  NATS_OK);
        MsgDesc early = MakeMsgDesc("HELD");
        EXPECT_EQ(Get(c, q, &early, 0, match).result.reason, DQMX_RC_NO_MESSAGE)
            << "its hold still stands";
        std::this_thread::sleep_for(std::chrono::milliseconds(1700));  // the hold runs out

        MsgDesc md = MakeMsgDesc("HELD");
        Got got = Get(c, q, &md, 0, match);
        EXPECT_EQ(got.result.reason, DQMX_RC_NONE);
        EXPECT_EQ(got.data, "held by the dead");
        EXPECT_EQ(Field(md, DQMX_MD_REDELIVERED, 1), "\x01") << "taken over: marked";
        MsgDesc again = MakeMsgDesc("HELD");
        EXPECT_EQ(Get(c, q, &again, 1, match).result.reason, DQMX_RC_NO_MESSAGE);
        Disconnect(&c);
    }
}

// The queue's consumer past a message it will not offer again (as after
// the engine reset a stream under it and gave the sequences it had
// delivered to new messages; here, a reader gave it back for an hour):
// first-come gets do not leave the message stored for ever. Once it has
// waited longer than holds and give-backs explain, it is taken from the
// stream itself, once, and the one behind it by the next get at once.
TEST_F(LostAnswers, AMessageTheConsumerPassedOverIsStillDelivered) {
    ::setenv("DQMX_NATS_HOLD_SECONDS", "1", 1);
    int port = StartServer().port();
    int32_t putter = Connect("127.0.0.1", port);
    int32_t pq = OpenQueue(putter, "PASSED.OVER");
    RawClient raw;
    ASSERT_TRUE(raw.Connect(port));
    natsConnection *nc = raw.nc;

    std::string name = "Q" + dqmx::HexToken("PASSED.OVER");
    int32_t getter = Connect("127.0.0.1", port);
    int32_t gq = OpenQueue(getter, "PASSED.OVER");
    for (int i = 0; i < 5; i++) {  // until the getter uses the consumer
        MsgDesc none = MakeMsgDesc();
        EXPECT_EQ(Get(getter, gq, &none, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Two messages, each delivered to a reader that gives it back for an hour.
    std::string next = "$JS.API.CONSUMER.MSG.NEXT.DQMX." + name;
    for (const char *id : {"PASSED-1", "PASSED-2"}) {
        MsgDesc put = MakeMsgDesc(id);
        ASSERT_EQ(Put(putter, pq, &put, "passed over").reason, DQMX_RC_NONE);
        natsMsg *taken = nullptr;
        ASSERT_EQ(natsConnection_RequestString(&taken, nc, next.c_str(),
                                               "{\"batch\":1,\"expires\":1000000000}", 2000),
                  NATS_OK);
        ASSERT_GT(natsMsg_GetDataLength(taken), 0);
        ASSERT_EQ(natsConnection_PublishString(nc, natsMsg_GetReply(taken),
                                               "-NAK {\"delay\":3600000000000}"),
                  NATS_OK);
        natsConnection_Flush(nc);
        natsMsg_Destroy(taken);
    }
    MsgDesc young = MakeMsgDesc();
    EXPECT_EQ(Get(getter, gq, &young, 2, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE)
        << "the consumer offered it again, or it was taken before it was overdue";

    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // overdue 4 s after its put
    MsgDesc md = MakeMsgDesc();
    Got got = Get(getter, gq, &md, 3, DQMX_MATCH_NONE);
    EXPECT_EQ(got.result.reason, DQMX_RC_NONE);
    EXPECT_EQ(got.data, "passed over");
    // One taken, the next get looks again at once, one with no wait as well.
    MsgDesc md2 = MakeMsgDesc();
    EXPECT_EQ(Get(getter, gq, &md2, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_NONE);
    EXPECT_NE(MsgIdOf(md2), MsgIdOf(md));
    MsgDesc again = MakeMsgDesc();
    EXPECT_EQ(Get(getter, gq, &again, 1, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
    Disconnect(&getter);
    Disconnect(&putter);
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

    RawClient raw;
    ASSERT_TRUE(raw.Connect(port));
    natsConnection *nc = raw.nc;
    dqmx::MessageIds ids;
    ids.msg_id[0] = 'A';
    std::string wake = dqmx::WakeSubject(dqmx::SharedPlace("DQMX", "Q"), ids);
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
    Disconnect(&c);
}

}  // namespace
}  // namespace dqmx_test

namespace dqmx_test {
namespace {

// A peer on a loopback port that plays a server's first step and no more:
// it sends `info` (nothing when empty) to whoever connects, keeps what the
// client sends, and then stays silent.
class SilentPeer {
  public:
    explicit SilentPeer(std::string info) : info_(std::move(info)) {
        listener_ = ListenOnLoopback(&port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~SilentPeer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    std::string Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

  private:
    void Serve() {
        std::vector<int> clients;
        while (!stop_) {
            pollfd p = {listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) {
                int c = ::accept(listener_, nullptr, nullptr);
                if (c >= 0) {
                    if (!info_.empty())
                        ::send(c, info_.data(), info_.size(), MSG_NOSIGNAL);
                    clients.push_back(c);
                }
            }
            for (int c : clients) {
                pollfd q = {c, POLLIN, 0};
                char buf[4096];
                ssize_t got = ::poll(&q, 1, 0) == 1 ? ::recv(c, buf, sizeof buf, 0) : 0;
                if (got > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.append(buf, size_t(got));
                }
            }
        }
        for (int c : clients)
            ::close(c);
    }
    std::string info_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

const char kInfo[] =
    "INFO {\"server_id\":\"peer\",\"version\":\"2.9.10\",\"go\":\"go\",\"host\":\"127.0.0.1\","
    "\"port\":4222,\"headers\":true,\"max_payload\":1048576,\"proto\":1%s}\r\n";

std::string Info(const char *extra) {
    char line[512];
    std::snprintf(line, sizeof line, kInfo, extra);
    return line;
}

// Whatever the peer does, a connect ends within its time; one that asks for
// no login is given no password, even when the caller has one.
TEST_F(LostAnswers, ConnectEndsInItsTimeWhateverThePeerDoes) {
    struct Case {
        const char *what;
        std::string info;
    } cases[] = {
        {"says nothing", ""},
        {"sends its first line, then nothing", Info("")},
    };
    for (const Case &c : cases) {
        SilentPeer peer(c.info);
        int32_t conn = 7;
        Result r;
        auto start = Clock::now();
        DQMX_Connx("127.0.0.1", peer.port(), "user", "secret-password", &conn, &r.completion,
                   &r.reason);
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(r.reason, DQMX_RC_UNAVAILABLE) << c.what;
        EXPECT_EQ(conn, -1) << c.what;
        EXPECT_LT(took, 3.0) << c.what;
        EXPECT_EQ(peer.Received().find("secret-password"), std::string::npos)
            << c.what << ": " << peer.Received();
    }
}

TEST_F(LostAnswers, APasswordGoesOnlyWhereItIsAskedFor) {
    ::setenv("DQMX_NATS_ALLOW_PLAIN_PASSWORD", "1", 1);
    struct Case {
        const char *what;
        const char *extra;
        bool sent;
    } cases[] = {
        {"asks for none", "", false},
        {"asks for a login", ",\"auth_required\":true", true},
    };
    for (const Case &c : cases) {
        SilentPeer peer(Info(c.extra));
        int32_t conn = 7;
        Result r;
        DQMX_Connx("127.0.0.1", peer.port(), "user", "secret-password", &conn, &r.completion,
                   &r.reason);
        EXPECT_NE(r.reason, DQMX_RC_NONE) << c.what;
        EXPECT_EQ(peer.Received().find("secret-password") != std::string::npos, c.sent)
            << c.what << ": " << peer.Received();
    }
}

}  // namespace
}  // namespace dqmx_test
