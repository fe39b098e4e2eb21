// The downloads store's recurring costs: one search-loop step over 5 dashes of 500 sessions each
// (quiet listings, rows rebuilt, the downloaded mark checked on disk), saving the download index
// into the record database after a one-session change with 1k, 5k and 20k sessions, and
// importing a folder of 1,000 session files.
//
// Yardsticks printed beside the figures: the step against the 5 s between steps; the index save
// against writing the whole index as "index.json"; the import against plainly copying the same
// files.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "core_main.h"
#include "downloads/DownloadsStore.h"
#include "fixture.h"
#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"

using namespace zavora;

namespace {

// Builds made-up dashes, indexes and session files, then times the downloads store and its index
// on them. The small generators derive every value from a number, so data is repeatable and
// entries stay distinct. The search benchmark saves an index, closes the database and lets a new
// store read it back; the index benchmarks work on the index directly, without a store. Import and
// copy share one folder of files that is built once and only read. Coroutines are waited for
// through wait(), and each library's database is closed by its root path.
DashSession sessionNumber(int i) {
    DashSession s;
    // The number is in both name and size, so no two sessions can be taken for the same one.
    s.fileName = QStringLiteral("a_%1.xrz").arg(i, 4, 10, QChar('0'));
    s.size = 200000 + i;
    // Days stay within 1 to 28, which exist in every month, and months within 1 to 12: i = 30
    // gives 03/07/2024. The hour below stays within 8 to 17, so the same i gives 08:30:00.
    s.date = QStringLiteral("%1/%2/2024")
                 .arg(1 + i % 28, 2, 10, QChar('0'))
                 .arg(1 + i % 12, 2, 10, QChar('0'));
    s.time = QStringLiteral("%1:%2:00")
                 .arg(8 + i % 10, 2, 10, QChar('0'))
                 .arg(i % 60, 2, 10, QChar('0'));
    s.laps = 12;
    s.bestLapNumber = 3;
    s.bestLapMs = 58000 + i % 4000;
    return s;
}

DeviceInfo dash(int n) {
    DeviceInfo d;
    d.name = QStringLiteral("Kart %1").arg(n);
    d.serial = quint32(6013100 + n);
    d.model = DeviceModel::myChron6;
    d.host = QStringLiteral("10.0.0.%1").arg(10 + n);
    return d;
}

// Answers from lists held in memory and never suspends, so the time measured is the store's own
// and not that of a network. The listing is the same at every call, which is what makes the steps
// quiet.
class ListedDash : public DashClient {
public:
    ListedDash(DeviceInfo info, QList<DashSession> sessions)
        : m_info(std::move(info)), m_sessions(std::move(sessions)) {}
    QCoro::Task<DeviceInfo> deviceInfo(std::stop_token) override { co_return DeviceInfo(m_info); }
    QCoro::Task<QList<DashSession>> listSessions(std::stop_token) override {
        co_return QList<DashSession>(m_sessions);
    }
    QCoro::Task<bool> isRecording(std::stop_token) override { co_return false; }
    QCoro::Task<QString> download(DashSession, Progress, std::stop_token) override {
        throw DashError::notSupported(QStringLiteral("bench"));
        // Never reached, but its co_return is what makes this function a coroutine. Without it the
        // exception would leave the call itself instead of being delivered through the task.
        co_return QString();
    }

private:
    DeviceInfo m_info;
    QList<DashSession> m_sessions;
};

template <typename T>
T wait(QCoro::Task<T>&& task) {
    // Moved into a named local so that the task lives for the whole wait, during which an event
    // loop runs.
    QCoro::Task<T> t = std::move(task);
    return QCoro::waitFor(t);
}

// All of the set-up, with 1,250 files created, is repeated whenever the library calls this
// function again to settle on an iteration count. None of it falls inside the measured loop.
void searchStep(benchmark::State& state) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Zavora");
    DownloadsStore::Clients clients;
    DownloadIndex index;
    for (int d = 0; d < 5; ++d) {
        QList<DashSession> list;
        for (int i = 0; i < 500; ++i) {
            // Numbers continue across the dashes: dash 2 lists sessions 1000 to 1499, so no name
            // occurs on two of them.
            const DashSession s = sessionNumber(d * 500 + i);
            list.append(s);
            // Half of them downloaded: their files exist.
            if (i % 2 == 0) {
                const QString path = root + QStringLiteral("/MyChron - Kart %1/").arg(d) +
                                     s.dayFolder() + u'/' + s.fileName;
                QDir().mkpath(QFileInfo(path).absolutePath());
                // Opening for writing creates an empty file, which is enough for a check that it
                // exists. The path in the index must be this same one.
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                index.markDownloaded(s, dash(d), {path, {}}, {}, false, {},
                                     QDateTime::currentDateTimeUtc());
            }
        }
        clients.append(std::make_shared<ListedDash>(dash(d), list));
    }
    {
        // The inner scope drops the bank before the database is closed below. The store then opens
        // the library anew and begins with the saved rows.
        auto bank = LocalDatabaseBank::open(SessionStorage(root));
        LibraryRows::save(index, *bank, SessionStorage(root));
    }
    LocalDatabase::close(root);
    DownloadsStore store(SessionStorage(root), clients);
    wait(store.searchTick());  // every device met once
    QElapsedTimer elapsed;
    elapsed.start();
    for (auto _ : state) {
        const Clock::Duration next = wait(store.searchStep());
        benchmark::DoNotOptimize(next);
    }
    // The average covers the whole loop: 0.05 s per step would be reported as 1 percent of the 5
    // s.
    const double perStep = double(elapsed.nsecsElapsed()) / 1e9 / double(state.iterations());
    state.counters["rows"] = double(store.sessions().size());
    // The yardstick: the 5 s between two steps.
    state.counters["percent_of_5s_between_steps"] = perStep / 5.0 * 100.0;
    LocalDatabase::close(root);
}

struct IndexedLibrary {
    // Declared before root, which the constructor initialises from this folder's path.
    QTemporaryDir dir;
    QString root;
    DownloadIndex index;
    std::shared_ptr<LocalDatabaseBank> bank;

    explicit IndexedLibrary(int sessions) : root(dir.path() + QStringLiteral("/Zavora")) {
        for (int i = 0; i < sessions; ++i) {
            const DashSession s = sessionNumber(i);
            // Sessions are dealt out to 20 devices in turn, so 1,000 sessions mean 50 for each.
            const DeviceInfo d = dash(i % 20);
            index.markDownloaded(s, d, {root + QStringLiteral("/MyChron - Kart/") + s.fileName, {}},
                                 QList<qint64>{61000, 60500, 60100}, false, {},
                                 QDateTime::currentDateTimeUtc());
        }
        bank = LocalDatabaseBank::open(SessionStorage(root));
        // The full index is saved once here, so that the timed saves find everything but their own
        // change already stored.
        LibraryRows::save(index, *bank, SessionStorage(root));
    }
    // The bank is let go first, then the database is closed, and only after this body is the
    // folder removed with its files.
    ~IndexedLibrary() {
        bank.reset();
        LocalDatabase::close(root);
    }
};

// What the store does after each stored session: the index written into the record database,
// where only the changed rows are put.
void saveIndexOneChange(benchmark::State& state) {
    IndexedLibrary lib(int(state.range(0)));
    const SessionStorage storage(lib.root);
    // firstKey needs a map that is not empty, which the registered sizes of 1,000 and more ensure.
    // Both lines take the same first device, so the key belongs to it.
    const QString device = lib.index.devices.firstKey();
    const QString key = lib.index.devices.first().sessions.firstKey();
    qint64 n = 0;
    for (auto _ : state) {
        // The time moves on by one second per iteration, so every save has exactly one session
        // that differs. Setting the same value again would leave nothing to write.
        lib.index.devices[device].sessions[key].downloadedAt =
            QDateTime::fromSecsSinceEpoch(1700000000 + ++n, Qt::UTC);
        LibraryRows::save(lib.index, *lib.bank, storage);
    }
    state.counters["sessions"] = double(state.range(0));
}

// Yardstick: the whole index written as "index.json".
void indexJsonWhole(benchmark::State& state) {
    // Built exactly as for the record database, so that both figures concern the same index.
    IndexedLibrary lib(int(state.range(0)));
    for (auto _ : state) lib.index.save(lib.root + QStringLiteral("/index.json"));
    state.counters["sessions"] = double(state.range(0));
}

struct SessionFolder {
    QTemporaryDir dir;
    QStringList files;
    qint64 bytes = 0;
    SessionFolder() {
        for (int i = 0; i < 1000; ++i) {
            fixture::Scenario s = fixture::basic_scenario(3, 5);
            s.date = "03/07/2024";
            // Start times are one second apart, from 08:00:00 to 08:16:39 for i = 999, so no two
            // files carry the same date and time.
            s.time = QStringLiteral("%1:%2:%3")
                         .arg(8 + i / 3600, 2, 10, QChar('0'))
                         .arg((i / 60) % 60, 2, 10, QChar('0'))
                         .arg(i % 60, 2, 10, QChar('0'))
                         .toStdString();
            const fixture::Bytes b = fixture::make_xrk(s);
            const QString path = dir.path() + QStringLiteral("/s_%1.xrk").arg(i, 4, 10, QChar('0'));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
            files << path;
            // The sum is used for the throughput of both the import and the copy.
            bytes += qint64(b.size());
        }
    }
};

SessionFolder& sessionFolder() {
    static SessionFolder& folder = kept::keep(std::make_unique<SessionFolder>());
    return folder;
}

void importFolder(benchmark::State& state) {
    SessionFolder& folder = sessionFolder();
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration imports into a new library, since a second import into the same one
        // would find the sessions already there. Creating the store is left out of the time.
        auto lib = std::make_unique<QTemporaryDir>();
        const QString root = lib->path() + QStringLiteral("/Zavora");
        auto store =
            std::make_unique<DownloadsStore>(SessionStorage(root), DownloadsStore::Clients{});
        state.ResumeTiming();
        const ImportSummary s = wait(store->importFiles({folder.dir.path()}));
        // A partial import would look faster than it is, so any count other than 1,000 marks the
        // run as failed.
        if (s.imported.size() != 1000) state.SkipWithError("not every file was imported");
        state.PauseTiming();
        // The order matters: the store is destroyed before the database is closed, and the folder
        // is deleted last, when nothing uses its files.
        store.reset();
        LocalDatabase::close(root);
        lib.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = 1000;
    state.SetBytesProcessed(state.iterations() * folder.bytes);
}

// Yardstick: the same files plainly copied.
void copyFolder(benchmark::State& state) {
    SessionFolder& folder = sessionFolder();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir target;
        state.ResumeTiming();
        for (const QString& f : folder.files)
            QFile::copy(f, target.path() + u'/' + QFileInfo(f).fileName());
    }
    state.SetBytesProcessed(state.iterations() * folder.bytes);
}

}  // namespace

BENCHMARK(searchStep)->Unit(benchmark::kMillisecond);
// The same three sizes are used for both ways of saving, so the figures can be compared size by
// size and their growth with the library seen.
BENCHMARK(saveIndexOneChange)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(indexJsonWhole)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
// Each iteration handles the full 1,000 files, so the count is fixed at 3 rather than left to the
// library.
BENCHMARK(importFolder)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(copyFolder)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return core_bench::main(argc, argv); }
