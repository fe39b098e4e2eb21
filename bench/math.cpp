// Evaluation of typical math channels over a 30-minute session: five formulas one at a time, and a
// dozen channels (the catalog's formula channels for a session with GPS, RPM and water
// temperature) in one evaluation. A 25 Hz grid over 30 minutes is 45,001 points; the aim is time
// linear in the grid size and a dozen channels well under 100 ms.
//
// Goal: the 16 catalog channels of a 30-minute session at most 20 ms in a fresh process, where
// every column is fresh memory (FreshCatalogChannels); beside it, the same in a warm loop, where
// memory is reused (its yardstick: what the work costs without page faults).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "fresh.h"
#include "math/context.h"
#include "yardstick.h"

namespace {

using nucleo::math::MathChannel;
using nucleo::telemetry::Channel;
using nucleo::telemetry::Session;

// A session of `minutes` with 60 s laps and logged channels at 20 Hz (GPS ones) and 10 Hz (RPM,
// water), shaped like a kart's: speed, lateral and longitudinal acceleration oscillating per lap.
Session session(double minutes) {
    Session s;
    const double span = minutes * 60;
    for (int k = 0; k * 60.0 < span; ++k) {
        nucleo::telemetry::Lap l;
        l.number = k + 1;
        l.start = k * 60.0;
        l.end = std::min(span, (k + 1) * 60.0);
        s.laps.push_back(l);
    }
    auto make = [&](const char* name, const char* unit, double hz, auto f) {
        std::vector<double> t, v;
        const auto n = static_cast<std::size_t>(span * hz) + 1;
        t.reserve(n);
        v.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double ti = static_cast<double>(i) / hz;
            t.push_back(ti);
            v.push_back(f(ti));
        }
        s.channels.push_back(Channel::make(name, name, unit, std::move(t), std::move(v)));
    };
    make("GPS Speed", "km/h", 20, [](double t) { return 70 + 30 * std::sin(t / 3); });
    make("GPS LatAcc", "g", 20, [](double t) { return 1.5 * std::sin(t / 2); });
    make("GPS LonAcc", "g", 20, [](double t) { return 0.8 * std::cos(t / 3); });
    make("RPM", "rpm", 10, [](double t) { return 11000 + 2500 * std::sin(t / 3); });
    make("Water Temp", "°C", 10, [](double t) { return 50 + t / 100; });
    return s;
}

const char* const kFormulas[] = {
    "LAP_INTEG(\"GPS Speed\"[m/s])",
    "SQRT(\"GPS LatAcc\"^2+\"GPS LonAcc\"^2)",
    "IF(ABS(\"GPS LatAcc\")>0.2, \"GPS Speed\"[m/s]^2/ABS(\"GPS LatAcc\"[m/s2]), 0/0)",
    "DERIV(ROLL_AVG(MEDIAN_FILT(\"RPM\", 2), 2))",
    "\"RPM\" / \"GPS Speed\" * EMA(\"GPS LonAcc\", 0.2)",
};

void BM_OneFormula(benchmark::State& state) {
    const Session s = session(static_cast<double>(state.range(1)));
    const std::vector<MathChannel> maths = {
        MathChannel{"F", kFormulas[state.range(0)], "", 25, "", ""}};
    for (auto _ : state) {
        auto out = nucleo::math::evaluate(maths, s);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * state.range(1) * 60 * 25);
    state.SetLabel(kFormulas[state.range(0)]);
}
BENCHMARK(BM_OneFormula)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {30}})
    ->Args({1, 10})
    ->Args({1, 90})
    ->Unit(benchmark::kMillisecond);

void BM_CatalogChannels(benchmark::State& state) {
    const Session s = session(static_cast<double>(state.range(0)));
    std::size_t channels = 0;
    for (auto _ : state) {
        auto out = nucleo::catalog::channels(s, {});
        channels = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["channels"] = static_cast<double>(channels);
}
BENCHMARK(BM_CatalogChannels)->Arg(10)->Arg(30)->Arg(90)->Unit(benchmark::kMillisecond);

const fresh::Register kFreshCatalog("catalog", [](const std::vector<std::string>& a) {
    const Session s = session(std::stod(a[0]));
    const auto t0 = fresh::start();
    auto out = nucleo::catalog::channels(s, {});
    const double secs = yardstick::seconds_since(t0);
    benchmark::DoNotOptimize(out);
    return secs;
});

void BM_FreshCatalogChannels(benchmark::State& state) {
    std::vector<double> fresh_s, warm_s;
    const Session s = session(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        const auto r = fresh::spawn("catalog", {std::to_string(state.range(0))});
        state.SetIterationTime(r.seconds);
        fresh_s.push_back(r.seconds);
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(nucleo::catalog::channels(s, {}));
        warm_s.push_back(yardstick::seconds_since(t0));
    }
    state.counters["fresh_ms"] = yardstick::median(fresh_s) * 1e3;
    state.counters["warm_ms"] = yardstick::median(warm_s) * 1e3;
}
BENCHMARK(BM_FreshCatalogChannels)
    ->Arg(30)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return fresh::main(argc, argv); }
