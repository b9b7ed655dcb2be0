// Whole sessions per second on the embedded queue manager against one
// simulated platform serving with 8 workers, at 1, 2, 4, 8 and 16 threads:
// each thread runs sessions one after another with handles of its own
// (VRSQLink_Connect with its login, a 37 KB echo, VRSQLink_DisConnect with
// its logout). The thread counts take turns for a short while each, a few
// rounds, so that each rate is measured beside the others in one run.
// Goals: 8 threads at least 4 times the sessions per second of 1 thread (on
// a machine with 8 free cores; the machine's core count is printed beside
// it), and 16 threads at least as many as 8.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bare_middleware.h"
#include "ratio.h"
#include "whole_session.h"

namespace {

constexpr int32_t kPort = 14240;
constexpr int kWorkers = 8;
constexpr int kThreadCounts[] = {1, 2, 4, 8, 16};
constexpr int kRounds = 3;
constexpr auto kTurn = std::chrono::milliseconds(700);

constexpr char kRequestQ[] = "SCALE.REQUEST";
constexpr char kAnswerQ[] = "SCALE.ANSWER";

// `threads` threads run whole sessions for one turn; the sessions done.
long RunTurn(int threads, const std::string &request, std::atomic<bool> *failed) {
    std::atomic<long> sessions{0};
    const auto end = std::chrono::steady_clock::now() + kTurn;
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&] {
            std::vector<char> buffer;
            while (std::chrono::steady_clock::now() < end) {
                if (!bench::WholeSession(bench::kAddress, kPort, kRequestQ, kAnswerQ, request,
                                         &buffer)) {
                    *failed = true;
                    return;
                }
                ++sessions;
            }
        });
    }
    for (std::thread &t : running)
        t.join();
    return sessions;
}

void BM_WholeSessionsByThreads(benchmark::State &state) {
    bench::SimulatedPlatform platform(state, kPort, kRequestQ, kWorkers);
    if (!platform.Running())
        return;
    const std::string request = bench::SessionRequest();
    constexpr int kCounts = static_cast<int>(std::size(kThreadCounts));
    double sessions[kCounts] = {};
    double seconds[kCounts] = {};
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        for (int round = 0; round < kRounds && !failed; ++round) {
            for (int i = 0; i < kCounts; ++i) {
                auto start = std::chrono::steady_clock::now();
                sessions[i] += static_cast<double>(RunTurn(kThreadCounts[i], request, &failed));
                std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
                seconds[i] += d.count();
            }
        }
    }
    if (failed) {
        state.SkipWithError("a session failed");
        return;
    }
    double rate[kCounts];
    for (int i = 0; i < kCounts; ++i) {
        rate[i] = seconds[i] > 0 ? sessions[i] / seconds[i] : 0;
        state.counters["per_s_" + std::to_string(kThreadCounts[i]) + "_threads"] = rate[i];
    }
    // Indexes of 1, 8 and 16 threads in kThreadCounts.
    const double one = rate[0], eight = rate[3], sixteen = rate[4];
    const std::string cores =
        "on " + std::to_string(std::thread::hardware_concurrency()) + " cores";
    state.counters["cores"] = std::thread::hardware_concurrency();
    bench::PrintGoalLine("BM_WholeSessionsByThreads/8_threads_vs_1",
                         bench::GoalText("ratio", one > 0 ? eight / one : 0, bench::AtLeast(4),
                                         cores + ", 8 free wanted"));
    bench::PrintGoalLine(
        "BM_WholeSessionsByThreads/16_threads_vs_8",
        bench::GoalText("ratio", eight > 0 ? sixteen / eight : 0, bench::AtLeast(1), cores));
    char label[96];
    snprintf(label, sizeof label, "sessions/s: %.0f at 1 thread, %.0f at 8, %.0f at 16", one, eight,
             sixteen);
    state.SetLabel(label);
}
BENCHMARK(BM_WholeSessionsByThreads)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
