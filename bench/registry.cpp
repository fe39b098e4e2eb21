// The registry pages and the sector editor on a large library: 5,000 stored sessions (three
// devices, twelve drivers, nine tracks) and 2,000 driver records. Opening the drivers' page after
// a change to the library (the records and sessions read, the statistics index built once, the
// table laid out and painted) and again with the library unchanged (the pages share one read of
// the sessions), with the parts of an opening apart (the sessions read, the index, adoption);
// one scroll frame of its table (a page of rows moved and painted); and the sector editor's
// nearest-point search for one drag event on a 1.5 km line (one point per metre).
//
// A page's closing is no part of its opening: each opened page is closed outside the timing.
//
// The tracks' and championships' pages are opened the same way. Yardsticks printed beside the
// figures: opening against 50 ms, a scroll frame against 8 ms (half a frame at 60 Hz), a drag
// event's search against 1 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <cmath>
#include <cstdio>

#include "ZavoraUI/database/maps/MapFrame.h"
#include "ZavoraUI/database/maps/MapRules.h"
#include "ZavoraUI/database/registry/RegistryData.h"
#include "ZavoraUI/database/registry/RegistryIndex.h"
#include "ZavoraUI/database/registry/RegistryModel.h"
#include "ZavoraUI/database/registry/RegistryPage.h"
#include "ZavoraUI/database/registry/RegistryTable.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"
#include "screen_main.h"
#include "support/Settings.h"
#include "tagged_library.h"
#include "yardstick.h"

using namespace zavora;

namespace {

constexpr int librarySize = 5000;
constexpr int driverCount = 2000;

struct Library : bench_library::Tagged {
    Library() : Tagged(librarySize) {
        SessionDatabase& db = store->database();
        db.adopt(store->databaseEntries());
        for (int i = db.items<DriverRecord>().size(); i < driverCount; ++i) {
            DriverRecord d;
            d.name = QStringLiteral("Piloto %1").arg(i, 4, 10, QChar('0'));
            db.saveRecord(d);
        }
    }
    static Library& shared() {
        static Library& library = kept::keep(std::make_unique<Library>());
        return library;
    }
};

using screen_bench::settle;

// One registry page made, shown and drawn at the board's width.
std::unique_ptr<RegistryPage> openAndDraw(Library& lib, RegistryKind kind = RegistryKind::drivers) {
    auto page =
        std::make_unique<RegistryPage>(*lib.store, RegistrySpec::of(kind), *lib.settings, nullptr);
    page->resize(1200 - 290, 760);
    page->show();
    settle();
    page->repaint();
    benchmark::DoNotOptimize(page->model().rowCount());
    return page;
}

// Opening after a change to the library: the sessions are read and indexed again. The page
// opened before is closed, and the change told, outside the timing: in the program a page stays
// while its tab does, and what the change made stale (the sessions read before) is let go when
// the change is told, neither of them part of opening a page.
void openPageAfterChange(benchmark::State& state, RegistryKind kind) {
    Library& lib = Library::shared();
    std::unique_ptr<RegistryPage> page;
    for (auto _ : state) {
        state.PauseTiming();
        page.reset();
        emit lib.store->database().tagsChanged();
        state.ResumeTiming();
        page = openAndDraw(lib, kind);
    }
    page.reset();  // after the timed loop
}

void openDriversPage(benchmark::State& state) {
    openPageAfterChange(state, RegistryKind::drivers);
    state.counters["sessions"] = librarySize;
    state.counters["drivers"] = driverCount;
}

// The tracks' and championships' pages after a change to the library, the same way (their
// cards work out each record's track, drivers and categories from the index).
void openOtherPage(benchmark::State& state, RegistryKind kind) { openPageAfterChange(state, kind); }
void openTracksPage(benchmark::State& state) { openOtherPage(state, RegistryKind::tracks); }
void openChampionshipsPage(benchmark::State& state) {
    openOtherPage(state, RegistryKind::championships);
}

// The parts of an opening, apart: the stored sessions read as the page reads them, and the
// statistics index built over them.
void readSessions(benchmark::State& state) {
    Library& lib = Library::shared();
    for (auto _ : state) benchmark::DoNotOptimize(lib.store->databaseEntries().size());
}

void statisticsIndex(benchmark::State& state) {
    Library& lib = Library::shared();
    const QList<DatabaseEntry> entries = lib.store->databaseEntries();
    for (auto _ : state) {
        RegistryIndex index(entries, RegistryKind::drivers);
        benchmark::DoNotOptimize(index.stats(QStringLiteral("Piloto 0001")).sessions);
    }
}

// The adoption a page runs when shown (nothing new to adopt: every name is registered).
void adoptNames(benchmark::State& state) {
    Library& lib = Library::shared();
    const QList<DatabaseEntry> entries = lib.store->databaseEntries();
    for (auto _ : state) benchmark::DoNotOptimize(lib.store->database().adopt(entries));
}

// Opening again with the library unchanged: another page's read of the sessions serves.
void reopenDriversPage(benchmark::State& state) {
    Library& lib = Library::shared();
    for (auto _ : state) {
        std::unique_ptr<RegistryPage> page = openAndDraw(lib);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}

void scrollFrame(benchmark::State& state) {
    Library& lib = Library::shared();
    RegistryPage page(*lib.store, RegistrySpec::of(RegistryKind::drivers), *lib.settings, nullptr);
    page.resize(1200 - 290, 760);
    page.show();
    page.data().reload();
    settle();
    QScrollBar* bar = page.table()->verticalScrollBar();
    int step = 1;
    for (auto _ : state) {
        int next = bar->value() + step * bar->pageStep();
        if (next > bar->maximum() || next < 0) {
            step = -step;
            next = bar->value() + step * bar->pageStep();
        }
        bar->setValue(next);
        page.table()->viewport()->repaint();
    }
    state.counters["rows"] = page.model().rowCount();
}

// A rounded 1.5 km loop, one point per metre.
LapTrace loop() {
    LapTrace t;
    const int n = 1500;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        t.distance.push_back(i);
        t.time.push_back(i * 0.05);
        t.x.push_back(300 * std::cos(a) + 40 * std::cos(3 * a));
        t.y.push_back(160 * std::sin(a) + 30 * std::sin(5 * a));
    }
    return t;
}

void nearestPoint(benchmark::State& state) {
    const LapTrace t = loop();
    const MapFit fit = MapFrame::fit(MapFrame::extent(t), QSizeF(700, 560), 30, 3, QSizeF(40, -20),
                                     MapOffset{0, 0});
    int i = 0;
    for (auto _ : state) {
        const QPointF at(50 + (i * 37) % 600, 40 + (i * 53) % 480);
        benchmark::DoNotOptimize(MapRules::nearest(fit, t, at));
        ++i;
    }
}

}  // namespace

BENCHMARK(openDriversPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(reopenDriversPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(openTracksPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(openChampionshipsPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(readSessions)->Unit(benchmark::kMillisecond);
BENCHMARK(statisticsIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(adoptNames)->Unit(benchmark::kMillisecond);
BENCHMARK(scrollFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(nearestPoint)->Unit(benchmark::kMicrosecond);

static void printGoals() {
    std::printf(
        "yardsticks: opening the drivers' page (%d sessions, %d drivers), and the tracks' and "
        "championships' pages, against 50 ms; a scroll frame against 8 ms; the nearest-point "
        "search of one drag event against 1 ms\n",
        librarySize, driverCount);
}

int main(int argc, char** argv) { return screen_bench::main(argc, argv, {.afterRun = printGoals}); }
