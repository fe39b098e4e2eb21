// Opening a 30-minute session (30 laps of a minute, GPS at 10 Hz, four logged channels) into the
// analysis model, as the analysis screen does it, with a fitting track map of its track in the
// library:
//   open        the whole open, from `load` to the applied result, the read running off the GUI
//               thread and awaited through the event loop (goal: under 1.5 s);
//   read        the first detached part: parse, derived channels, lap traces;
//   prepare     the second detached part: the primary session's alignments on its own line and
//               on the stored maps the map choice will try (re-cut laps and their channels);
//   apply       the part that runs on the GUI thread: `show` with the best laps, colours, the
//               stored-map walk, the automatic map and the sectors (goal: under 50 ms);
//               `apply_no_map` the same with an empty library; `apply_unprepared` the same
//               without `prepare`, for comparison;
//   first_view  what the first render asks next on the GUI thread: traces, delta and speed of
//               the shown laps and the split table.
// Each result carries its goal in milliseconds beside it ("goal_ms"). Build with the release
// preset.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

#include "analysis/model/AnalysisState.h"
#include "analysis_model/ThirtyMinutes.h"
#include "core_main.h"
#include "support/Clock.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

struct Library {
    QTemporaryDir dir;
    std::unique_ptr<SessionDatabase> withMap;
    std::unique_ptr<SessionDatabase> empty;
    std::unique_ptr<Settings> settings;
    DatabaseEntry entry;
    AnalysisData data;

    Library() {
        entry = test::storeSession(dir.path(), test::thirtyMinutes());
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
        withMap = std::make_unique<SessionDatabase>(SessionStorage(dir.path()), nullptr);
        QDir().mkpath(dir.filePath(QStringLiteral("vazia")));
        empty = std::make_unique<SessionDatabase>(
            SessionStorage(dir.filePath(QStringLiteral("vazia"))), nullptr);
        data = *AnalysisState::readNow(entry, std::nullopt, {}).data;
        const auto best = data.bestLap();
        TrackMap map = TrackMap::make(
            data.session.track, QStringLiteral("Oficial"), QString(), data.traces.at(best->number),
            data, [](const TrackCorner&, const GeoPoint&) { return std::optional<QString>(); });
        map.setEqualSectors(4);
        withMap->saveMap(map);
    }
};

Library& library() {
    static Library& lib = kept::keep(std::make_unique<Library>());
    return lib;
}

void open(benchmark::State& state) {
    Library& lib = library();
    AnalysisState model(*lib.settings, Clock::system());
    model.setDatabase(lib.withMap.get());
    for (auto _ : state) {
        auto task = model.load(lib.entry, false);
        while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (model.sessions().empty()) state.SkipWithError("a sessão não abriu");
    }
    state.counters["goal_ms"] = 1500;
}

void read(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(AnalysisState::readNow(lib.entry, std::nullopt, {}));
    state.counters["goal_ms"] = 1500;
}

void prepare(benchmark::State& state) {
    Library& lib = library();
    const QList<TrackMap> maps = lib.withMap->maps();
    for (auto _ : state)
        benchmark::DoNotOptimize(AnalysisState::prepare(lib.data, lib.entry, maps, {}));
    state.counters["goal_ms"] = 1500;
}

void applyWith(benchmark::State& state, SessionDatabase* db) {
    Library& lib = library();
    AnalysisState model(*lib.settings, Clock::system());
    model.setDatabase(db);
    const PrimaryAlignments prepared =
        AnalysisState::prepare(lib.data, lib.entry, db->maps(), db->mathChannels());
    state.counters["alignments"] = double(prepared.size());
    for (auto _ : state) {
        state.PauseTiming();
        AnalysisData copy = lib.data;
        PrimaryAlignments alignments = prepared;
        state.ResumeTiming();
        model.show(std::move(copy), lib.entry, std::move(alignments));
        benchmark::DoNotOptimize(model.segments());
    }
    state.counters["goal_ms"] = 50;
    state.counters["map_fits"] = model.mapFits() ? 1 : 0;
}

void apply(benchmark::State& state) { applyWith(state, library().withMap.get()); }
void applyNoMap(benchmark::State& state) { applyWith(state, library().empty.get()); }

// The same step without the alignments computed beforehand, as a restore of a compared session
// or a caller of `show` pays it: the yardstick of what `prepare` moves off the GUI thread.
void applyUnprepared(benchmark::State& state) {
    Library& lib = library();
    AnalysisState model(*lib.settings, Clock::system());
    model.setDatabase(lib.withMap.get());
    for (auto _ : state) {
        state.PauseTiming();
        AnalysisData copy = lib.data;
        state.ResumeTiming();
        model.show(std::move(copy), lib.entry);
        benchmark::DoNotOptimize(model.segments());
    }
}

void firstView(benchmark::State& state) {
    Library& lib = library();
    AnalysisState model(*lib.settings, Clock::system());
    model.setDatabase(lib.withMap.get());
    for (auto _ : state) {
        state.PauseTiming();
        model.show(lib.data, lib.entry);
        state.ResumeTiming();
        for (const auto& [key, trace] : model.shownLaps()) {
            benchmark::DoNotOptimize(model.values(QStringLiteral("delta"), key));
            benchmark::DoNotOptimize(model.values(QStringLiteral("gpsSpeed"), key));
        }
        benchmark::DoNotOptimize(model.splits());
    }
    state.counters["goal_ms"] = 50;
}

}  // namespace

BENCHMARK(open)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(prepare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(apply)->Unit(benchmark::kMillisecond);
BENCHMARK(applyNoMap)->Name("apply_no_map")->Unit(benchmark::kMillisecond);
BENCHMARK(applyUnprepared)->Name("apply_unprepared")->Unit(benchmark::kMillisecond);
BENCHMARK(firstView)->Name("first_view")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return core_bench::main(argc, argv); }
