// Users of one broker kept apart by its permissions: with a stream for
// each queue (DQMX_NATS_STREAMS=per-queue) and each user's answers coming
// to an inbox of its own, a user can reach only its own answer queue and
// put on the platform's request queue. Another user's direct get, delete,
// purge, publish and inbox are refused, and both users' sessions work.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dqmxapi.h"
#include "nats_broker_test.h"
#include "nats_codec.h"
#include "simulator.h"
#include "vrsqcrypt.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"

namespace dqmx_test {
namespace {

constexpr char kRequestQ[] = "VRSQ.REQUEST";
constexpr char kPlatformPassword[] = "platform-secret-1";

struct User {
    const char *name, *password, *answer_queue;
};
const User kAlice = {"alice", "alice-pass-1234", "ANSWER.ALICE"};
const User kBob = {"bob", "bob-pass-12345", "ANSWER.BOB"};

std::string Stream(const std::string &queue) {
    return dqmx::OwnStreamName("DQMX", queue);
}

// The permissions the README gives a client user: put on the platform's
// request queue (but claim nothing there), everything on its own answer
// queue, answers to its own inbox.
std::string ClientUser(const User &u) {
    const std::string req = Stream(kRequestQ), own = Stream(u.answer_queue);
    const std::string inbox = "_INBOX." + dqmx::HexToken(u.name) + ".>";
    std::string allow;
    for (const std::string &s :
         {req + ".*.*", "_DQMXW." + req + ".>", "$JS.API.STREAM.INFO." + req, own + ".>",
          "$JS.API.STREAM.INFO." + own, "$JS.API.STREAM.CREATE." + own, "$JS.API.DIRECT.GET." + own,
          "$JS.API.STREAM.MSG.GET." + own, "$JS.API.STREAM.MSG.DELETE." + own,
          "$JS.API.STREAM.PURGE." + own, "$JS.API.CONSUMER.*." + own + ".>",
          "$JS.API.CONSUMER.*.*." + own + ".>", "$JS.ACK." + own + ".>"})
        allow += (allow.empty() ? "\"" : ", \"") + s + "\"";
    return std::string("{user: \"") + u.name + "\", password: \"" + u.password +
           "\", permissions: {publish: {allow: [" + allow + "], deny: [\"" + req +
           "._C.>\"]}, subscribe: {allow: [\"" + inbox + "\", \"_DQMXW." + own + ".>\"]}}}";
}

std::string UsersLine(const User &u) {
    char encrypted[64] = {};
    EncryptPassword(u.name, u.password, encrypted, sizeof encrypted);
    return std::string(u.name) + " " + encrypted + "\n";
}

void *Session(int port, const User &u) {
    std::string user = u.name, password = u.password;
    void *h = nullptr;
    int rc = VRSQLink_Connect(&h, 0, const_cast<char *>("127.0.0.1"), port, &user[0], &password[0],
                              const_cast<char *>(kRequestQ), const_cast<char *>(u.answer_queue));
    EXPECT_EQ(rc, 0) << u.name;
    return rc == 0 ? h : nullptr;
}

std::string Echo(void *h, const std::string &body) {
    vrsqwire::MsgHeader header;
    std::memset(&header, 0, sizeof header);
    std::strcpy(header.FuncID, "ECHO");
    header.BodyLen = static_cast<int32_t>(body.size());
    std::string m(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&m[0], header);
    m += body;
    char id[VRSQLINK_MSG_ID_SIZE];
    if (VRSQLink_Send(h, &m[0], static_cast<int>(m.size()), id) != 0)
        return "(send failed)";
    std::vector<char> buffer(4096);
    int length = 0;
    if (VRSQLink_Recv(h, buffer.data(), static_cast<int>(buffer.size()), &length, id) != 0)
        return "(receive failed)";
    return std::string(buffer.data() + vrsqwire::kHeaderSize,
                       size_t(length - vrsqwire::kHeaderSize));
}

natsConnection *ConnectAs(int port, const User &u) {
    natsOptions *opts = nullptr;
    natsOptions_Create(&opts);
    std::string url = "nats://127.0.0.1:" + std::to_string(port);
    natsOptions_SetURL(opts, url.c_str());
    natsOptions_SetUserInfo(opts, u.name, u.password);
    // Answers come where the user may hear them, so that a request it is
    // refused is told from one it made but cannot hear back from.
    const std::string inbox = "_INBOX." + dqmx::HexToken(u.name);
    natsOptions_SetCustomInboxPrefix(opts, inbox.c_str());
    natsConnection *nc = nullptr;
    natsConnection_Connect(&nc, opts);
    natsOptions_Destroy(opts);
    return nc;
}

// True when `subject` gets an answer for `nc` within half a second (a
// request the broker's permissions refuse gets none).
bool Answered(natsConnection *nc, const std::string &subject, const std::string &body) {
    natsMsg *reply = nullptr;
    natsStatus s = natsConnection_Request(&reply, nc, subject.c_str(), body.data(),
                                          static_cast<int>(body.size()), 500);
    if (reply != nullptr)
        natsMsg_Destroy(reply);
    return s == NATS_OK;
}

uint64_t Messages(natsConnection *platform, const std::string &stream) {
    jsCtx *js = nullptr;
    natsConnection_JetStream(&js, platform, nullptr);
    jsStreamInfo *info = nullptr;
    uint64_t n = js_GetStreamInfo(&info, js, stream.c_str(), nullptr, nullptr) == NATS_OK
                     ? info->State.Msgs
                     : UINT64_MAX;
    if (info != nullptr)
        jsStreamInfo_Destroy(info);
    jsCtx_Destroy(js);
    return n;
}

using Isolation = BrokerTest;

TEST_F(Isolation, AUserReachesOnlyItsOwnQueuesAndThePlatforms) {
    TempDir dir;
    const std::string conf = dir.path() + "/users.conf";
    FILE *f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "authorization { users = [\n"
                 "  {user: \"platform\", password: \"%s\"}\n  %s\n  %s\n] }\n",
                 kPlatformPassword, ClientUser(kAlice).c_str(), ClientUser(kBob).c_str());
    std::fclose(f);
    const std::string users = dir.path() + "/platform-users.txt";
    f = std::fopen(users.c_str(), "w");
    std::fputs((UsersLine(kAlice) + UsersLine(kBob)).c_str(), f);
    std::fclose(f);
    int port = StartServer({"-c", conf}).port();
    ::setenv("DQMX_NATS_STREAMS", "per-queue", 1);
    ::setenv("DQMX_NATS_ALLOW_PLAIN_PASSWORD", "1", 1);

    simulator::SimConfig config;
    config.port = port;
    config.request_queue = kRequestQ;
    config.users_file = users;
    config.mw_user = "platform";
    config.mw_password = kPlatformPassword;
    config.workers = 1;
    std::string error;
    simulator::SimulatorHandle sim = simulator::StartSimulatorHandle(config, &error);
    ASSERT_NE(sim, nullptr) << error;

    void *alice = Session(port, kAlice);
    void *bob = Session(port, kBob);
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(Echo(alice, "for alice"), "for alice");
    EXPECT_EQ(Echo(bob, "for bob"), "for bob");

    // A message waiting on alice's answer queue, put by the platform.
    natsConnection *platform = ConnectAs(port, {"platform", kPlatformPassword, ""});
    ASSERT_NE(platform, nullptr);
    const std::string own = Stream(kAlice.answer_queue);
    jsCtx *js = nullptr;
    natsConnection_JetStream(&js, platform, nullptr);
    ASSERT_EQ(js_Publish(nullptr, js, (own + ".-.-").c_str(), "kept", 4, nullptr, nullptr),
              NATS_OK);
    jsCtx_Destroy(js);
    const uint64_t before = Messages(platform, own);

    // Bob at alice's queue: nothing answers him, and nothing changes.
    natsConnection *intruder = ConnectAs(port, kBob);
    ASSERT_NE(intruder, nullptr);
    std::atomic<int> overheard{0};
    natsSubscription *snoop = nullptr;
    natsConnection_Subscribe(
        &snoop, intruder, "_INBOX.>",
        [](natsConnection *, natsSubscription *, natsMsg *m, void *closure) {
            ++*static_cast<std::atomic<int> *>(closure);
            natsMsg_Destroy(m);
        },
        &overheard);
    struct Attempt {
        const char *what;
        std::string subject, body;
    } attempts[] = {
        {"direct get", "$JS.API.DIRECT.GET." + own, "{\"seq\":1}"},
        {"get", "$JS.API.STREAM.MSG.GET." + own, "{\"seq\":1}"},
        {"delete", "$JS.API.STREAM.MSG.DELETE." + own, "{\"seq\":1}"},
        {"purge", "$JS.API.STREAM.PURGE." + own, "{}"},
        {"publish", own + ".-.-", "forged"},
        {"read the request queue", "$JS.API.DIRECT.GET." + Stream(kRequestQ), "{\"seq\":1}"},
        {"claim on the request queue", Stream(kRequestQ) + "._C.1", "DQC1 x-1 30000 0"},
    };
    ASSERT_TRUE(Answered(intruder, "$JS.API.STREAM.INFO." + Stream(kBob.answer_queue), ""))
        << "bob is answered on his own queue";
    for (const Attempt &a : attempts)
        EXPECT_FALSE(Answered(intruder, a.subject, a.body)) << a.what;
    EXPECT_EQ(Messages(platform, own), before) << "alice's queue is as it was";
    // Alice's session goes on, and bob heard none of its answers.
    EXPECT_EQ(Echo(alice, "again"), "again");
    EXPECT_EQ(overheard.load(), 0);

    natsSubscription_Destroy(snoop);
    natsConnection_Destroy(intruder);
    natsConnection_Destroy(platform);
    EXPECT_EQ(VRSQLink_DisConnect(alice), 0);
    EXPECT_EQ(VRSQLink_DisConnect(bob), 0);
    ::unsetenv("DQMX_NATS_STREAMS");
    ::unsetenv("DQMX_NATS_ALLOW_PLAIN_PASSWORD");
}

}  // namespace
}  // namespace dqmx_test
