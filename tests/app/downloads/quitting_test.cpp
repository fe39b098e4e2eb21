// Quitting and interruptions never lose a stored session nor leave files nobody recorded: a quit
// while a transfer is being stored waits for its record; a store that goes away mid-store leaves
// nothing of the session; a child process killed (SIGKILL) at every step of storing a download or
// an import leaves, after a restart, either the recorded session with its files in place (its row
// complete with its file's digest) or no file of it at all; and files waiting for a record that no
// longer exists are removed at start-up rather than recorded, with the day folder they leave
// empty.
#include <signal.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>

#include "Harness.h"
#include "HeldInflater.h"
#include "library/LibraryRows.h"

using namespace zavora;
using namespace zavora::test;
using velmora_test::HeldInflater;

namespace {

const DashSession kSession = dashSession("a_0001.xrz", "07/03/2024", "10:00:00", 1000);

// Every file below the root that belongs to the session "a_0001" (any suffix).
QStringList sessionFiles(const QString& root) {
    QStringList out;
    for (const QString& f : filesBelow(root))
        if (QFileInfo(f).fileName().startsWith(QStringLiteral("a_0001")) ||
            QFileInfo(f).fileName().startsWith(QStringLiteral("imp")))
            out << f;
    return out;
}

std::unique_ptr<DownloadsStore> openAt(const QString& root, FakeClock& clock,
                                       DownloadsStore::Clients clients = {}) {
    DownloadsStore::Options o;
    o.clock = &clock;
    o.desktopFiles = std::make_shared<RecordingDesktopFiles>(root + QStringLiteral("/../lixeira"));
    return std::make_unique<DownloadsStore>(SessionStorage(root), std::move(clients), o, nullptr);
}

}  // namespace

TEST(Quitting, AQuitWhileATransferIsStoredWaitsForItsRecordAndEndsTheRun) {
    Library lib;
    auto client = std::make_shared<FakeClient>(
        dashInfo(6013124, "Azul"),
        QList<DashSession>{kSession,
                           dashSession("a_0002.xrz", "07/03/2024", "11:00:00", 2000)});
    auto store = lib.open({client});
    drive(lib.clock, store->refresh());
    EXPECT_TRUE(store->quitSettled());

    HeldInflater held;
    QCoro::Task<DownloadRunSummary> run = store->downloadNew();
    ASSERT_TRUE(runUntil(lib.clock, [&] { return held.entered(); }));
    EXPECT_EQ(store->fileWork(), 1);
    store->prepareToQuit();
    EXPECT_FALSE(store->quitSettled());  // the window keeps waiting
    for (int i = 0; i < 5; ++i) spin();
    EXPECT_FALSE(store->quitSettled());

    held.release();
    ASSERT_TRUE(runUntil(lib.clock, [&] { return store->quitSettled(); }));
    EXPECT_EQ(store->fileWork(), 0);
    // The session being stored is recorded with its files in place; the queue stopped after it.
    ASSERT_EQ(client->downloads.size(), 1);
    const QString name = client->downloads.first();
    const QString stem = name.chopped(4);
    const auto record = recordOf(store->index(), name);
    ASSERT_TRUE(record);
    EXPECT_TRUE(QFileInfo(record->xrzPath).isFile());
    ASSERT_TRUE(record->xrkPath);
    EXPECT_TRUE(QFileInfo(*record->xrkPath).isFile());
    EXPECT_EQ(store->index().devices.value("6013124").sessions.size(), 1);
    QStringList files;
    for (const QString& f : filesBelow(lib.root + "/MyChron - Azul"))
        if (!f.startsWith("banco")) files << f;
    EXPECT_EQ(files, QStringList({"2024-03-07/" + stem + ".xrk", "2024-03-07/" + stem + ".xrz"}));
    const DownloadIndex persisted = LibraryRows::loadIndex(*store->bank(), store->storage());
    EXPECT_TRUE(recordOf(persisted, name));
}

TEST(Quitting, AQuitDuringATransferCancelsItAndLeavesNothing) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(6013124, "Azul"), QList<DashSession>{kSession});
    client->stall.insert("a_0001.xrz");
    auto store = lib.open({client});
    drive(lib.clock, store->refresh());
    QCoro::Task<DownloadRunSummary> run = store->downloadNew();
    ASSERT_TRUE(runUntil(lib.clock, [&] { return !client->downloads.isEmpty(); }));
    EXPECT_FALSE(store->quitSettled());
    store->prepareToQuit();
    ASSERT_TRUE(runUntil(lib.clock, [&] { return store->quitSettled(); }, 5));
    EXPECT_TRUE(sessionFiles(lib.root).isEmpty());
    EXPECT_FALSE(recordOf(store->index(), "a_0001.xrz"));
}

// What the old quit did: the store went away while its worker stored the file; nobody recorded
// it, and the files stayed in the library.
TEST(Quitting, AStoreThatGoesAwayWhileStoringLeavesNoFileOfTheSession) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(6013124, "Azul"), QList<DashSession>{kSession});
    auto store = lib.open({client});
    drive(lib.clock, store->refresh());
    {
        HeldInflater held;
        QCoro::Task<DownloadRunSummary> run = store->downloadNew();
        ASSERT_TRUE(runUntil(lib.clock, [&] { return held.entered(); }));
        store.reset();
        held.release();
        QThreadPool::globalInstance()->waitForDone();
        spin(10);
    }
    lib.close();
    EXPECT_TRUE(sessionFiles(lib.root).isEmpty()) << sessionFiles(lib.root).join(", ").toStdString();
    auto again = lib.open();
    EXPECT_FALSE(recordOf(again->index(), "a_0001.xrz"));
}

TEST(Quitting, AnImportCountsAsFileWork) {
    Library lib;
    auto store = lib.open();
    QTemporaryDir source;
    const QString file = source.filePath("imp.xrz");
    writeFile(file, sessionXRZ(sessionXRK("3/7/24", "14:05:09")));
    HeldInflater held;
    QCoro::Task<ImportSummary> importing = store->importFiles({file});
    ASSERT_TRUE(runUntil(lib.clock, [&] { return held.entered(); }));
    EXPECT_EQ(store->fileWork(), 1);
    store->prepareToQuit();
    EXPECT_FALSE(store->quitSettled());
    held.release();
    const ImportSummary summary = drive(lib.clock, importing);
    EXPECT_EQ(summary.imported, QStringList{"imp.xrz"});
    EXPECT_TRUE(store->quitSettled());
    // An ".xrz" is filed under its modification day.
    const QString day = "MyChron - Importados/" +
                        QFileInfo(file).lastModified().date().toString("yyyy-MM-dd") + "/";
    EXPECT_EQ(sessionFiles(lib.root), QStringList({day + "imp.xrk", day + "imp.xrz"}));
}

// Files left waiting for a record that does not exist (the store was cut short before its record,
// or the session was deleted, here or on another computer, before the restart) are removed, never
// recorded; a file whose record exists is put in place; every ".part" goes.
TEST(InterruptedStore, AtStartUpOnlyRecordedFilesArePutInPlace) {
    Library lib;
    const QString day = lib.root + "/MyChron - Azul/2024-03-07/";
    writeFile(day + "a_0009.xrz.pronto", sessionXRZ(sessionXRK()));
    writeFile(day + "a_0009.xrk.pronto", sessionXRK());
    writeFile(day + "a_0010.xrz.part", "meio");
    writeFile(lib.root + "/Nuvem/c.baixando", "meio");
    auto store = lib.open();
    EXPECT_TRUE(filesBelow(lib.root + "/MyChron - Azul").isEmpty())
        << filesBelow(lib.root + "/MyChron - Azul").join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(lib.root + "/Nuvem/c.baixando"));
    EXPECT_FALSE(recordOf(store->index(), "a_0009.xrz"));
    EXPECT_TRUE(store->databaseEntries().isEmpty());
}

// Runs only as the child of the next test (disabled in a normal run; the test starts it with
// --gtest_also_run_disabled_tests): stores one session (a download or an import) into the library
// at VELMORA_STORE_ROOT and is killed with SIGKILL at step VELMORA_STORE_KILL_AT.
TEST(InterruptedStore, DISABLED_Child) {
    const QString root = qEnvironmentVariable("VELMORA_STORE_ROOT");
    ASSERT_FALSE(root.isEmpty()) << "runs as the child of InterruptedStore tests";
    const int killAt = qEnvironmentVariableIntValue("VELMORA_STORE_KILL_AT");
    SessionStorage::setStepHook([killAt](StoreStep step) {
        if (int(step) == killAt) ::kill(::getpid(), SIGKILL);
    });
    FakeClock clock;
    if (qEnvironmentVariable("VELMORA_STORE_MODE") == QStringLiteral("import")) {
        auto store = openAt(root, clock);
        drive(clock, store->importFiles({qEnvironmentVariable("VELMORA_STORE_SOURCE")}));
    } else {
        auto client = std::make_shared<FakeClient>(dashInfo(6013124, "Azul"), QList<DashSession>{kSession});
        auto store = openAt(root, clock, {client});
        drive(clock, store->refresh());
        drive(clock, store->downloadNew());
    }
    LocalDatabase::close(root);
}

TEST(InterruptedStore, AKillAtAnyStepLeavesTheRecordedSessionOrNoFileOfIt) {
    // What the scripted logger delivers, and what the import is given.
    const QByteArray xrk = sessionXRK();
    const QByteArray xrz = sessionXRZ(xrk);
    struct Step {
        int at;  // a StoreStep, or -1 for none
        bool recorded;
    };
    const Step steps[] = {
        {int(StoreStep::partWritten), false}, {int(StoreStep::staged), false},
        {int(StoreStep::copyStaged), false},  {int(StoreStep::recorded), true},
        {int(StoreStep::committed), true},    {int(StoreStep::copyCommitted), true},
        {-1, true},
    };
    for (const QString mode : {QStringLiteral("download"), QStringLiteral("import")}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(mode.toStdString() + " killed at " + std::to_string(step.at));
            QTemporaryDir dir;
            const QString root = dir.filePath("Zavora");
            QDir().mkpath(root);
            const QString source = dir.filePath("imp.xrz");
            writeFile(source, xrz);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("VELMORA_STORE_ROOT", root);
            env.insert("VELMORA_STORE_KILL_AT", QString::number(step.at));
            env.insert("VELMORA_STORE_MODE", mode);
            env.insert("VELMORA_STORE_SOURCE", source);
            QProcess child;
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_also_run_disabled_tests"),
                         QStringLiteral("--gtest_filter=InterruptedStore.DISABLED_Child")});
            ASSERT_TRUE(child.waitForFinished(60000));
            EXPECT_EQ(child.exitStatus() == QProcess::CrashExit, step.at >= 0)
                << child.readAllStandardOutput().toStdString();

            // The restart.
            FakeClock clock;
            auto store = openAt(root, clock);
            const QString name = mode == QStringLiteral("import") ? "imp.xrz" : "a_0001.xrz";
            const auto record = recordOf(store->index(), name);
            const QStringList files = sessionFiles(root);
            EXPECT_EQ(record.has_value(), step.recorded) << files.join(", ").toStdString();
            if (step.recorded && record) {
                EXPECT_EQ(files.size(), 2) << files.join(", ").toStdString();
                EXPECT_EQ(readFile(record->xrzPath), xrz);
                ASSERT_TRUE(record->xrkPath);
                EXPECT_EQ(readFile(*record->xrkPath), xrk);
                EXPECT_EQ(store->databaseEntries().size(), 1);
                // The row is complete: the file's digest and its file row, so the sync sends
                // the file along with the record.
                ASSERT_TRUE(store->bank());
                EXPECT_EQ(storedDigest(*store->bank(), name), digestOf(xrz));
            } else {
                EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
            }
            // No day folder the store made is left empty (its device folder stays).
            QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
            while (folders.hasNext()) {
                const QString folder = folders.next();
                if (QDir(root).relativeFilePath(folder).count(u'/') != 1) continue;
                EXPECT_FALSE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden |
                                                   QDir::NoDotAndDotDot))
                    << folder.toStdString();
            }
            store.reset();
            LocalDatabase::close(root);
        }
    }
}
