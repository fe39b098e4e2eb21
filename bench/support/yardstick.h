// Helpers shared by the benchmarks: the machine's load printed with every run (the machine is
// shared with other builds, so a figure means little without it), a side-by-side measurement of
// our code and its yardstick in the same loop, and medians.
//
// `side_by_side` runs one call of ours and one of the yardstick per iteration, alternately, so both
// see the same machine at the same moment. The benchmark's time is ours (manual time); counters
// give the yardstick's median time and the median ratio, which is what a goal such as "at most
// 1.0x zlib" is read against. Run with --benchmark_repetitions to get medians of the counters too.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace yardstick {

inline std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Adds "load" to the run's context and prints the load again when the program ends.
struct LoadReport {
    LoadReport() {
        benchmark::AddCustomContext("load (1, 5, 15 min) at start", load_average());
        std::atexit([] { std::fprintf(stderr, "load at end: %s\n", load_average().c_str()); });
    }
};
inline const LoadReport kLoadReport;

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Ours and the yardstick alternately; register the benchmark with ->UseManualTime().
template <class Ours, class Yard>
void side_by_side(benchmark::State& state, Ours&& ours, Yard&& yard) {
    std::vector<double> a, b, ratio;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ours();
        const double ta = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        yard();
        const double tb = seconds_since(t0);
        state.SetIterationTime(ta);
        a.push_back(ta);
        b.push_back(tb);
        ratio.push_back(tb > 0 ? ta / tb : 0);
    }
    state.counters["ours_ms"] = median(a) * 1e3;
    state.counters["yardstick_ms"] = median(b) * 1e3;
    state.counters["x_yardstick"] = median(ratio);
}

}  // namespace yardstick
