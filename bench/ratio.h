// Timing two paths side by side in one benchmark iteration, so the ratio
// holds on a shared machine where absolute times drift.
#ifndef BENCH_RATIO_H
#define BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "goal_report.h"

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

// The row's label, in the form goal_report.h gives: the ratio beside its
// goal and whether it is met. `note` follows the ratio (the machine's cores,
// say).
inline void ReportGoal(benchmark::State &state, double ratio, double goal,
                       const std::string &note = "") {
    state.SetLabel(GoalText("ratio", ratio, goal == kNoGoal ? NoGoal() : AtMost(goal), note));
    state.counters["goal"] = goal;
}

// As ReportGoal, for a ratio that must be at least `goal` (a speed-up).
inline void ReportGoalAtLeast(benchmark::State &state, double ratio, double goal,
                              const std::string &note = "") {
    state.SetLabel(GoalText("ratio", ratio, AtLeast(goal), note));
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

// As CompareWithLimit, with `between` run untimed after each measured call
// (to take a sent message off its queue, so that every send finds the
// memory a queue in steady use would have).
template <typename M, typename L, typename B>
void CompareWithLimitBetween(benchmark::State &state, int reps, double goal, M &&measured,
                             L &&limit, B &&between) {
    double m = 0, l = 0;
    for (auto _ : state) {
        for (int i = 0; i < reps; ++i) {
            m += SecondsFor(1, measured);
            between();
        }
        l += SecondsFor(reps, limit);
    }
    double calls = static_cast<double>(state.iterations()) * reps;
    state.counters["measured_ns"] = m / calls * 1e9;
    state.counters["limit_ns"] = l / calls * 1e9;
    double ratio = l > 0 ? m / l : 0;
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
