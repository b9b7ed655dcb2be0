// Timing two paths side by side in one benchmark iteration, so the ratio
// holds on a shared machine where absolute times drift.
#ifndef BENCH_RATIO_H
#define BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace bench {

template <typename F>
double SecondsFor(int reps, F &&f) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i)
        f();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return d.count();
}

// The ratio a benchmark must stay at or below; kNoGoal for one reported
// only (beside a memcpy of the same bytes, say, to give a scale).
constexpr double kNoGoal = 0;

// The row's label: the goal beside the ratio and whether it is met.
inline void ReportGoal(benchmark::State &state, double ratio, double goal) {
    char label[80];
    if (goal == kNoGoal) {
        snprintf(label, sizeof label, "ratio %.2f, no goal (reported only)", ratio);
    } else {
        snprintf(label, sizeof label, "ratio %.2f, goal <= %.2f: %s", ratio, goal,
                 ratio <= goal ? "met" : "NOT MET");
    }
    state.SetLabel(label);
    state.counters["goal"] = goal;
}

// Runs `measured` and `limit` `reps` times each per iteration and reports
// both per-call times in nanoseconds, measured / limit as "ratio", and the
// ratio beside its `goal`.
template <typename M, typename L>
void CompareWithLimit(benchmark::State &state, int reps, double goal, M &&measured, L &&limit) {
    double m = 0, l = 0;
    for (auto _ : state) {
        m += SecondsFor(reps, measured);
        l += SecondsFor(reps, limit);
    }
    double calls = static_cast<double>(state.iterations()) * reps;
    double ratio = l > 0 ? m / l : 0;
    state.counters["measured_ns"] = m / calls * 1e9;
    state.counters["limit_ns"] = l / calls * 1e9;
    state.counters["ratio"] = ratio;
    ReportGoal(state, ratio, goal);
}

// The limit most benchmarks report beside their path: a memcpy of the same
// bytes, kept from being optimised away.
inline void CopyBytes(void *to, const void *from, size_t n) {
    memcpy(to, from, n);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
}

}  // namespace bench

#endif  // BENCH_RATIO_H
