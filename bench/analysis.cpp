// Lap analysis of a 30-lap session of a 1.2 km track (10 Hz GPS with half-metre noise): lap
// traces, corners and the best lap, the average line, the aligner and its per-lap work (knots,
// stations, deltas, sector times), lap cutting, and the whole opening of the session for analysis
// as the workspace does it. Build with the release preset.
#include <benchmark/benchmark.h>

#include <random>

#include "../tests/core/trace/synthetic.h"
#include "align/aligner.h"
#include "align/cut.h"
#include "align/line.h"
#include "align/shift.h"
#include "codec/session.h"
#include "codec/trace.h"
#include "trace/corners.h"

namespace {

using nucleo::align::Aligner;
using nucleo::align::Analysis;
using nucleo::trace::Trace;

// Holds the session and what is derived from it, built in dependency order: noisy fixes, a trace
// per lap, the best lap, the line averaged from it, then the aligner on that line. The benchmarks
// read these stored results, so each can time its own stage without paying for the earlier ones.
struct Fixture {
    Analysis analysis;
    std::vector<Trace> traces;
    // Index into `traces`, not a lap number.
    std::size_t best = 0;
    Trace line;
    Aligner aligner;
    // Sector ends in metres along `line`, ascending.
    std::vector<double> ends;

    Fixture() {
        // 4 × (268.58 + 31.42) = 1200 m.
        const synth::Path track = synth::rounded_square(268.584, 20);
        // 30 laps with fixes at 10 Hz.
        synth::Session s = synth::drive(track, 30, 20, 10);
        // The fixed seed gives the same noise on every run, so timings of different runs compare
        // the same work.
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> noise(-0.5, 0.5);
        for (auto& f : s.gps) {
            // The noise is in metres, so each fix is projected to the plane, moved by up to 0.5 m
            // on each axis and turned back into a fix with its time unchanged. Braces evaluate
            // left to right, so x takes its random draw before y.
            const auto p = nucleo::trace::project(f.lat, f.lon, synth::kLat0, synth::kLon0);
            f = synth::fix_at(f.t, {p.x + noise(rng), p.y + noise(rng)});
        }
        analysis.origin = synth::kOrigin;
        analysis.gps = s.gps;
        analysis.laps = s.laps;
        for (const auto& lap : s.laps) {
            if (auto t = Trace::from_gps(lap, s.gps, synth::kOrigin, 0, 0)) {
                // `traced` and `traces` grow together: entry i of one is the lap number of entry i
                // of the other. A lap that gives no trace enters neither.
                analysis.traced.push_back(lap.number);
                analysis.traces.push_back(*t);
            }
        }
        traces = analysis.traces;
        std::vector<double> lengths;
        for (const auto& t : traces) lengths.push_back(t.length());
        best = *nucleo::trace::best_lap(analysis.laps, lengths);
        line = *nucleo::align::average_session(analysis, traces[best]);
        aligner = Aligner::make(line, 10, 15);
        // Three ends 300 m apart, then the line's own length, because a line averaged from noisy
        // laps need not measure exactly 1200 m.
        ends = {300, 600, 900, line.length()};
    }
};

// Built on the first call and shared afterwards. Benchmarks call it before their timed loop, so
// the setup is not measured, and the const reference keeps one from changing another's input.
const Fixture& fx() {
    static const Fixture f;
    return f;
}

void BM_TracesOp(benchmark::State& state) {
    const Fixture& f = fx();
    // The request is encoded once, outside the loop. Its fields are written in sequence, so their
    // order is part of the operation's input format.
    nucleo::wire::W w;
    synth::put_gps(w, f.analysis.gps);
    synth::put_gps(w, {synth::kOrigin});
    w.f64(0);
    w.f64(0);
    nucleo::codec::put_laps(w, f.analysis.laps);
    for (auto _ : state) {
        ZvBuffer b = zv_call(20, w.data(), w.size());
        benchmark::DoNotOptimize(b.ptr);
        // Released on every iteration, so the cost of freeing is timed too and results don't pile
        // up.
        zv_free(b);
    }
}
BENCHMARK(BM_TracesOp)->Unit(benchmark::kMillisecond);

void BM_BestLapAndCorners(benchmark::State& state) {
    const Fixture& f = fx();
    std::vector<double> lengths;
    for (const auto& t : f.traces) lengths.push_back(t.length());
    for (auto _ : state) {
        const auto b = nucleo::trace::best_lap(f.analysis.laps, lengths);
        // The corners are found on the lap just chosen, so keeping this result also keeps the
        // `best_lap` call from being optimised away.
        benchmark::DoNotOptimize(nucleo::trace::detect_corners(f.traces[*b]));
    }
}
BENCHMARK(BM_BestLapAndCorners)->Unit(benchmark::kMicrosecond);

void BM_AverageSession(benchmark::State& state) {
    const Fixture& f = fx();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nucleo::align::average_session(f.analysis, f.traces[f.best]));
    }
}
BENCHMARK(BM_AverageSession)->Unit(benchmark::kMillisecond);

void BM_AlignerNew(benchmark::State& state) {
    const Fixture& f = fx();
    // Same arguments as in the fixture and in BM_OpenSession; change them together or the results
    // describe different aligners.
    for (auto _ : state) benchmark::DoNotOptimize(Aligner::make(f.line, 10, 15));
}
BENCHMARK(BM_AlignerNew)->Unit(benchmark::kMicrosecond);

// Operations 37-43 for every lap of the session.
void BM_AlignedWorkPerSession(benchmark::State& state) {
    const Fixture& f = fx();
    const int which = static_cast<int>(state.range(0));
    const Trace& ref = f.traces[f.best];
    for (auto _ : state) {
        for (const Trace& t : f.traces) {
            // There is no default, so an argument without a case would time an empty loop.
            switch (which) {
                case 37:
                    benchmark::DoNotOptimize(f.aligner.knots(t));
                    break;
                case 38:
                    benchmark::DoNotOptimize(f.aligner.stations(t));
                    break;
                case 39:
                    benchmark::DoNotOptimize(f.aligner.reference_distances(t, ref));
                    break;
                case 40:
                    benchmark::DoNotOptimize(f.aligner.delta(t, ref));
                    break;
                case 41:
                    benchmark::DoNotOptimize(f.aligner.follows(t));
                    break;
                case 42:
                    benchmark::DoNotOptimize(f.aligner.cuts(t, f.ends));
                    break;
                case 43:
                    benchmark::DoNotOptimize(f.aligner.sector_times(t, f.ends));
                    break;
            }
        }
    }
}
// Both bounds are included, giving seven separate results.
BENCHMARK(BM_AlignedWorkPerSession)->DenseRange(37, 43)->Unit(benchmark::kMillisecond);

void BM_CutSession(benchmark::State& state) {
    const Fixture& f = fx();
    // Fetched before the loop, so only the cutting is timed.
    const auto* gate = f.aligner.finish();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nucleo::align::cut_session(f.analysis, *gate, {}, 0, 0));
    }
}
BENCHMARK(BM_CutSession)->Unit(benchmark::kMillisecond);

void BM_AlignedLaps(benchmark::State& state) {
    const Fixture& f = fx();
    for (auto _ : state) {
        // The shift is worked out again each time, so the result covers both finding it and
        // applying it.
        const auto s = nucleo::align::session_shift(f.aligner, f.analysis);
        benchmark::DoNotOptimize(
            nucleo::align::aligned_laps(f.aligner, f.analysis, s.first, s.second));
    }
}
BENCHMARK(BM_AlignedLaps)->Unit(benchmark::kMillisecond);

// Opening the session for analysis: traces of every lap, best lap, its corners, the average line
// seeded by it, the aligner, and the delta and sector times of every lap against the best.
void BM_OpenSession(benchmark::State& state) {
    const Fixture& f = fx();
    for (auto _ : state) {
        // A fresh analysis per iteration, so traces start empty; filling it from the fixture
        // counts in the time.
        Analysis a;
        a.origin = f.analysis.origin;
        a.gps = f.analysis.gps;
        a.laps = f.analysis.laps;
        std::vector<double> lengths;
        for (const auto& lap : a.laps) {
            auto t = Trace::from_gps(lap, a.gps, *a.origin, 0, 0);
            // A lap without a trace counts as length 0, which keeps `lengths` at one entry per
            // lap.
            lengths.push_back(t ? t->length() : 0.0);
            if (t) {
                a.traced.push_back(lap.number);
                // The move empties `t`, so its length has to be read before this.
                a.traces.push_back(std::move(*t));
            }
        }
        const std::size_t best = *nucleo::trace::best_lap(a.laps, lengths);
        benchmark::DoNotOptimize(nucleo::trace::detect_corners(a.traces[best]));
        const Trace line = *nucleo::align::average_session(a, a.traces[best]);
        const Aligner al = Aligner::make(line, 10, 15);
        for (const Trace& t : a.traces) {
            benchmark::DoNotOptimize(al.delta(t, a.traces[best]));
            // The sector ends come from the fixture, whose line is averaged from the same laps.
            benchmark::DoNotOptimize(al.sector_times(t, f.ends));
        }
    }
}
BENCHMARK(BM_OpenSession)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
