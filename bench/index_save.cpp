// Saving the download index after one change: a library of 1,000, 5,000 or 20,000 stored sessions
// (small files, their digests recorded) in its record database, where one record's download time
// changes and the store writes what it changed. Beside it, in the same run: the whole index
// written as "index.json" (the yardstick), the save that compares every row of the index with the
// database's (as the store did before it noted what it changed), and the database's own write of
// that one row, the floor under every save.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "core_main.h"
#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"
#include "listed_sessions.h"
#include "yardstick.h"

using namespace zavora;

namespace {

struct Library {
    QTemporaryDir dir;
    SessionStorage storage{dir.path() + QStringLiteral("/Área de Trabalho/Zavora")};
    DownloadIndex index;
    std::shared_ptr<LocalDatabaseBank> bank;
    QString device, own;

    explicit Library(int sessions) {
        const QDateTime at = QDateTime(QDate(2025, 4, 2), QTime(12, 0), Qt::UTC);
        for (int i = 0; i < sessions; ++i) {
            const auto [d, s] = bench_sessions::listed(i, 5);
            const QString folder = storage.root() + u'/' + d.name + QStringLiteral("/2025-04-02");
            QDir().mkpath(folder);
            QFile f(folder + u'/' + s.fileName);
            if (f.open(QIODevice::WriteOnly)) f.write(s.fileName.toUtf8());
            index.markDownloaded(s, d, {f.fileName(), {}}, QList<qint64>{61000, 60500}, true,
                                 std::nullopt, at);
            device = d.id();
            own = s.id();
        }
        LocalDatabaseBank::installMigration();
        bank = LocalDatabaseBank::open(storage);
        LibraryRows::save(index, *bank, storage);
        index = LibraryRows::loadIndex(*bank, storage);
    }
    ~Library() {
        bank.reset();
        LocalDatabase::close(storage.root());
    }
    // One record's download time moves on: the change a store makes.
    LibraryRows::IndexChanges changeOne() {
        DownloadRecord& r = index.devices[device].sessions[own];
        r.downloadedAt = r.downloadedAt.addSecs(1);
        LibraryRows::IndexChanges changes;
        changes.session(device, own);
        return changes;
    }
};

// Built once per size and gone before the application object.
Library& library(int sessions) {
    static std::map<int, Library*> built;
    Library*& lib = built[sessions];
    if (!lib) lib = &kept::keep(std::make_unique<Library>(sessions));
    return *lib;
}

void oneChangedRow(benchmark::State& state) {
    Library& lib = library(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const LibraryRows::IndexChanges changes = lib.changeOne();
        state.ResumeTiming();
        LibraryRows::save(lib.index, *lib.bank, lib.storage, changes);
    }
}

void everyRowCompared(benchmark::State& state) {
    Library& lib = library(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        lib.changeOne();
        state.ResumeTiming();
        LibraryRows::save(lib.index, *lib.bank, lib.storage);
    }
}

// The floor under every save: the record database's own durable write of that one row.
void databaseWriteOfOneRow(benchmark::State& state) {
    Library& lib = library(int(state.range(0)));
    const QString id = lib.device + u'#' + lib.own;
    QJsonObject row = QJsonDocument::fromJson(*lib.bank->get(Collection::sessions, id)).object();
    QList<BankItem> items{{id, {}}};
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        row.insert("downloadedAt", ++turn % 2 ? "2025-04-02T12:00:00Z" : "2025-04-02T12:00:01Z");
        items[0].json = QJsonDocument(row).toJson(QJsonDocument::Compact);
        state.ResumeTiming();
        lib.bank->put(Collection::sessions, items);
    }
}

void wholeIndexJson(benchmark::State& state) {
    Library& lib = library(int(state.range(0)));
    const QString file = lib.dir.path() + QStringLiteral("/index.json");
    for (auto _ : state) lib.index.save(file);
}

BENCHMARK(oneChangedRow)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(everyRowCompared)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(databaseWriteOfOneRow)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeIndexJson)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return core_bench::main(argc, argv); }
