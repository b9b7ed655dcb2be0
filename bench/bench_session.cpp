// A whole session without requests: VRSQLink_Connect (two connections, two
// opens, the login exchange) then VRSQLink_DisConnect (the logout exchange,
// two disconnections), against the simulated platform in another thread of
// this process. Beside it, the bare put/get ping-pong of 126 bytes that the
// two exchanges are built on, done twice (a login and a logout), with the two
// connections and disconnections the session makes. The ratio tells what the
// library adds to the middleware work a session needs.
#include <string>
#include <vector>

#include "bare_middleware.h"
#include "ratio.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"

namespace {

constexpr int32_t kPort = 14210;
constexpr int kReps = 100;

// The limit: what a session does on the middleware, by hand. One thread
// answers every message of PING on PONG.
struct BareSession {
    bench::Echo echo{kPort, "BS.PING", "BS.PONG"};
    std::vector<char> message = std::vector<char>(vrsqwire::kHeaderSize, '0');
    std::vector<char> buffer = std::vector<char>(bench::kMaxMessage);

    void Session() {
        int32_t request_conn = bench::Connect(kPort), answer_conn = bench::Connect(kPort);
        int32_t ping = bench::Open(request_conn, "BS.PING");
        int32_t pong = bench::Open(answer_conn, "BS.PONG");
        bench::BareRoundTrip(request_conn, ping, answer_conn, pong, message, &buffer);  // login
        bench::BareRoundTrip(request_conn, ping, answer_conn, pong, message, &buffer);  // logout
        bench::Disconnect(request_conn);
        bench::Disconnect(answer_conn);
    }
};

void BM_ConnectLoginLogoutDisconnect(benchmark::State &state) {
    bench::SimulatedPlatform platform(state, kPort, "BS.REQUEST");
    if (!platform.Running())
        return;
    std::string ip = bench::kAddress, user = platform.config.demo_user,
                password = platform.config.demo_password;
    std::string request_q = "BS.REQUEST", answer_q = "BS.ANSWER";
    bool failed = false;
    BareSession bare;
    bench::CompareWithLimit(
        state, kReps, bench::kNoGoal,
        [&] {
            void *h = nullptr;
            failed |= VRSQLink_Connect(&h, 0, &ip[0], kPort, &user[0], &password[0], &request_q[0],
                                       &answer_q[0]) != 0;
            VRSQLink_DisConnect(h);
        },
        [&] { bare.Session(); });
    if (failed)
        state.SkipWithError("a login failed");
}
BENCHMARK(BM_ConnectLoginLogoutDisconnect)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
