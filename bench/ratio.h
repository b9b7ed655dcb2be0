// Timing two paths side by side in one benchmark iteration, so the ratio
// holds on a shared machine where absolute times drift.
#ifndef BENCH_RATIO_H
#define BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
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

// Runs `measured` and `limit` `reps` times each per iteration and reports
// both per-call times in nanoseconds and measured / limit as "ratio".
template <typename M, typename L>
void CompareWithLimit(benchmark::State &state, int reps, M &&measured, L &&limit) {
    double m = 0, l = 0;
    for (auto _ : state) {
        m += SecondsFor(reps, measured);
        l += SecondsFor(reps, limit);
    }
    double calls = static_cast<double>(state.iterations()) * reps;
    state.counters["measured_ns"] = m / calls * 1e9;
    state.counters["limit_ns"] = l / calls * 1e9;
    state.counters["ratio"] = l > 0 ? m / l : 0;
}

// As CompareWithLimit, with `between` run untimed after each measured call
// (to take a sent message off its queue, so that every send finds the
// memory a queue in steady use would have).
template <typename M, typename L, typename B>
void CompareWithLimitBetween(benchmark::State &state, int reps, M &&measured, L &&limit,
                             B &&between) {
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
    state.counters["ratio"] = l > 0 ? m / l : 0;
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
