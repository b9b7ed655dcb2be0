// (c) A 126-byte request and its 126-byte answer through the simulated
// platform in another thread (VRSQLink_Send, then VRSQLink_Recv), beside a
// bare put/get ping-pong of the same sizes between two threads on the
// embedded queue manager (goal: ratio at most 1.5). Also reported: the
// share of the round trip spent on its two log appends, and a memcpy of
// the 252 bytes.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client_log.h"
#include "connection_handle.h"
#include "dqmx_records.h"
#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "msg_header.h"
#include "platform_sim.h"
#include "ratio.h"
#include "vrsqlink.h"

namespace {

constexpr char kAddress[] = "127.0.0.1";
constexpr int32_t kPort = 14202;
constexpr int kReps = 200;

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

// The client side: a handle on the simulator's request queue.
struct Client {
    vrsq::ConnectionHandle h;
    std::string request = std::string(vrsq::kHeaderSize, ' ');
    std::vector<char> buffer = std::vector<char>(1000);
    char id[24] = {};

    Client() {
        vrsq::CopyTextField(h.Servers[0].AnswerQName, "RT.ANSWER");
        h.RequestConn = Connect();
        h.AnswerConn = Connect();
        h.RequestQueue = Open(h.RequestConn, "RT.REQUEST");
        h.AnswerQueue = Open(h.AnswerConn, "RT.ANSWER");
        h.Timeout = 10;
        vrsq::MsgHeader header;
        memset(&header, 0, sizeof header);
        strcpy(header.FuncID, "ECHO");
        vrsq::BuildHeader(&request[0], header);
    }

    void RoundTrip() {
        VRSQLink_Send(&h, &request[0], static_cast<int>(request.size()), id);
        int length = 0;
        VRSQLink_Recv(&h, buffer.data(), static_cast<int>(buffer.size()), &length, id);
    }
};

// The bare ping-pong: one thread answers each message of PING on PONG.
struct PingPong {
    int32_t conn = Connect(), echo_conn = Connect();
    int32_t ping = Open(conn, "PP.PING"), pong = Open(conn, "PP.PONG");
    int32_t echo_ping = Open(echo_conn, "PP.PING"), echo_pong = Open(echo_conn, "PP.PONG");
    std::vector<char> message = std::vector<char>(vrsq::kHeaderSize, '0');
    std::atomic<bool> stop{false};
    std::thread echo;

    PingPong() {
        echo = std::thread([this] {
            std::vector<char> buffer(32672);
            while (!stop) {
                vrsq::MsgDesc md = vrsq::MakeMsgDesc();
                vrsq::GetMsgOpts gmo = vrsq::MakeGetMsgOpts();
                vrsq::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 1);
                int32_t length = 0, completion = 0, reason = 0;
                DQMX_Get(echo_conn, echo_ping, md.bytes, gmo.bytes, 32672, buffer.data(), &length,
                         &completion, &reason);
                if (completion == DQMX_CC_FAILED)
                    continue;
                vrsq::PutMsgOpts pmo = vrsq::MakePutMsgOpts();
                DQMX_Put(echo_conn, echo_pong, md.bytes, pmo.bytes, length, buffer.data(),
                         &completion, &reason);
            }
        });
    }
    ~PingPong() {
        stop = true;
        echo.join();
    }

    void RoundTrip() {
        vrsq::MsgDesc md = vrsq::MakeMsgDesc();
        vrsq::PutMsgOpts pmo = vrsq::MakePutMsgOpts();
        vrsq::WriteInt32(pmo.bytes, DQMX_PMO_OPTIONS, DQMX_PMO_NEW_MSG_ID);
        int32_t completion = 0, reason = 0;
        DQMX_Put(conn, ping, md.bytes, pmo.bytes, static_cast<int32_t>(message.size()),
                 message.data(), &completion, &reason);
        vrsq::GetMsgOpts gmo = vrsq::MakeGetMsgOpts();
        vrsq::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 10);
        vrsq::WriteInt32(gmo.bytes, DQMX_GMO_MATCH, DQMX_MATCH_MSG_ID);
        std::vector<char> buffer(32672);
        int32_t length = 0;
        DQMX_Get(conn, pong, md.bytes, gmo.bytes, 32672, buffer.data(), &length, &completion,
                 &reason);
    }
};

void BM_RoundTripVsPingPong(benchmark::State &state) {
    dqmx_testing::SetCallLogging(false);
    platform_sim::SimConfig config;
    config.address = kAddress;
    config.port = kPort;
    config.request_queue = "RT.REQUEST";
    std::string error;
    platform_sim::PlatformSim *sim = platform_sim::StartPlatformSim(config, &error);
    if (sim == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        Client client;
        PingPong bare;
        bench::CompareWithLimit(
            state, kReps, [&] { client.RoundTrip(); }, [&] { bare.RoundTrip(); });
        const double round_trip_ns = state.counters["measured_ns"];
        double log_seconds = bench::SecondsFor(kReps, [] {
            vrsq::AppendClientLog("FuncID=%s\n", "ECHO");
            vrsq::AppendClientLog("GetMsgOpts.WaitInterval=%d\n", 10);
        });
        const double log_ns = log_seconds / kReps * 1e9;
        state.counters["log_ns"] = log_ns;
        state.counters["log_share"] = round_trip_ns > 0 ? log_ns / round_trip_ns : 0;
    }
    platform_sim::StopPlatformSim(sim);
}
BENCHMARK(BM_RoundTripVsPingPong)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_RoundTripVsMemcpy(benchmark::State &state) {
    dqmx_testing::SetCallLogging(false);
    platform_sim::SimConfig config;
    config.address = kAddress;
    config.port = kPort;
    config.request_queue = "RT.REQUEST";
    std::string error;
    platform_sim::PlatformSim *sim = platform_sim::StartPlatformSim(config, &error);
    if (sim == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        Client client;
        std::vector<char> from(252, 'x'), to(252);
        bench::CompareWithLimit(
            state, kReps, [&] { client.RoundTrip(); },
            [&] {
                memcpy(to.data(), from.data(), from.size());
                benchmark::DoNotOptimize(to.data());
                benchmark::ClobberMemory();
            });
    }
    platform_sim::StopPlatformSim(sim);
}
BENCHMARK(BM_RoundTripVsMemcpy)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
