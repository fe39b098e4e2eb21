// One change of the record database on a library of 2,000 stored sessions, as the GUI thread
// pays for it once the sync driver exists: the driver hears of every change (its delayed cycle,
// the figures of the sync summary: changes and files waiting to go up). The library is the one
// of the start-up benchmark (files with their digests, most sessions tagged), never synced, so
// every row still waits to go up.
//
//   DatabaseChange_DriverReaction: what the driver does on the GUI thread for one change
//     notification (CloudSync::syncSoon). Goal: at most 2 ms.
//   DatabaseChange_TagEdit: a whole edit as the inspector makes it (a session's notes changed,
//     the library saved) followed by the driver's reaction.
// Work the driver hands to the thread pool (its count of files waiting) is left to end between
// iterations, untimed. Yardstick printed beside both: one frame at 60 Hz, 16.7 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include "cloud/CloudSync.h"
#include "core_main.h"
#include "large_library.h"
#include "yardstick.h"

using namespace zavora;

namespace {

constexpr int kSessions = 2000;
constexpr double kFrameMs = 1000.0 / 60.0;

struct Library {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/Documentos/Área de Trabalho/Zavora");
    QStringList keys;
    std::unique_ptr<DownloadsStore> store;

    Library() {
        keys = bench_library::build(root, kSessions, 0);
        store = std::make_unique<DownloadsStore>(SessionStorage(root), DownloadsStore::Clients{},
                                                 DownloadsStore::Options{}, nullptr);
        store->refreshOnOpen = false;
        settle();
    }
    ~Library() {
        store.reset();
        settle();
        LocalDatabase::close(root);
    }
    static Library& shared() {
        static Library& library = kept::keep(std::make_unique<Library>());
        return library;
    }
    // Lets what the driver started on the thread pool end and its results arrive.
    static void settle() {
        do {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        } while (QThreadPool::globalInstance()->activeThreadCount() > 0);
    }
};

void measure(benchmark::State& state, const std::function<void()>& change) {
    Library& lib = Library::shared();
    if (!lib.store->cloud()) {
        state.SkipWithError("a biblioteca não tem motorista de sincronização");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        change();
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(elapsed / 1000.0);
        ms.push_back(elapsed);
        Library::settle();
    }
    state.counters["ms"] = yardstick::median(ms);
    state.counters["frame_ms"] = kFrameMs;
    state.counters["x_frame"] = yardstick::median(ms) / kFrameMs;
    state.counters["sessions"] = kSessions;
}

void DatabaseChange_DriverReaction(benchmark::State& state) {
    measure(state, [] { Library::shared().store->cloud()->syncSoon(); });
}

void DatabaseChange_TagEdit(benchmark::State& state) {
    int n = 0;
    measure(state, [&n] {
        Library& lib = Library::shared();
        const QString key = lib.keys[n % lib.keys.size()];
        const QString notes = QStringLiteral("Treino %1").arg(++n);
        lib.store->database().update({key}, [&](SessionTags& t) { t.notes = notes; });
        lib.store->cloud()->syncSoon();
    });
}

}  // namespace

BENCHMARK(DatabaseChange_DriverReaction)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(DatabaseChange_TagEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char** argv) { return core_bench::main(argc, argv); }
