// A whole session without requests: VRSQLink_Connect (two connections, two
// opens, the login exchange) then VRSQLink_DisConnect (the logout exchange,
// two disconnections), against the simulated platform in another thread of
// this process. Beside it, the bare put/get ping-pong of 126 bytes that the
// two exchanges are built on, done twice (a login and a logout), with the two
// connections and disconnections the session makes. The ratio tells what the
// library adds to the middleware work a session needs.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dqmx_records.h"
#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "msg_header.h"
#include "platform_sim.h"
#include "ratio.h"
#include "vrsqlink.h"

namespace {

constexpr char kAddress[] = "127.0.0.1";
constexpr int32_t kPort = 14210;
constexpr int kReps = 100;

int32_t Open(int32_t conn, const char *name) {
    vrsq::ObjDesc od = vrsq::MakeObjDesc(name);
    int32_t object = -1, completion = 0, reason = 0;
    DQMX_Open(conn, od.bytes, DQMX_OPEN_OPTIONS, &object, &completion, &reason);
    return object;
}

int32_t Connect() {
    int32_t conn = -1, completion = 0, reason = 0;
    DQMX_Connx(kAddress, kPort, "bench", "", &conn, &completion, &reason);
    return conn;
}

void Disconnect(int32_t conn) {
    int32_t completion = 0, reason = 0;
    DQMX_Disconn(&conn, 0, &completion, &reason);
}

// The limit: what a session does on the middleware, by hand. One thread
// answers every message of PING on PONG.
struct BareSession {
    int32_t echo_conn = Connect();
    int32_t echo_ping = Open(echo_conn, "BS.PING"), echo_pong = Open(echo_conn, "BS.PONG");
    std::vector<char> message = std::vector<char>(vrsq::kHeaderSize, '0');
    std::vector<char> buffer = std::vector<char>(32672);
    std::atomic<bool> stop{false};
    std::thread echo;

    BareSession() {
        echo = std::thread([this] {
            std::vector<char> in(32672);
            while (!stop) {
                vrsq::MsgDesc md = vrsq::MakeMsgDesc();
                vrsq::GetMsgOpts gmo = vrsq::MakeGetMsgOpts();
                vrsq::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 1);
                int32_t length = 0, completion = 0, reason = 0;
                DQMX_Get(echo_conn, echo_ping, md.bytes, gmo.bytes, 32672, in.data(), &length,
                         &completion, &reason);
                if (completion == DQMX_CC_FAILED)
                    continue;
                vrsq::PutMsgOpts pmo = vrsq::MakePutMsgOpts();
                DQMX_Put(echo_conn, echo_pong, md.bytes, pmo.bytes, length, in.data(), &completion,
                         &reason);
            }
        });
    }
    ~BareSession() {
        stop = true;
        echo.join();
        Disconnect(echo_conn);
    }

    void RoundTrip(int32_t request_conn, int32_t ping, int32_t answer_conn, int32_t pong) {
        vrsq::MsgDesc md = vrsq::MakeMsgDesc();
        vrsq::PutMsgOpts pmo = vrsq::MakePutMsgOpts();
        vrsq::WriteInt32(pmo.bytes, DQMX_PMO_OPTIONS, DQMX_PMO_NEW_MSG_ID);
        int32_t completion = 0, reason = 0;
        DQMX_Put(request_conn, ping, md.bytes, pmo.bytes, static_cast<int32_t>(message.size()),
                 message.data(), &completion, &reason);
        vrsq::GetMsgOpts gmo = vrsq::MakeGetMsgOpts();
        vrsq::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 10);
        vrsq::WriteInt32(gmo.bytes, DQMX_GMO_MATCH, DQMX_MATCH_MSG_ID);
        int32_t length = 0;
        DQMX_Get(answer_conn, pong, md.bytes, gmo.bytes, 32672, buffer.data(), &length, &completion,
                 &reason);
    }

    void Session() {
        int32_t request_conn = Connect(), answer_conn = Connect();
        int32_t ping = Open(request_conn, "BS.PING"), pong = Open(answer_conn, "BS.PONG");
        RoundTrip(request_conn, ping, answer_conn, pong);  // login
        RoundTrip(request_conn, ping, answer_conn, pong);  // logout
        Disconnect(request_conn);
        Disconnect(answer_conn);
    }
};

void BM_ConnectLoginLogoutDisconnect(benchmark::State &state) {
    dqmx_testing::SetCallLogging(false);
    platform_sim::SimConfig config;
    config.address = kAddress;
    config.port = kPort;
    config.request_queue = "BS.REQUEST";
    std::string error;
    platform_sim::PlatformSim *sim = platform_sim::StartPlatformSim(config, &error);
    if (sim == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        std::string ip = kAddress, user = config.demo_user, password = config.demo_password;
        std::string request_q = "BS.REQUEST", answer_q = "BS.ANSWER";
        bool failed = false;
        BareSession bare;
        bench::CompareWithLimit(
            state, kReps,
            [&] {
                void *h = nullptr;
                failed |= VRSQLink_Connect(&h, 0, &ip[0], kPort, &user[0], &password[0],
                                           &request_q[0], &answer_q[0]) != 0;
                VRSQLink_DisConnect(h);
            },
            [&] { bare.Session(); });
        if (failed)
            state.SkipWithError("a login failed");
    }
    platform_sim::StopPlatformSim(sim);
}
BENCHMARK(BM_ConnectLoginLogoutDisconnect)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
