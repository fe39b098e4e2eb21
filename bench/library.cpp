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

using namespace zavora;

namespace {

struct Library {
    QTemporaryDir dir;
    DownloadIndex index;
    std::unique_ptr<SessionDatabase> db;
    QMap<QString, QString> names;

    Library() {
        db = std::make_unique<SessionDatabase>(SessionStorage(dir.path()), nullptr);
        for (int i = 0; i < 5000; ++i) {
            DeviceInfo d;
            d.name = QStringLiteral("Kart %1").arg(i % 25);
            d.serial = quint32(1000 + i % 25);
            DashSession s;
            s.fileName = QStringLiteral("a_%1.xrz").arg(i, 4, 10, QChar('0'));
            s.size = 100000 + i;
            s.date = QStringLiteral("%1/%2/20%3").arg(1 + i % 28).arg(1 + i % 12).arg(20 + i % 5);
            s.time = QStringLiteral("%1:%2:00").arg(8 + i % 10).arg(i % 60);
            s.laps = 10 + i % 7;
            s.bestLapMs = 58000 + (i * 37) % 5000;
            s.driver = QStringLiteral("PILOTO %1").arg(i % 200);
            s.track = QStringLiteral("Pista %1").arg(i % 150);
            index.markDownloaded(s, d, {dir.path() + "/" + s.fileName, {}}, {}, false, {},
                                 QDateTime::currentDateTimeUtc());
            SessionTags t;
            if (i % 3 == 0) t.championship = QStringLiteral("Copa %1").arg((i / 3) % 150);
            if (i % 5 == 0) t.kart = QStringLiteral("Categoria %1").arg(i % 4);
            if (!t.isEmpty())
                const_cast<QMap<QString, SessionTags>&>(db->tags())
                    .insert(sessionKey(d.id(), s), t);
        }
        // 200 drivers, 150 tracks and 150 championships: 500 registry records.
        db->adopt(db->entries(index, names));
    }
};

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
        lib.db->invalidateFiles();
        benchmark::DoNotOptimize(lib.db->entries(lib.index, lib.names));
    }
}

void groups(benchmark::State& state) {
    Library& lib = library();
    const QList<DatabaseEntry> es = lib.db->entries(lib.index, lib.names);
    const auto by = DatabaseGrouping(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionDatabase::groups(es, by, DatabaseSort::newest));
}

void entriesGroupsAndStats(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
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
    const QList<DatabaseEntry> es = lib.db->entries(lib.index, lib.names);
    const qsizetype records =
        lib.db->drivers().size() + lib.db->tracks().size() + lib.db->championships().size();
    state.counters["records"] = double(records);
    for (auto _ : state) benchmark::DoNotOptimize(lib.db->adopt(es));
}

}  // namespace

BENCHMARK(entries)->Unit(benchmark::kMillisecond);
BENCHMARK(entriesWithoutFileCache)->Unit(benchmark::kMillisecond);
BENCHMARK(groups)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(entriesGroupsAndStats)->Unit(benchmark::kMillisecond);
BENCHMARK(search)->Unit(benchmark::kMillisecond);
BENCHMARK(adopt)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return core_bench::main(argc, argv); }
