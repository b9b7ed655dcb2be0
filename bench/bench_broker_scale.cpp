// Scaling out over a NATS JetStream broker: k simulator processes (one
// worker each) and k client processes on one request queue and one answer
// queue, for k = 1, 2 and 4, each client running whole sessions one after
// another (connect with its login, a 37 KB echo, disconnect with its
// logout) for the same window of time. Sessions per second of all clients
// together; goal: 4 pairs at least 3 times 1 pair (on a machine with the
// cores for them: the core count is printed beside it). Each k has a stream
// of its own, so that what an earlier k left deleted does not slow it.
//
// `bench_broker_scale --client PORT START END` is one client: it waits until
// START, runs sessions until END (milliseconds of the system clock, which
// every process shares) and prints the number it finished by then; exit
// status 1 when a session failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dqmxapi.h"
#include "nats_bench.h"
#include "nats_test_server.h"
#include "ratio.h"
#include "whole_session.h"

namespace {

constexpr char kRequestQ[] = "SCALE.REQUEST";
constexpr char kAnswerQ[] = "SCALE.ANSWER";
constexpr int kPairs[] = {1, 2, 4};
constexpr long long kStartDelayMs = 1500;  // for the processes to start
constexpr long long kWindowMs = 4000;

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int RunClient(int port, long long start, long long end) {
    const std::string request = bench::SessionRequest();
    std::vector<char> buffer;
    std::this_thread::sleep_for(std::chrono::milliseconds(start - NowMs()));
    long sessions = 0;
    while (NowMs() < end) {
        if (!bench::WholeSession("127.0.0.1", port, kRequestQ, kAnswerQ, request, &buffer)) {
            printf("failed after %ld sessions\n", sessions);
            return 1;
        }
        if (NowMs() <= end)
            ++sessions;
    }
    printf("%ld\n", sessions);
    return 0;
}

// Sessions per second of `pairs` simulators and clients; -1 with the first
// client's complaint in *why when a client failed.
double PairsRate(int pairs, std::string *why) {
    const std::string port = std::to_string(bench::NatsPort());
    const std::string stream_name = "SCALE" + std::to_string(pairs);
    const std::string stream = "DQMX_NATS_STREAM=" + stream_name;
    // The stream made once here, before the processes all connect at once.
    ::setenv("DQMX_NATS_STREAM", stream_name.c_str(), 1);
    int32_t conn = -1, completion = 0, reason = 0;
    DQMX_Connx("127.0.0.1", bench::NatsPort(), "", "", &conn, &completion, &reason);
    DQMX_Disconn(&conn, 0, &completion, &reason);

    dqmx_test::TempDir dir;
    std::vector<std::unique_ptr<dqmx_test::Child>> sims, clients;
    for (int i = 0; i < pairs; ++i) {
        sims.push_back(std::make_unique<dqmx_test::Child>(
            std::vector<std::string>{BENCH_PLATFORM_SIM, "--port", port, "--queue", kRequestQ,
                                     "--workers", "1"},
            std::vector<std::string>{"DQMX_TRANSPORT=nats", stream}, "/dev/null"));
    }
    const long long start = NowMs() + kStartDelayMs, end = start + kWindowMs;
    for (int i = 0; i < pairs; ++i) {
        clients.push_back(std::make_unique<dqmx_test::Child>(
            std::vector<std::string>{bench::SelfPath(), "--client", port, std::to_string(start),
                                     std::to_string(end)},
            std::vector<std::string>{"DQMX_TRANSPORT=nats", stream},
            dir.path() + "/client" + std::to_string(i)));
    }
    long total = 0;
    bool failed = false;
    for (int i = 0; i < pairs; ++i) {
        int status = clients[i]->Wait(static_cast<int>((kStartDelayMs + kWindowMs) / 1000) + 60);
        std::string out = dqmx_test::ReadFile(dir.path() + "/client" + std::to_string(i));
        if (status != 0 && !failed) {
            *why = "a client failed: " + out.substr(0, out.find('\n'));
            failed = true;
        }
        total += std::atol(out.c_str());
    }
    for (auto &sim : sims)
        sim->Terminate();
    for (auto &sim : sims)
        sim->Wait(10);
    ::unsetenv("DQMX_NATS_STREAM");
    return failed ? -1 : static_cast<double>(total) * 1000.0 / kWindowMs;
}

void BM_SimulatorAndClientPairs(benchmark::State &state) {
    constexpr int kCounts = static_cast<int>(std::size(kPairs));
    double rate[kCounts] = {};
    std::string why;
    for (auto _ : state) {
        for (int i = 0; i < kCounts && why.empty(); ++i)
            rate[i] = PairsRate(kPairs[i], &why);
    }
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (int i = 0; i < kCounts; ++i)
        state.counters["per_s_" + std::to_string(kPairs[i]) + "_pairs"] = rate[i];
    const double one = rate[0], four = rate[kCounts - 1];
    bench::ReportGoalAtLeast(
        state, one > 0 ? four / one : 0, 3,
        "on " + std::to_string(std::thread::hardware_concurrency()) + " cores");
}
BENCHMARK(BM_SimulatorAndClientPairs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "--client") == 0)
        return RunClient(std::atoi(argv[2]), std::atoll(argv[3]), std::atoll(argv[4]));
    ::setenv("DQMX_TRANSPORT", "nats", 1);
    return bench::RunBenchmarksWithNatsServer("bench_broker_scale", argc, argv);
}
