// Every stored session is recorded with the digest of its file and a file row for it, the rows the
// sync needs to send the file: a download (the last of its run included) and an import give a
// complete row with no further save, in a library whose folder names have accents and spaces. A
// library holding rows without a digest gets them in the background once asked, for the recorded
// files in place, and a file on disk that no row names is never recorded.
#include <QFileInfo>

#include "../library/MemoryBank.h"
#include "Harness.h"
#include "cloud/CloudSync.h"
#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"

using namespace zavora;
using namespace zavora::test;

TEST(Digests, EveryDownloadOfARunIsRecordedWithItsFilesDigest) {
    AccentedLibrary lib;
    const QList<DashSession> sessions{
        dashSession("a_0001.xrz", "07/03/2024", "10:00:00", 1000),
        dashSession("a_0002.xrz", "07/03/2024", "11:00:00", 1000),
    };
    auto client = std::make_shared<FakeClient>(dashInfo(6013124, "Azul"), sessions);
    client->files["a_0001.xrz"] = sessionXRZ(sessionXRK("07/03/2024", "10:00:00"));
    client->files["a_0002.xrz"] = sessionXRZ(sessionXRK("07/03/2024", "11:00:00", 6));
    auto store = lib.open({client});
    drive(lib.clock, store->refresh());
    const DownloadRunSummary run = drive(lib.clock, store->downloadNew());
    ASSERT_EQ(run.downloaded.size(), 2) << run.failed.keys().join(", ").toStdString();
    ASSERT_TRUE(store->bank());
    // The last session of the run too: no later save read its file again.
    for (const DashSession& s : sessions) {
        SCOPED_TRACE(s.fileName.toStdString());
        EXPECT_EQ(storedDigest(*store->bank(), s.fileName), digestOf(client->files[s.fileName]));
    }
}

TEST(Digests, EveryImportedSessionIsRecordedWithItsFilesDigest) {
    AccentedLibrary lib;
    const QString from = lib.dir.path() + QStringLiteral("/Documentos/Área de Trabalho/Corridas");
    const QByteArray xrk = sessionXRK("3/7/24", "14:05:09");
    const QByteArray xrz = sessionXRZ(sessionXRK("5/9/24", "10:00:00", 5));
    writeFile(from + "/treino manhã.xrk", xrk);
    writeFile(from + "/prova à tarde.xrz", xrz);
    auto store = lib.open();
    const ImportSummary s = drive(lib.clock, store->importFiles({from}));
    ASSERT_EQ(s.imported.size(), 2) << s.text().toStdString();
    ASSERT_TRUE(store->bank());
    EXPECT_EQ(storedDigest(*store->bank(), "treino manhã.xrk"), digestOf(xrk));
    EXPECT_EQ(storedDigest(*store->bank(), "prova à tarde.xrz"), digestOf(xrz));
}

// Rows written without a digest (the file went in place after the save) are completed once the
// store is asked to (the main window asks when it shows), in the background: opening the store
// reads none of those files, and until the digests are in the rows count as files waiting to go
// up. A row whose file is gone stays as it is, and a file that no row names stays unrecorded.
struct WithoutDigests {
    AccentedLibrary lib;
    const SessionStorage storage{lib.root};
    const DeviceInfo dash = dashInfo(6013124, "Azul");
    const QByteArray placed = sessionXRZ(sessionXRK("07/03/2024", "10:00:00"));
    const DashSession inPlace = dashSession("a_0001.xrz", "07/03/2024", "10:00:00", 1000);
    const DashSession gone = dashSession("a_0002.xrz", "07/03/2024", "11:00:00", 1000);
    const QString day = storage.sessionFolder(dash, inPlace, false, std::nullopt);

    WithoutDigests() {
        DownloadIndex index;
        for (const DashSession& s : {inPlace, gone})
            index.markDownloaded(s, dash, StoredSession{day + s.fileName, std::nullopt},
                                 std::nullopt, false, std::nullopt, lib.clock.wallNow());
        auto db = LocalDatabase::open(lib.root);
        EXPECT_TRUE(db);
        LocalDatabaseBank bank(db);
        LibraryRows::save(index, bank, storage);
        EXPECT_EQ(storedDigest(bank, "a_0001.xrz")->sha, "");
        LocalDatabase::close(lib.root);
        writeFile(day + "a_0001.xrz", placed);
        writeFile(day + "a_0003.xrz", sessionXRZ(sessionXRK("07/03/2024", "12:00:00")));
    }
    // The same rows in an in-memory bank that counts what a save writes and reads.
    std::shared_ptr<MemoryBank> inMemory() const {
        auto bank = std::make_shared<MemoryBank>(lib.root + "/banco");
        auto db = LocalDatabase::open(lib.root);
        if (!db) return nullptr;
        LocalDatabaseBank live(db);
        for (Collection c : LocalDatabase::allCollections())
            for (const auto& [id, json] : live.list(c)) bank->put(c, {BankItem{id, json}});
        LocalDatabase::close(lib.root);
        return bank;
    }
};

TEST(Digests, RowsWithoutDigestAreCompletedInTheBackgroundAndCountAsWaitingUntilThen) {
    WithoutDigests w;
    auto store = w.lib.open();
    ASSERT_TRUE(store->bank());
    ASSERT_TRUE(store->cloud());
    EXPECT_EQ(storedDigest(*store->bank(), "a_0001.xrz")->sha, "");
    EXPECT_FALSE(store->completingDigests());
    ASSERT_TRUE(runUntil(w.lib.clock, [&] { return !store->cloud()->countingWaitingFiles(); }));
    EXPECT_EQ(store->cloud()->waitingFiles(), 1);
    EXPECT_EQ(store->cloud()->badge(), CloudSyncBadge::hidden);  // no backend set up

    store->startCompletingDigests();
    EXPECT_TRUE(store->completingDigests());
    EXPECT_EQ(storedDigest(*store->bank(), "a_0001.xrz")->sha, "");
    ASSERT_TRUE(runUntil(w.lib.clock, [&] { return !store->completingDigests(); }));
    EXPECT_EQ(storedDigest(*store->bank(), "a_0001.xrz"), digestOf(w.placed));
    const auto missing = storedDigest(*store->bank(), "a_0002.xrz");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->sha, "");
    EXPECT_FALSE(storedDigest(*store->bank(), "a_0003.xrz"));
    EXPECT_EQ(store->bank()->list(Collection::files).size(), 1);
    EXPECT_EQ(store->index().sessionCount(), 2);
    // Its file is still waiting, now for its file row to go up.
    store->cloud()->syncSoon();
    ASSERT_TRUE(runUntil(w.lib.clock, [&] { return !store->cloud()->countingWaitingFiles(); }));
    EXPECT_EQ(store->cloud()->waitingFiles(), 1);
}

// A save made while the digests are read (here a session removed from the library) writes only
// its change: the rows waiting for their digest stay as they are and none of their files is read
// on the GUI thread; the completion then gives them their digest.
TEST(Digests, ASaveWhileDigestsAreReadReadsNoneOfTheirFiles) {
    WithoutDigests w;
    const std::shared_ptr<MemoryBank> bank = w.inMemory();
    ASSERT_TRUE(bank);
    auto store = w.lib.open({}, bank);
    EXPECT_EQ(bank->filesRead, 0);
    store->startCompletingDigests();
    bank->resetCounters();
    const QString gone = w.dash.id() + u'#' + w.gone.id();
    EXPECT_EQ(store->removeFromDatabase({gone}, false).removed, QStringList{gone});
    EXPECT_TRUE(bank->putIds.value(Collection::sessions).isEmpty());
    EXPECT_EQ(bank->deletedIds.value(Collection::sessions), QStringList{gone});
    EXPECT_EQ(bank->filesRead, 0);
    EXPECT_EQ(storedDigest(*bank, "a_0001.xrz")->sha, "");
    ASSERT_TRUE(runUntil(w.lib.clock, [&] { return !store->completingDigests(); }));
    EXPECT_EQ(storedDigest(*bank, "a_0001.xrz"), digestOf(w.placed));
    EXPECT_EQ(bank->filesRead, 0);
}

// A save after one change writes that change alone and looks at no other record: here the rows
// without a digest, whose files a save of the whole index would look up again each time.
TEST(Digests, ASaveAfterOneChangeWritesThatRowAlone) {
    WithoutDigests w;
    const std::shared_ptr<MemoryBank> bank = w.inMemory();
    ASSERT_TRUE(bank);
    auto store = w.lib.open({}, bank);
    const QString from = w.lib.dir.path() + QStringLiteral("/Documentos/Área de Trabalho");
    const QByteArray xrz = sessionXRZ(sessionXRK("5/9/24", "10:00:00", 5));
    writeFile(from + "/prova à tarde.xrz", xrz);
    bank->resetCounters();
    ASSERT_EQ(drive(w.lib.clock, store->importFiles({from})).imported.size(), 1);
    EXPECT_EQ(bank->hashCalls, 1);
    ASSERT_EQ(bank->putIds.value(Collection::sessions).size(), 1);
    const QString imported = bank->putIds.value(Collection::sessions).constFirst();
    EXPECT_EQ(bank->putIds.value(Collection::files), QStringList{digestOf(xrz).sha});

    bank->resetCounters();
    EXPECT_EQ(store->removeFromDatabase({imported}, false).removed, QStringList{imported});
    EXPECT_EQ(bank->hashCalls, 0);
    EXPECT_TRUE(bank->putIds.value(Collection::sessions).isEmpty());
    EXPECT_TRUE(bank->putIds.value(Collection::devices).isEmpty());
    EXPECT_EQ(bank->deletedIds.value(Collection::sessions), QStringList{imported});
    EXPECT_EQ(bank->deletedIds.value(Collection::files), QStringList{digestOf(xrz).sha});
    EXPECT_EQ(storedDigest(*bank, "a_0001.xrz")->sha, "");
}

// The count of files waiting to go up is made off the GUI thread after every change of the
// record database, and follows each one from the rows that change wrote alone: sessions imported,
// one removed with its file, one without while a count runs, and one whose removal is heard while
// a count runs (the count starts again for the change it did not see). The whole database is read
// again only at the end of a sync cycle, which changes the queue wholesale: here its confirmation
// of every row sent.
TEST(Digests, TheWaitingFilesFollowEveryAddAndRemoval) {
    AccentedLibrary lib;
    const QString from = lib.dir.path() + QStringLiteral("/Documentos/Área de Trabalho/Corridas");
    const char* times[] = {"10:00:00", "11:00:00", "12:00:00", "13:00:00"};
    for (int i = 0; i < 4; ++i)
        writeFile(from + QStringLiteral("/prova à tarde %1.xrz").arg(i),
                  sessionXRZ(sessionXRK("5/9/24", times[i], 3 + i)));
    auto store = lib.open();
    ASSERT_TRUE(store->cloud());
    store->cloud()->start();  // it hears of every change of the database from here on
    // The change is heard through the event loop, then counted on the thread pool.
    const auto waiting = [&](qint64 n) {
        return runUntil(lib.clock, [&] {
            return !store->cloud()->countingWaitingFiles() && store->cloud()->waitingFiles() == n;
        });
    };
    EXPECT_TRUE(waiting(0));
    const quint64 whole = store->cloud()->wholeWaitingCounts();
    EXPECT_GE(whole, 1u);

    const ImportSummary s = drive(lib.clock, store->importFiles({from}));
    ASSERT_EQ(s.imported.size(), 4) << s.text().toStdString();
    EXPECT_TRUE(waiting(4)) << store->cloud()->waitingFiles();

    QStringList ids;
    for (const DatabaseEntry& e : store->databaseEntries()) ids << e.id();
    ids.sort();
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(store->removeFromDatabase({ids[0]}, true).removed, QStringList{ids[0]});
    EXPECT_TRUE(waiting(3)) << store->cloud()->waitingFiles();
    store->cloud()->syncSoon();  // a count starts, of the rows written before the removal below
    ASSERT_TRUE(store->cloud()->countingWaitingFiles());
    EXPECT_EQ(store->removeFromDatabase({ids[1]}, false).removed, QStringList{ids[1]});
    EXPECT_TRUE(waiting(2)) << store->cloud()->waitingFiles();
    // A write heard while a count runs, and nothing after it: the driver, stopped, hears of no
    // change by itself, and is told of this one at once, as its notification would.
    store->cloud()->stop();
    const std::shared_ptr<LocalDatabase> db = LocalDatabase::open(lib.root);
    ASSERT_TRUE(db);
    store->cloud()->syncSoon();
    ASSERT_TRUE(store->cloud()->countingWaitingFiles());
    EXPECT_EQ(db->remove(LocalDatabase::Collection::sessions, {ids[2]}), 1);
    store->cloud()->syncSoon();
    EXPECT_TRUE(waiting(1)) << store->cloud()->waitingFiles();
    // And it stays there: no count is left to come.
    EXPECT_FALSE(store->cloud()->countingWaitingFiles());
    EXPECT_EQ(store->cloud()->wholeWaitingCounts(), whole);

    // A sync cycle sends the queue and confirms it, behind this program's writes; its end counts
    // the whole database again.
    const LocalDatabase::Outbox sent = db->cloudOutbox(1000, 1u << 24);
    ASSERT_FALSE(sent.isEmpty());
    db->cloudConfirm(sent.items);
    EXPECT_EQ(store->cloud()->waitingFiles(), 1);
    drive(lib.clock, store->cloud()->cycle(std::nullopt));
    EXPECT_TRUE(waiting(0)) << store->cloud()->waitingFiles();
    EXPECT_EQ(store->cloud()->wholeWaitingCounts(), whole + 1);
}
