// Download runs over a scripted logger: sessions land in the day folders with their inflated
// copies and index records, a stalled transfer fails its own row only, fetching again creates
// nothing new, a restart keeps what the library knew, and the run's refusals, cancellation,
// disconnection and departures.
#include <QFileInfo>

#include "Harness.h"
#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Runs the store's refresh, download and disconnect tasks against a scripted client and checks the
// returned summary, the rows and device cards, and the files and index records left behind. A test
// sets the client's stalls, holds or errors first, then drives the task to its end on the test
// clock. To act in the middle of a transfer, it starts the task, calls spin, makes its change and
// then drives that same task. The sessions here span two days and are listed oldest first, while a
// run fetches the newest first.
QList<DashSession> fourSessions() {
    return {dashSession("a_0001.xrz", "07/03/2024", "10:00:00", 1000),
            dashSession("a_0002.xrz", "07/03/2024", "11:00:00", 2000),
            dashSession("a_0003.xrz", "08/03/2024", "09:30:00", 3000),
            dashSession("a_0004.xrz", "08/03/2024", "15:29:40", 4000)};
}

// Member order matters: store is initialised from lib and client, so both must be declared before
// it, and it is destroyed before them.
struct Rig {
    Library lib;
    std::shared_ptr<FakeClient> client =
        std::make_shared<FakeClient>(dashInfo(6013124, "Azul"), fourSessions());
    std::unique_ptr<DownloadsStore> store = lib.open({client});

    // Tests call this after changing the client's sessions, since rows reach the store through a
    // listing.
    void list() { drive(lib.clock, store->refresh()); }
};

}  // namespace

TEST(DownloadRun, FourSessionsLandInTheirDayFoldersWithIndexRecordsAndRowsDownloaded) {
    Rig r;
    r.list();
    ASSERT_EQ(r.store->sessions().size(), 4);
    // Taken after the listing, so the rise checked below comes from the run alone. At least one
    // step per stored session is required, and more are allowed.
    const qint64 revision = r.store->indexRevision();
    const DownloadRunSummary summary = drive(r.lib.clock, r.store->downloadNew());

    EXPECT_EQ(summary.downloaded.size(), 4);
    EXPECT_TRUE(summary.failed.isEmpty());
    EXPECT_EQ(summary.deviceNames, QStringList{"Azul"});
    // Each compressed file has its inflated copy beside it, and the day-first dates become ISO
    // folder names: 08/03/2024 gives 2024-03-08.
    EXPECT_EQ(
        filesBelow(r.lib.root + "/MyChron - Azul"),
        QStringList({"2024-03-07/a_0001.xrk", "2024-03-07/a_0001.xrz", "2024-03-07/a_0002.xrk",
                     "2024-03-07/a_0002.xrz", "2024-03-08/a_0003.xrk", "2024-03-08/a_0003.xrz",
                     "2024-03-08/a_0004.xrk", "2024-03-08/a_0004.xrz"}));
    for (const SessionRow& row : r.store->sessions()) {
        EXPECT_EQ(row.status, SessionStatus::downloaded) << row.session.fileName.toStdString();
        EXPECT_FALSE(row.progress.has_value());
    }
    EXPECT_GE(r.store->indexRevision(), revision + 4);
    EXPECT_TRUE(r.store->doneDeviceIDs().contains("6013124"));
    EXPECT_EQ(r.store->devices().first().status, ConnectionStatus::connected);
    EXPECT_FALSE(r.store->isDownloading());
    // The gate must be free once a run ends, or later work that needs it could not start.
    EXPECT_FALSE(r.store->gateHeld());

    // The records are in the record database, with the paths of the stored files.
    ASSERT_NE(r.store->bank(), nullptr);
    // Loading from the bank shows that the records were really written, which the index in memory
    // would not prove.
    const DownloadIndex stored = LibraryRows::loadIndex(*r.store->bank(), r.store->storage());
    const DeviceRecord rec = stored.devices.value("6013124");
    ASSERT_EQ(rec.sessions.size(), 4);
    const DownloadRecord first = rec.sessions.value(fourSessions()[0].id());
    EXPECT_EQ(QFileInfo(first.xrzPath).fileName(), "a_0001.xrz");
    ASSERT_TRUE(first.xrkPath.has_value());
    EXPECT_TRUE(QFileInfo::exists(*first.xrkPath));
    // The record keeps the folder's name only, not its full path.
    EXPECT_EQ(rec.folder, std::optional<QString>("MyChron - Azul"));
}

TEST(DownloadRun, AStallFailsOnlyItsRowAndLeavesNoPartFileAndNoRecord) {
    Rig r;
    // Only the second session stalls, so the other three show that the queue goes on after a
    // failure.
    r.client->stall.insert("a_0002.xrz");
    r.list();
    const DownloadRunSummary summary = drive(r.lib.clock, r.store->downloadNew());

    const QString stalled =
        "O MyChron parou de responder durante o download (15 s sem dados). Tente de novo.";
    EXPECT_EQ(summary.downloaded.size(), 3);
    EXPECT_EQ(summary.failed.value("a_0002.xrz"), stalled);
    const auto row = r.store->row("6013124#" + fourSessions()[1].id());
    ASSERT_TRUE(row.has_value());
    // The row returns to new, so a later run can pick it up again. It keeps the error for display
    // but drops its progress.
    EXPECT_EQ(row->status, SessionStatus::new_);
    EXPECT_EQ(row->error, std::optional<QString>(stalled));
    EXPECT_FALSE(row->progress.has_value());
    // The whole library is searched, since a leftover partial file could lie in any folder.
    for (const QString& f : filesBelow(r.lib.root))
        EXPECT_FALSE(f.endsWith(".part")) << f.toStdString();
    EXPECT_FALSE(
        r.store->index().devices.value("6013124").sessions.contains(fourSessions()[1].id()));
    // One failed session is enough to keep the device from counting as done.
    EXPECT_FALSE(r.store->doneDeviceIDs().contains("6013124"));
}

TEST(DownloadRun, FetchingAgainWritesNoNewFilesOrRows) {
    Rig r;
    r.list();
    drive(r.lib.clock, r.store->downloadNew());
    const QStringList before = filesBelow(r.lib.root + "/MyChron - Azul");
    const QString id = "6013124#" + fourSessions()[0].id();

    // The row is already downloaded, so it has to be requested again by id.
    const DownloadRunSummary again = drive(r.lib.clock, r.store->redownload({id}));
    EXPECT_EQ(again.downloaded, QStringList{"a_0001.xrz"});
    // The session id is the same, so the file goes back to its own path. A second copy such as
    // "a_0001 2.xrz" would show up here as an extra name.
    EXPECT_EQ(filesBelow(r.lib.root + "/MyChron - Azul"), before);
    EXPECT_EQ(r.store->sessions().size(), 4);
    EXPECT_EQ(r.store->index().devices.value("6013124").sessions.size(), 4);
    EXPECT_EQ(r.store->row(id)->status, SessionStatus::downloaded);
}

TEST(DownloadRun, FetchingAgainFromAnUnreachableDashKeepsTheSessionInTheLibrary) {
    Rig r;
    r.list();
    drive(r.lib.clock, r.store->downloadNew());
    const QString id = "6013124#" + fourSessions()[0].id();
    const DownloadRecord kept =
        r.store->index().devices.value("6013124").sessions.value(fourSessions()[0].id());
    // Set only after the first download, so the second fetch fails with a record and a file
    // already in place.
    r.client->infoError = DashError::connectionFailed("sem rota");

    drive(r.lib.clock, r.store->redownload({id}));

    // Read from the database, because a record dropped before the failed fetch and never put back
    // would be lost at the next start.
    const DownloadIndex stored = LibraryRows::loadIndex(*r.store->bank(), r.store->storage());
    EXPECT_EQ(stored.devices.value("6013124").sessions.value(fourSessions()[0].id()).xrzPath,
              kept.xrzPath);
    EXPECT_TRUE(QFileInfo::exists(kept.xrzPath));
    EXPECT_EQ(r.store->databaseEntries().size(), 4);
}

TEST(DownloadRun, ARestartOnTheSameFolderKeepsAliasesCardsTheIndexAndImports) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(6013124, "Azul"), fourSessions());
    const QString imported = lib.dir.path() + "/fora/t_0009.xrk";
    writeFile(imported, sessionXRK("05/02/2024", "09:00:00"));
    {
        // The inner scope destroys this store before the library is closed and opened again.
        auto store = lib.open({client});
        drive(lib.clock, store->refresh());
        drive(lib.clock, store->downloadNew());
        store->rename("6013124", QString("Kart da Ana"));
        const ImportSummary s = drive(lib.clock, store->importFiles({imported}));
        ASSERT_EQ(s.imported, QStringList{"t_0009.xrk"});
    }
    lib.close();
    // Opened without a client, so the card, alias, index and import below can only come from what
    // was saved.
    auto store = lib.open();
    ASSERT_EQ(store->devices().size(), 1);
    EXPECT_EQ(store->devices().first().status, ConnectionStatus::offline);
    EXPECT_EQ(store->title(store->devices().first()), "Kart da Ana");
    EXPECT_EQ(store->index().devices.value("6013124").sessions.size(), 4);
    // Imported files are kept under a device id of their own, "importados".
    EXPECT_EQ(store->index().devices.value("importados").sessions.size(), 1);
    QStringList names;
    for (const DatabaseEntry& e : store->databaseEntries()) names << e.deviceName;
    // The order of the entries is not under test. The alias must reach all four downloaded
    // sessions, while the import keeps its own device name.
    names.sort();
    EXPECT_EQ(names, QStringList({"Importados", "Kart da Ana", "Kart da Ana", "Kart da Ana",
                                  "Kart da Ana"}));
}

TEST(DownloadRun, AFailedTransferUndoesOnlyItsOwnEntryAndKeepsAnImportMadeMeanwhile) {
    Rig r;
    auto latch = std::make_shared<Latch>();
    // The latch keeps the transfer open until the test sets it, which leaves room for an import in
    // the middle of the run.
    r.client->hold.insert("a_0001.xrz", latch);
    r.client->failNext = 0;
    r.list();
    QCoro::Task<DownloadRunSummary> run = r.store->download({"6013124#" + fourSessions()[0].id()});
    // Lets the task go as far as the latch; without this the import could come before the
    // transfer.
    spin();
    ASSERT_TRUE(r.store->isDownloading());

    const QString file = r.lib.dir.path() + "/fora/t_0009.xrk";
    writeFile(file, sessionXRK("05/02/2024", "09:00:00"));
    // The index now holds an entry added after the run began. Undoing the failed transfer by
    // restoring an earlier copy of the whole index would lose it.
    const ImportSummary s = drive(r.lib.clock, r.store->importFiles({file}));
    ASSERT_EQ(s.imported.size(), 1);

    // The transfer ends, then storing fails: a file stands where the day folder goes.
    QDir().mkpath(r.lib.root + "/MyChron - Azul");
    writeFile(r.lib.root + "/MyChron - Azul/2024-03-07", "um arquivo no lugar da pasta");
    // Released only once the blocking file is in place; otherwise the session could be stored
    // normally.
    latch->set();
    const DownloadRunSummary summary = drive(r.lib.clock, run);
    ASSERT_EQ(summary.failed.size(), 1);

    // The undo is checked both in memory and in the database, as the two could disagree.
    EXPECT_EQ(r.store->index().devices.value("importados").sessions.size(), 1);
    const DownloadIndex stored = LibraryRows::loadIndex(*r.store->bank(), r.store->storage());
    EXPECT_EQ(stored.devices.value("importados").sessions.size(), 1);
    EXPECT_FALSE(
        r.store->index().devices.value("6013124").sessions.contains(fourSessions()[0].id()));
}

TEST(DownloadRun, AReusedFileNameIsStoredBesideTheEarlierFileNotOverIt) {
    Rig r;
    r.client->sessions = {fourSessions()[0]};
    r.list();
    drive(r.lib.clock, r.store->downloadNew());
    const QString first = r.lib.root + "/MyChron - Azul/2024-03-07/a_0001.xrz";
    // Read before the second run, to compare the contents and not just the presence of the file.
    const QByteArray firstBytes = readFile(first);
    ASSERT_FALSE(firstBytes.isEmpty());

    // The dash's memory was cleared; a new session of the same day reuses the name.
    DashSession reused = dashSession("a_0001.xrz", "07/03/2024", "16:45:00", 1500);
    r.client->sessions = {reused};
    r.client->files.insert("a_0001.xrz", sessionXRZ(sessionXRK("03/07/2024", "16:45:00")));
    r.list();
    const DownloadRunSummary s = drive(r.lib.clock, r.store->downloadNew());
    ASSERT_EQ(s.downloaded.size(), 1);

    EXPECT_EQ(readFile(first), firstBytes);
    const DownloadRecord rec =
        r.store->index().devices.value("6013124").sessions.value(reused.id());
    // The newcomer takes the numbered name, and both records remain.
    EXPECT_EQ(QFileInfo(rec.xrzPath).fileName(), "a_0001 2.xrz");
    EXPECT_EQ(r.store->index().devices.value("6013124").sessions.size(), 2);
}

TEST(DownloadRun, TwoLoggersWithoutSerialShareTheirFolderWithoutReplacingFiles) {
    Library lib;
    // Both loggers have serial 0 and the same name, so only the host tells them apart and both
    // lead to the same folder.
    DeviceInfo a = dashInfo(0, "Kart");
    a.host = "10.0.0.5";
    DeviceInfo b = dashInfo(0, "Kart");
    b.host = "10.0.0.6";
    const DashSession s = dashSession("a_0001.xrz", "07/03/2024", "10:00:00", 1000);
    auto ca = std::make_shared<FakeClient>(a, QList<DashSession>{s});
    auto cb = std::make_shared<FakeClient>(b, QList<DashSession>{s});
    ca->files.insert("a_0001.xrz", sessionXRZ(sessionXRK("03/07/2024", "10:00:00")));
    // One second of difference gives the two files different bytes, so a replaced file would be
    // noticed.
    cb->files.insert("a_0001.xrz", sessionXRZ(sessionXRK("03/07/2024", "10:00:01")));
    auto store = lib.open({ca, cb});
    // The second one takes the first one's card by name: give them distinct names in the index
    // by listing one at a time.
    drive(lib.clock, store->syncLocked(ca, std::nullopt));
    drive(lib.clock, store->syncLocked(cb, std::nullopt));
    const QString day = lib.root + "/MyChron - Kart/2024-03-07/";
    EXPECT_EQ(readFile(day + "a_0001.xrz"), ca->files.value("a_0001.xrz"));
    // The second file gets the " 2" suffix although its session has the same name, date and time
    // as the first.
    EXPECT_EQ(readFile(day + "a_0001 2.xrz"), cb->files.value("a_0001.xrz"));
}

TEST(DownloadRun, ARecordingLoggerIsSkippedWithItsMessageOnTheCardAndTheChosenRows) {
    Rig r;
    r.list();
    // Set after the listing, so the chosen row exists and can carry the message.
    r.client->recording = true;
    const QString id = "6013124#" + fourSessions()[0].id();
    const DownloadRunSummary s = drive(r.lib.clock, r.store->download({id}));
    EXPECT_EQ(s.skippedRecording, QStringList{"6013124"});
    EXPECT_TRUE(s.downloaded.isEmpty());
    EXPECT_EQ(r.store->devices().first().message,
              std::optional<QString>("O dash está gravando; download adiado."));
    EXPECT_EQ(r.store->row(id)->error,
              std::optional<QString>("O dash está gravando; download adiado."));
    // The check for recording comes before any transfer is requested.
    EXPECT_TRUE(r.client->downloads.isEmpty());
}

TEST(DownloadRun, AnUnreachableLoggerMarksTheChosenRowsWithTheListingError) {
    Rig r;
    r.list();
    // A run lists the device again before fetching, so an error set after the first listing is met
    // by the run itself.
    r.client->listError = DashError::timeout();
    const QString id = "6013124#" + fourSessions()[2].id();
    const DownloadRunSummary s = drive(r.lib.clock, r.store->download({id}));
    EXPECT_EQ(s.unreachable, QStringList{"6013124"});
    EXPECT_TRUE(r.client->downloads.isEmpty());
    EXPECT_EQ(r.store->devices().first().status, ConnectionStatus::offline);
    EXPECT_EQ(r.store->listingError(), std::optional<QString>("Tempo esgotado esperando o dash."));
}

TEST(DownloadRun, AManualRunDuringTheAutomaticDownloadIsRefusedOnTheRequestedRows) {
    Rig r;
    r.list();
    // Stands in for an automatic download in progress. The refusal gives an empty summary, so the
    // row's error is what tells the user.
    r.store->setAutoBusy(true);
    const QString id = "6013124#" + fourSessions()[0].id();
    const DownloadRunSummary s = drive(r.lib.clock, r.store->download({id}));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(r.store->row(id)->error,
              std::optional<QString>(
                  "O download automático está em andamento. Aguarde e tente de novo."));
    EXPECT_FALSE(r.store->gateHeld());
}

TEST(DownloadRun, CancellingStopsTheQueueAndReturnsTheRunningRowToNew) {
    Rig r;
    r.client->stall.insert("a_0004.xrz");  // newest first: fetched first
    r.list();
    QCoro::Task<DownloadRunSummary> run = r.store->downloadNew();
    // Lets the run reach the stalled transfer, so that the cancellation hits a running row and not
    // just a waiting queue.
    spin();
    ASSERT_TRUE(r.store->isDownloading());
    r.store->cancelDownload();
    const DownloadRunSummary s = drive(r.lib.clock, run);
    EXPECT_TRUE(s.downloaded.isEmpty());
    // A cancelled session is neither downloaded nor failed, and its row carries no error.
    EXPECT_TRUE(s.failed.isEmpty());
    EXPECT_EQ(r.client->downloads, QStringList{"a_0004.xrz"});
    for (const SessionRow& row : r.store->sessions()) {
        EXPECT_EQ(row.status, SessionStatus::new_);
        EXPECT_FALSE(row.error.has_value());
        EXPECT_FALSE(row.progress.has_value());
    }
    // The request must be cleared with the run, or it could stop the next one.
    EXPECT_FALSE(r.store->cancelRequested());
    EXPECT_EQ(r.store->devices().first().status, ConnectionStatus::connected);
}

TEST(DownloadRun, ALoggerThatGoesAwayEndsItsQueueAndGoesOffline) {
    Rig r;
    r.client->gone.insert("a_0003.xrz");
    r.list();
    const DownloadRunSummary s = drive(r.lib.clock, r.store->downloadNew());
    // The queue is 4, 3, 2, 1. The first is stored, the logger goes away on the second, and the
    // last two are not even tried. The lost session is not reported as failed.
    EXPECT_EQ(s.downloaded, QStringList{"a_0004.xrz"});
    EXPECT_TRUE(s.failed.isEmpty());
    EXPECT_EQ(r.client->downloads, QStringList({"a_0004.xrz", "a_0003.xrz"}));
    EXPECT_EQ(r.store->devices().first().status, ConnectionStatus::offline);
}

TEST(DownloadRun, DisconnectingDuringATransferDropsTheFileAndLeavesTheCardOffline) {
    Rig r;
    auto latch = std::make_shared<Latch>();
    r.client->hold.insert("a_0004.xrz", latch);
    r.list();
    QCoro::Task<DownloadRunSummary> run = r.store->downloadNew();
    spin();
    // Started while the transfer is held, so the file finishes arriving when the device is already
    // being disconnected.
    QCoro::Task<> bye = r.store->disconnect("6013124");
    spin();
    latch->set();
    const DownloadRunSummary s = drive(r.lib.clock, run);
    drive(r.lib.clock, bye);
    EXPECT_TRUE(s.downloaded.isEmpty());
    // Not even the device's folder is created for the dropped file.
    EXPECT_FALSE(QFileInfo::exists(r.lib.root + "/MyChron - Azul"));
    EXPECT_EQ(r.store->devices().first().status, ConnectionStatus::offline);
    EXPECT_TRUE(r.store->sessions().isEmpty());
    EXPECT_FALSE(r.store->disconnectingDeviceID().has_value());
    // The slot stays (same network), so the device stays marked as disconnected.
    EXPECT_TRUE(r.store->disconnectedDeviceIDs().contains("6013124"));
}

TEST(DownloadRun, WithDisconnectWhenDoneAFinishedLoggerIsLeftAfterAGoodbye) {
    Rig r;
    r.store->setDisconnectWhenDone(true);
    auto coordinator = std::make_unique<FakeCoordinator>();
    // The plain pointer is taken before ownership moves to the store, and is valid only while the
    // store keeps the coordinator.
    FakeCoordinator* c = coordinator.get();
    c->leaveResult = true;
    r.store->setAutoDownloadCoordinator(std::move(coordinator));
    r.list();
    const int listsBefore = r.client->listCalls;
    drive(r.lib.clock, r.store->downloadNew());
    EXPECT_EQ(c->leaves, QStringList{"6013124"});
    EXPECT_EQ(r.client->listCalls, listsBefore + 2);  // the run's listing and the goodbye
    EXPECT_TRUE(r.store->clientSlots().isEmpty());
    // Here the slot is gone, so no disconnected mark is kept, unlike a disconnection that leaves
    // the slot in place.
    EXPECT_FALSE(r.store->disconnectedDeviceIDs().contains("6013124"));
    EXPECT_EQ(r.store->devices().first().status, ConnectionStatus::offline);
}

TEST(DownloadRun, AGoodbyeToASilentDashEndsAfterItsPausesAndTheCappedDeadline) {
    Rig r;
    r.list();
    r.client->listHangs = true;
    // Read after the listing, so only the goodbye is measured.
    const auto start = r.lib.clock.now();
    QCoro::Task<> bye = r.store->disconnect("6013124");
    drive(r.lib.clock, bye);
    // The listing never answers, so the task has to give up by itself, after 10.5 seconds on the
    // test clock.
    EXPECT_DOUBLE_EQ(Clock::toSeconds(r.lib.clock.now() - start), 1.5 + 8 + 1);
}

TEST(DownloadRun, OnlyValidLapsSkipsTargetsWithoutABestLap) {
    Rig r;
    // Covers the limits of the filter: no best lap and a best lap of 0 are both skipped, while 1
    // ms is enough.
    r.client->sessions[0].bestLapMs.reset();
    r.client->sessions[1].bestLapMs = 0;
    r.client->sessions[2].bestLapMs = 1;
    r.list();
    r.store->setOnlyValidLaps(true);
    const DownloadRunSummary s = drive(r.lib.clock, r.store->downloadNew());
    QStringList got = s.downloaded;
    // Sorted because the run fetches the newest first.
    got.sort();
    EXPECT_EQ(got, QStringList({"a_0003.xrz", "a_0004.xrz"}));
}

TEST(DownloadRun, ASessionNameThatIsNotAPlainFileNameIsNeitherFetchedNorStored) {
    Rig r;
    // Joined to the day folder, this name would climb one level and end up as fora.xrz directly in
    // the device's folder, which is the path checked at the end.
    r.client->sessions = {dashSession("../fora.xrz", "07/03/2024", "10:00:00", 1000),
                          fourSessions()[1]};
    // The client does have content under this name, so the failure comes from the name and not
    // from a missing file.
    r.client->files.insert("../fora.xrz", sessionXRZ(sessionXRK()));
    r.list();
    const DownloadRunSummary s = drive(r.lib.clock, r.store->downloadNew());
    EXPECT_EQ(s.failed.value("../fora.xrz"), "Nome de arquivo inválido: ../fora.xrz");
    EXPECT_EQ(s.downloaded, QStringList{"a_0002.xrz"});
    // The name is refused before the client is asked for it, and the next session is still
    // fetched.
    EXPECT_FALSE(r.client->downloads.contains("../fora.xrz"));
    EXPECT_FALSE(QFileInfo::exists(r.lib.root + "/MyChron - Azul/fora.xrz"));
}
