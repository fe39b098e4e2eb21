// A second window on a library another window holds changes nothing in the library folder: not at
// its start-up while the first one is in the middle of storing a download or an import (the files
// in flight, their records and digests stay the first window's), not when asked to write. The hold
// is a lock the kernel lets go when its process dies: a window killed with SIGKILL leaves the
// library to the next one. Nor does it talk to the loggers: the dash and its sessions are the
// holder's.
#include <signal.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <functional>
#include <vector>

#include "FolderState.h"
#include "Harness.h"
#include "HeldInflater.h"
#include "dash/AiMDashClient.h"
#include "dash/MockDashServer.h"
#include "library/SessionDatabase.h"

using namespace zavora;
using namespace zavora::test;
using velmora_test::folderState;
using velmora_test::HeldInflater;

namespace {

// The library of the first window, and the same folder under another path text, as another copy
// of the program opens it (in this process the record database is then opened a second time, as
// the other copy opens it: the first keeps its lock).
struct TwoWindows {
    AccentedLibrary lib;
    QString other = lib.dir.path() + QStringLiteral("/Área de Trabalho/Velmora (outra janela)");

    TwoWindows() {
        QDir().mkpath(QFileInfo(other).absolutePath());
        EXPECT_TRUE(QFile::link(lib.root, other));
    }
    ~TwoWindows() { LocalDatabase::close(other); }

    std::unique_ptr<DownloadsStore> openOther(
        DownloadsStore::Clients clients = {},
        std::optional<std::shared_ptr<LibraryBank>> bank = {}) {
        DownloadsStore::Options o;
        o.clock = &lib.clock;
        o.bank = bank;
        o.desktopFiles = lib.trash;
        return std::make_unique<DownloadsStore>(SessionStorage(other), std::move(clients), o,
                                                nullptr);
    }

    // A second window starts, is asked to import, to download and to delete, and closes; the
    // library folder is exactly as it was.
    void secondWindowChangesNothing() {
        const QStringList before = folderState(lib.root);
        ASSERT_GT(before.size(), 1);
        const QString source = lib.dir.path() + QStringLiteral("/Documentos/treino extra.xrz");
        writeFile(source, sessionXRZ(sessionXRK("4/7/24", "09:00:00")));
        auto dash = std::make_shared<FakeClient>(
            dashInfo(43, QStringLiteral("Vermelho")),
            QList<DashSession>{dashSession("a_0007.xrz", "04/07/2024", "10:00:00", 900)});
        {
            auto second = openOther({dash});
            EXPECT_FALSE(second->holdsLibrary());
            EXPECT_EQ(second->writeRefusal(), std::optional<QString>(libraryInUseText));
            second->startCompletingDigests();
            spin();
            const ImportSummary imported = drive(lib.clock, second->importFiles({source}));
            EXPECT_EQ(imported.text(), libraryInUseText);
            drive(lib.clock, second->refresh());
            drive(lib.clock, second->downloadNew());
            EXPECT_TRUE(dash->downloads.isEmpty()) << "the logger was asked for a session";
            QSet<QString> every;
            for (const DatabaseEntry& e : second->databaseEntries()) every.insert(e.id());
            const RemovalSummary removal = second->removeFromDatabase(every, true);
            EXPECT_TRUE(removal.removed.isEmpty());
            EXPECT_TRUE(lib.trash->trashRequests().isEmpty());
        }
        LocalDatabase::close(other);
        EXPECT_EQ(folderState(lib.root), before);
    }
};

}  // namespace

// The first window is storing a session (a download, then an import) when the second one starts:
// once with the session file written under its temporary name and no record yet, once with the
// record written and the file not yet renamed into place. Either way the second window leaves the
// folder as it was, and the first one ends with its session recorded, in place, with its digest.
TEST(SecondWindow, StartedWhileTheFirstStoresASessionItChangesNothingInTheLibrary) {
    const QByteArray xrk = sessionXRK("3/7/24", "14:05:09");
    const QByteArray xrz = sessionXRZ(xrk);
    for (const bool import : {false, true}) {
        for (const bool recorded : {false, true}) {
            SCOPED_TRACE(std::string(import ? "import" : "download") +
                         (recorded ? ", recorded" : ", staged"));
            velmora_test::StoppedWorkEnds ends;
            TwoWindows w;
            auto dash = std::make_shared<FakeClient>(
                dashInfo(6013124, QStringLiteral("Azul")),
                QList<DashSession>{dashSession("a_0105.xrz", "03/07/2024", "14:05:09", 900)});
            dash->files.insert("a_0105.xrz", xrz);
            auto first = w.lib.open({dash});
            const QString source =
                w.lib.dir.path() + QStringLiteral("/Documentos/Área de Trabalho/a_0105.xrz");
            writeFile(source, xrz);
            if (!import) drive(w.lib.clock, first->refresh());

            bool checked = false;
            if (recorded)
                SessionStorage::setStepHook([&](StoreStep step) {
                    if (step != StoreStep::recorded || checked) return;
                    checked = true;
                    w.secondWindowChangesNothing();
                });
            std::optional<HeldInflater> held;
            if (!recorded) held.emplace();
            QCoro::Task<DownloadRunSummary> downloading;
            QCoro::Task<ImportSummary> importing;
            if (import)
                importing = first->importFiles({source});
            else
                downloading = first->downloadNew();
            if (!recorded) {
                ASSERT_TRUE(runUntil(w.lib.clock, [&] { return held->entered(); }));
                w.secondWindowChangesNothing();
                checked = true;
                held->release();
            }
            if (import)
                EXPECT_EQ(drive(w.lib.clock, importing).imported, QStringList{"a_0105.xrz"});
            else
                EXPECT_EQ(drive(w.lib.clock, downloading).downloaded, QStringList{"a_0105.xrz"});
            SessionStorage::setStepHook({});
            held.reset();
            EXPECT_TRUE(checked);

            const auto record = recordOf(first->index(), "a_0105.xrz");
            ASSERT_TRUE(record);
            EXPECT_EQ(readFile(record->xrzPath), xrz);
            ASSERT_TRUE(record->xrkPath);
            EXPECT_EQ(readFile(*record->xrkPath), xrk);
            ASSERT_TRUE(first->bank());
            EXPECT_EQ(storedDigest(*first->bank(), "a_0105.xrz"), digestOf(xrz));
            for (const QString& f : filesBelow(w.lib.root))
                EXPECT_FALSE(f.endsWith(SessionStorage::readySuffix) ||
                             f.endsWith(SessionStorage::partSuffix))
                    << f.toStdString();
            // What the next start-up finds.
            first.reset();
            LocalDatabase::close(w.lib.root);
            auto again = w.lib.open();
            const auto kept = recordOf(again->index(), "a_0105.xrz");
            ASSERT_TRUE(kept);
            EXPECT_EQ(readFile(kept->xrzPath), xrz);
            EXPECT_EQ(storedDigest(*again->bank(), "a_0105.xrz"), digestOf(xrz));
        }
    }
}

// A library without a record database keeps its tags and settings in "database.json": only the
// window that holds the library writes it. Each edit in another window is refused with the words
// of a library held elsewhere and leaves the folder as it was; the holder's edits are written
// before and after.
TEST(SecondWindow, WithoutARecordDatabaseOnlyTheHolderWritesItsEdits) {
    const std::shared_ptr<LibraryBank> none;
    const QString key = QStringLiteral("MyChron - Azul/2024-03-07/a_0105.xrz");
    const std::vector<std::pair<const char*, std::function<void(SessionDatabase&)>>> edits{
        {"tag",
         [&](SessionDatabase& db) {
             db.update({key}, [](SessionTags& t) { t.track = QStringLiteral("outra pista"); });
         }},
        {"track setting",
         [](SessionDatabase& db) { db.setMapRotation(QStringLiteral("outra pista"), 90); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        TwoWindows w;
        auto first = w.lib.open({}, none);
        ASSERT_TRUE(first->holdsLibrary());
        ASSERT_EQ(first->database().bank(), nullptr);
        const QString file = w.lib.root + QStringLiteral("/database.json");
        first->database().update({key},
                                 [](SessionTags& t) { t.driver = QStringLiteral("Ana Souza"); });
        EXPECT_EQ(first->database().lastSaveError(), std::nullopt);
        ASSERT_TRUE(readFile(file).contains("Ana Souza"));
        const QStringList before = folderState(w.lib.root);
        {
            auto second = w.openOther({}, none);
            EXPECT_FALSE(second->holdsLibrary());
            edit(second->database());
            EXPECT_EQ(second->database().lastSaveError(), std::optional<QString>(libraryInUseText));
        }
        EXPECT_EQ(folderState(w.lib.root), before);
        EXPECT_FALSE(readFile(file).contains("outra pista"));

        edit(first->database());
        EXPECT_EQ(first->database().lastSaveError(), std::nullopt);
        EXPECT_TRUE(readFile(file).contains("outra pista"));
    }
}

// Runs only as the child of the next test (started with --gtest_also_run_disabled_tests): opens
// the library at VELMORA_LOCK_ROOT, says so on its output and waits to be killed.
TEST(SecondWindow, DISABLED_Holder) {
    const QString root = qEnvironmentVariable("VELMORA_LOCK_ROOT");
    ASSERT_FALSE(root.isEmpty()) << "runs as the child of SecondWindow tests";
    FakeClock clock;
    DownloadsStore::Options o;
    o.clock = &clock;
    o.desktopFiles = std::make_shared<RecordingDesktopFiles>(root + QStringLiteral("/../lixeira"));
    DownloadsStore store(SessionStorage(root), {}, o, nullptr);
    ASSERT_TRUE(store.holdsLibrary());
    std::fputs("segura\n", stdout);
    std::fflush(stdout);
    for (;;) ::pause();
}

// The window holding the library is killed with SIGKILL: the lock went with its process, and the
// next window holds the library and settles what the killed one left. While it lived, a second
// window left its store in flight alone.
TEST(SecondWindow, AKilledWindowLeavesTheLibraryToTheNext) {
    AccentedLibrary lib;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_LOCK_ROOT", lib.root);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SecondWindow.DISABLED_Holder")});
    QByteArray said;
    while (!said.contains("segura\n") && child.state() != QProcess::NotRunning &&
           child.waitForReadyRead(30000))
        said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("segura\n")) << said.toStdString();

    // A store of the child's in flight: its file waits for its record.
    const QString waiting = lib.root + QStringLiteral("/MyChron - Azul/2024-03-07/a_0001.xrz.pronto");
    writeFile(waiting, sessionXRZ(sessionXRK()));
    {
        auto second = lib.open();
        EXPECT_FALSE(second->holdsLibrary());
        EXPECT_EQ(second->writeRefusal(), std::optional<QString>(libraryInUseText));
    }
    LocalDatabase::close(lib.root);
    EXPECT_TRUE(QFileInfo::exists(waiting));

    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    auto next = lib.open();
    EXPECT_TRUE(next->holdsLibrary());
    EXPECT_EQ(next->writeRefusal(), std::nullopt);
    // Never recorded: removed, with the day folder it was alone in.
    EXPECT_FALSE(QFileInfo::exists(waiting));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(waiting).absolutePath()));
    EXPECT_TRUE(QFileInfo(lib.root + QStringLiteral("/MyChron - Azul")).isDir());
}

// The library folder is looked at once when the window opens it, not made and removed a file of
// on every step: a window whose folder went refuses, and never makes the folder again; one whose
// folder is there again takes the library back.
TEST(SecondWindow, AFolderThatWentIsRefusedAndNotMadeAgain) {
    AccentedLibrary lib;
    auto store = lib.open({}, std::shared_ptr<LibraryBank>());
    EXPECT_TRUE(store->holdsLibrary());
    const QStringList before = folderState(lib.root);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(store->writeRefusal(), std::nullopt);
    EXPECT_EQ(folderState(lib.root), before);

    ASSERT_TRUE(QDir(lib.root).removeRecursively());
    const QString refusal = QStringLiteral("Não dá para gravar na pasta da biblioteca (") +
                            lib.root +
                            QStringLiteral("). Verifique se ela existe e se você pode gravar nela.");
    EXPECT_EQ(store->writeRefusal(), std::optional<QString>(refusal));
    EXPECT_FALSE(store->holdsLibrary());
    EXPECT_FALSE(QFileInfo::exists(lib.root));

    QDir().mkpath(lib.root);
    EXPECT_EQ(store->writeRefusal(), std::nullopt);
    EXPECT_TRUE(store->holdsLibrary());
}

// A second window on a library another window holds asks no logger anything: its search loop, a
// change of network, a refresh, the local-network check, a connect from a card and the automatic
// download's switch reach neither the simulated dash on loopback nor any other logger, and the
// store says why. The holder's own listing goes on.
TEST(SecondWindow, AWindowThatDoesNotHoldTheLibraryLeavesTheLoggersAlone) {
    auto engine =
        std::make_shared<MockDashEngine>(MockDashData::sessions(), MockDashData::discoveryReply());
    MockDashServer server(engine);
    QCoro::Task<void> starting = server.start(5);
    ASSERT_TRUE(velmora_test::runReal([&] { return starting.isReady(); }));
    auto onLoopback = std::make_shared<AiMDashClient>(server.clientConfig(10));
    auto fake = std::make_shared<FakeClient>(
        dashInfo(6013124, QStringLiteral("Azul")),
        QList<DashSession>{dashSession("a_0105.xrz", "03/07/2024", "14:05:09", 900)});

    TwoWindows w;
    auto first = w.lib.open({fake});
    ASSERT_TRUE(first->holdsLibrary());
    EXPECT_EQ(first->loggerRefusal(), std::nullopt);

    auto second = w.openOther({onLoopback, fake});
    ASSERT_FALSE(second->holdsLibrary());
    EXPECT_EQ(second->loggerRefusal(), std::optional<QString>(libraryInUseText));
    int discoveries = 0;
    second->discoverClients = [&discoveries, onLoopback, fake] {
        ++discoveries;
        return [](DownloadsStore::Clients c) -> QCoro::Task<DownloadsStore::Clients> {
            co_return c;
        }({onLoopback, fake});
    };
    int probes = 0;
    second->localNetworkProbe = [&probes] {
        ++probes;
        return []() -> QCoro::Task<LocalNetworkState> { co_return LocalNetworkState::ok; }();
    };
    auto owned = std::make_unique<FakeCoordinator>();
    FakeCoordinator* coordinator = owned.get();
    second->setAutoDownloadCoordinator(std::move(owned));
    const WiFiNetwork azul(QStringLiteral("AiM-MYC6-0013124-Azul"), -50, true);
    second->setNearbyNetworks({azul});

    const std::vector<std::pair<const char*, std::function<void()>>> asks{
        {"search loop",
         [&] {
             second->startSearching();
             const auto listed = [&] { return !second->devices().isEmpty(); };
             ASSERT_FALSE(runUntil(w.lib.clock, listed, 60));
             second->stopSearching();
         }},
        {"network change", [&] { drive(w.lib.clock, second->networkChanged()); }},
        {"refresh", [&] { drive(w.lib.clock, second->refresh()); }},
        {"local network", [&] { drive(w.lib.clock, second->checkLocalNetwork()); }},
        {"connect",
         [&] { drive(w.lib.clock, second->connect(AvailableDash::fromNetwork(azul).id)); }},
        {"automatic download", [&] { drive(w.lib.clock, second->toggleAutoDownload(true)); }},
        {"download", [&] { drive(w.lib.clock, second->downloadNew()); }},
    };
    for (const auto& [name, ask] : asks) {
        SCOPED_TRACE(name);
        ask();
        spin();
        EXPECT_EQ(engine->maxConcurrentConnections(), 0);
        EXPECT_TRUE(engine->receivedCommands().isEmpty());
        EXPECT_EQ(fake->infoCalls, 0);
        EXPECT_EQ(fake->listCalls, 0);
        EXPECT_EQ(discoveries, 0);
        EXPECT_EQ(probes, 0);
        EXPECT_EQ(coordinator->starts + coordinator->runChecks + coordinator->scanChecks, 0);
        EXPECT_TRUE(coordinator->connects.isEmpty());
        EXPECT_FALSE(second->autoDownloadEnabled());
        EXPECT_TRUE(second->devices().isEmpty());
        EXPECT_TRUE(second->sessions().isEmpty());
        EXPECT_FALSE(second->showsSearching());
        EXPECT_EQ(second->loggerRefusal(), std::optional<QString>(libraryInUseText));
    }

    drive(w.lib.clock, first->refresh());
    EXPECT_EQ(first->sessions().size(), 1);
    second.reset();
    server.stop();
}

// A window whose library folder went leaves the loggers alone and says why; once the folder is
// there again it holds the library and searches as before.
TEST(SecondWindow, AWindowThatTakesItsLibraryBackSearchesAgain) {
    AccentedLibrary lib;
    auto fake = std::make_shared<FakeClient>(
        dashInfo(6013124, QStringLiteral("Azul")),
        QList<DashSession>{dashSession("a_0105.xrz", "03/07/2024", "14:05:09", 900)});
    auto store = lib.open({fake}, std::shared_ptr<LibraryBank>());
    ASSERT_TRUE(store->holdsLibrary());
    QSignalSpy changes(store.get(), &DownloadsStore::loggerRefusalChanged);

    ASSERT_TRUE(QDir(lib.root).removeRecursively());
    EXPECT_EQ(drive(lib.clock, store->searchStep()), store->searchInterval);
    EXPECT_EQ(fake->infoCalls, 0);
    EXPECT_EQ(store->loggerRefusal(),
              std::optional<QString>(QStringLiteral("Não dá para gravar na pasta da biblioteca (") +
                                     lib.root +
                                     QStringLiteral("). Verifique se ela existe e se você pode "
                                                    "gravar nela.")));
    EXPECT_EQ(changes.count(), 1);

    QDir().mkpath(lib.root);
    drive(lib.clock, store->searchStep());
    EXPECT_EQ(fake->listCalls, 1);
    EXPECT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->loggerRefusal(), std::nullopt);
    EXPECT_EQ(changes.count(), 2);
}
