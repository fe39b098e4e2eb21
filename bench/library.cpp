// Session library on a large library: 5,000 stored sessions over 25 loggers and 500 registry
// records. Measures building the entries (with and without the file-check cache), grouping and
// totals, the accent-blind search, and adopt() in its steady state (every name already known),
// which the browser and registry pages run each time they appear.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "core_main.h"
#include "library/DatabaseEntry.h"
#include "library/SessionDatabase.h"
#include "listed_sessions.h"

using namespace zavora;

namespace {

// Times the session database's work on one shared fixture of 5,000 synthetic sessions. The first
// benchmark to run builds the fixture, which fills the download index and the tags and then adopts
// the names; later ones reuse the same database and index. Each benchmark does its setup before
// its timed loop, so what stands inside the loop is the whole measurement.
struct Library {
    // Declared first so that it is destroyed last: the folder outlives the database whose storage
    // points into it.
    QTemporaryDir dir;
    DownloadIndex index;
    std::unique_ptr<SessionDatabase> db;
    QMap<QString, QString> names;

    Library() {
        db = std::make_unique<SessionDatabase>(SessionStorage(dir.path()), nullptr);
        for (int i = 0; i < 5000; ++i) {
            const auto [d, s] = bench_sessions::listed(i, 25);
            index.markDownloaded(s, d, {dir.path() + "/" + s.fileName, {}}, {}, false, {},
                                 QDateTime::currentDateTimeUtc());
            SessionTags t;
            // Session 15 gets "Copa 5" here and "Categoria 3" below; session 450 wraps round to
            // "Copa 0".
            if (i % 3 == 0) t.championship = QStringLiteral("Copa %1").arg((i / 3) % 150);
            if (i % 5 == 0) t.kart = QStringLiteral("Categoria %1").arg(i % 4);
            // A session whose index is a multiple of neither 3 nor 5 (8 in every 15) gets no entry
            // in the map.
            if (!t.isEmpty())
                const_cast<QMap<QString, SessionTags>&>(db->tags())
                    .insert(sessionKey(d.id(), s), t);
        }
        // 200 drivers, 150 tracks and 150 championships: 500 registry records.
        db->adopt(db->entries(index, names));
    }
};

// Google Benchmark may call a function several times while choosing an iteration count; the static
// makes only the first call pay for the build.
Library& library() {
    static Library& lib = kept::keep(std::make_unique<Library>());
    return lib;
}

void entries(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) benchmark::DoNotOptimize(lib.db->entries(lib.index, lib.names));
}

void entriesWithoutFileCache(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        // Has to be inside the loop, since the previous pass's entries() fills the cache again;
        // its own cost is timed too.
        lib.db->invalidateFiles();
        benchmark::DoNotOptimize(lib.db->entries(lib.index, lib.names));
    }
}

void groups(benchmark::State& state) {
    Library& lib = library();
    const QList<DatabaseEntry> es = lib.db->entries(lib.index, lib.names);
    // The benchmark argument is cast straight to the enum, so the registered range must match its
    // values.
    const auto by = DatabaseGrouping(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionDatabase::groups(es, by, DatabaseSort::newest));
}

void entriesGroupsAndStats(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        // Rebuilt on every pass, unlike in groups, so the figure covers a full refresh from index
        // to totals.
        const QList<DatabaseEntry> es = lib.db->entries(lib.index, lib.names);
        benchmark::DoNotOptimize(
            SessionDatabase::groups(es, DatabaseGrouping::driver, DatabaseSort::newest));
        benchmark::DoNotOptimize(DatabaseStats(es));
    }
}

void search(benchmark::State& state) {
    Library& lib = library();
    const QList<DatabaseEntry> es = lib.db->entries(lib.index, lib.names);
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionDatabase::search(es, QStringLiteral("piloto 7 copa")));
}

void adopt(benchmark::State& state) {
    Library& lib = library();
    // The same entries the constructor adopted, so even the first timed pass meets known names.
    const QList<DatabaseEntry> es = lib.db->entries(lib.index, lib.names);
    const qsizetype records =
        lib.db->drivers().size() + lib.db->tracks().size() + lib.db->championships().size();
    state.counters["records"] = double(records);
    for (auto _ : state) benchmark::DoNotOptimize(lib.db->adopt(es));
}

}  // namespace

BENCHMARK(entries)->Unit(benchmark::kMillisecond);
BENCHMARK(entriesWithoutFileCache)->Unit(benchmark::kMillisecond);
// Both ends are included: six runs, one per grouping value from 0 to 5.
BENCHMARK(groups)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(entriesGroupsAndStats)->Unit(benchmark::kMillisecond);
BENCHMARK(search)->Unit(benchmark::kMillisecond);
BENCHMARK(adopt)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return core_bench::main(argc, argv); }
