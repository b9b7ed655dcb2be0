// (c) A 126-byte request and its 126-byte answer through the simulated
// platform in another thread (VRSQLink_Send, then VRSQLink_Recv), beside a
// bare put/get ping-pong of the same sizes between two threads on the
// embedded queue manager (goal: ratio at most 1.5). Also reported: the
// share of the round trip spent on its two log appends, and a memcpy of
// the 252 bytes.
#include <cstring>
#include <string>
#include <vector>

#include "bare_middleware.h"
#include "client_log.h"
#include "connection_handle.h"
#include "ratio.h"
#include "vrsqlink.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/msg_header.h"

namespace {

constexpr int32_t kPort = 14202;
constexpr int kReps = 200;

// The client side: a handle on the simulator's request queue.
struct Client {
    vrsq::ConnectionHandle h;
    std::string request = std::string(vrsqwire::kHeaderSize, ' ');
    std::vector<char> buffer = std::vector<char>(1000);
    char id[DQMX_ID_LEN] = {};

    Client() {
        vrsq::CopyTextField(h.Servers[0].AnswerQName, "RT.ANSWER");
        h.RequestConn = bench::Connect(kPort);
        h.AnswerConn = bench::Connect(kPort);
        h.RequestQueue = bench::Open(h.RequestConn, "RT.REQUEST");
        h.AnswerQueue = bench::Open(h.AnswerConn, "RT.ANSWER");
        h.Timeout = 10;
        vrsqwire::MsgHeader header;
        memset(&header, 0, sizeof header);
        strcpy(header.FuncID, "ECHO");
        vrsqwire::BuildHeader(&request[0], header);
    }

    void RoundTrip() {
        VRSQLink_Send(&h, &request[0], static_cast<int>(request.size()), id);
        int length = 0;
        VRSQLink_Recv(&h, buffer.data(), static_cast<int>(buffer.size()), &length, id);
    }
};

// The bare ping-pong: one thread answers each message of PING on PONG.
struct PingPong {
    bench::Echo echo{kPort, "PP.PING", "PP.PONG"};
    int32_t conn = bench::Connect(kPort);
    int32_t ping = bench::Open(conn, "PP.PING"), pong = bench::Open(conn, "PP.PONG");
    std::vector<char> message = std::vector<char>(vrsqwire::kHeaderSize, '0');
    std::vector<char> buffer = std::vector<char>(bench::kMaxMessage);

    void RoundTrip() { bench::BareRoundTrip(conn, ping, conn, pong, message, &buffer); }
};

void BM_RoundTripVsPingPong(benchmark::State &state) {
    bench::SimulatedPlatform platform(state, kPort, "RT.REQUEST");
    if (!platform.Running())
        return;
    Client client;
    PingPong bare;
    bench::CompareWithLimit(
        state, kReps, 1.5, [&] { client.RoundTrip(); }, [&] { bare.RoundTrip(); });
    const double round_trip_ns = state.counters["measured_ns"];
    double log_seconds = bench::SecondsFor(kReps, [] {
        vrsq::AppendClientLog("FuncID=%s\n", "ECHO");
        vrsq::AppendClientLog("GetMsgOpts.WaitInterval=%d\n", 10);
    });
    const double log_ns = log_seconds / kReps * 1e9;
    state.counters["log_ns"] = log_ns;
    state.counters["log_share"] = round_trip_ns > 0 ? log_ns / round_trip_ns : 0;
}
BENCHMARK(BM_RoundTripVsPingPong)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_RoundTripVsMemcpy(benchmark::State &state) {
    bench::SimulatedPlatform platform(state, kPort, "RT.REQUEST");
    if (!platform.Running())
        return;
    Client client;
    std::vector<char> from(252, 'x'), to(252);
    bench::CompareWithLimit(
        state, kReps, bench::kNoGoal, [&] { client.RoundTrip(); },
        [&] { bench::CopyBytes(to.data(), from.data(), from.size()); });
}
BENCHMARK(BM_RoundTripVsMemcpy)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
