// Device names and the bookkeeping of what counts as downloaded: renaming, titles, the library
// views, fetching the selection, forgetting a device and removing sessions (through the trash,
// only inside the library, nothing lost when the trash refuses).
#include <QFileInfo>

#include "Harness.h"
#include "library/LibraryRows.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// A library whose store has already fetched both sessions of device 42 by the time a test body
// starts. Member order matters: the store is opened from lib with client, so both must be built
// first, and on destruction the store goes before them. The constructor drives the listing to its
// end before asking for the new sessions.
struct Downloaded {
    Library lib;
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>(
        dashInfo(42, "Azul"),
        QList<DashSession>{dashSession("a.xrz", "07/03/2024", "10:00:00", 1000),
                           dashSession("b.xrz", "07/03/2024", "11:00:00", 2000)});
    std::unique_ptr<DownloadsStore> store = lib.open({client});
    Downloaded() {
        drive(lib.clock, store->refresh());
        drive(lib.clock, store->downloadNew());
    }
    // Joins the device id and the session id with '#'. The same string names the row, the tags and
    // the entries of a removal.
    QString id(int i) const { return "42#" + client->sessions[i].id(); }
    // Looks the record up by value, so a missing device or session gives an empty record and no
    // error. A test that needs the paths after a removal has to take the record first.
    DownloadRecord record(int i) const {
        return store->index().devices.value("42").sessions.value(client->sessions[i].id());
    }
};

}  // namespace

TEST(Names, AliasesTitlesAndRenaming) {
    Library lib;
    auto store = lib.open();
    EXPECT_EQ(store->titleOfDeviceID("77"), "77");
    store->rename("77", QString("Nada"));  // neither known, nor a card, nor in the index
    EXPECT_TRUE(store->known().isEmpty());
    EXPECT_FALSE(QFile::exists(lib.root + "/dispositivos.json"));

    // With an empty device name the title falls back to the model and the serial, here "MyChron 6
    // · 5".
    store->setDevices({DeviceEntry{dashInfo(5, ""), ConnectionStatus::offline, {}}});
    EXPECT_EQ(store->titleOfDeviceID("5"), "MyChron 6 · 5");
    store->rename("5", QString("  Kart da Bia  "));
    EXPECT_EQ(store->alias("5"), std::optional<QString>("Kart da Bia"));
    EXPECT_EQ(store->title(store->devices().first()), "Kart da Bia");
    // Blanks are trimmed before the alias is kept, so a name made only of blanks clears the alias
    // and the fallback title returns.
    store->rename("5", QString("   "));
    EXPECT_EQ(store->alias("5"), std::nullopt);
    EXPECT_EQ(store->titleOfDeviceID("5"), "MyChron 6 · 5");
}

TEST(LibraryViews, EntriesFollowAliasesAndTellWhetherTheFileIsThere) {
    Downloaded d;
    EXPECT_EQ(d.store->databaseEntries().size(), 2);
    for (const DatabaseEntry& e : d.store->databaseEntries()) EXPECT_EQ(e.deviceName, "Azul");
    // The alias replaces the dash's own name in every entry as soon as rename returns, with no new
    // listing in between.
    d.store->rename("42", QString("Kart"));
    for (const DatabaseEntry& e : d.store->databaseEntries()) EXPECT_EQ(e.deviceName, "Kart");
    // Deleting the file directly leaves its record alone: the session stays listed and only its
    // fileExists turns false.
    QFile::remove(d.record(0).xrzPath);
    int missing = 0;
    for (const DatabaseEntry& e : d.store->databaseEntries()) missing += !e.fileExists;
    EXPECT_EQ(missing, 1);
}

TEST(Bookkeeping, DownloadingTheSelectionKeepsOnlyTheRowsThatFailedSelected) {
    Library lib;
    auto client = std::make_shared<FakeClient>(
        dashInfo(42), QList<DashSession>{dashSession("a.xrz", "07/03/2024", "10:00:00", 1000),
                                         dashSession("b.xrz", "07/03/2024", "11:00:00", 2000),
                                         dashSession("c.xrz", "07/03/2024", "12:00:00", 3000)});
    client->stall.insert("b.xrz");
    auto store = lib.open({client});
    drive(lib.clock, store->refresh());
    const QString a = "42#" + client->sessions[0].id(), b = "42#" + client->sessions[1].id();
    // The selection leaves out c.xrz, so the run has one success, one failure and one row it must
    // not touch. Afterwards a drops out of the selection, while b stays in it and can be tried
    // again.
    store->setSelectedSessionIDs({b, a});
    const DownloadRunSummary s = drive(lib.clock, store->downloadSelected());
    EXPECT_EQ(s.downloaded, QStringList{"a.xrz"});
    EXPECT_EQ(store->selectedSessionIDs(), QStringList{b});
    EXPECT_EQ(store->row("42#" + client->sessions[2].id())->status, SessionStatus::new_);
}

TEST(Bookkeeping, NothingIsFetchedAgainWhileARunOrTheAutomaticDownloadIsBusy) {
    Downloaded d;
    d.store->setAutoBusy(true);
    // The busy flag makes redownload return an empty summary, and the row keeps its downloaded
    // status because nothing was started.
    EXPECT_TRUE(drive(d.lib.clock, d.store->redownload({d.id(0)})).isEmpty());
    EXPECT_EQ(d.store->row(d.id(0))->status, SessionStatus::downloaded);
    d.store->setAutoBusy(false);
    EXPECT_TRUE(drive(d.lib.clock, d.store->redownload({"42#nada"})).isEmpty());
}

TEST(Bookkeeping, RemovingMovesFilesToTheTrashAndForgetsRecordsRowsAndTags) {
    Downloaded d;
    d.store->database().update({d.id(0)}, [](SessionTags& t) { t.driver = QString("Ana"); });
    const DownloadRecord rec = d.record(0);
    d.store->setDoneDeviceIDs({"42"});
    // The second id has no '#' and the third names a device that is not in the index. Both are
    // passed over: they appear neither in removed nor in kept.
    const RemovalSummary r = d.store->removeFromDatabase({d.id(0), "semcerquilha", "9#x"}, true);
    EXPECT_EQ(r.removed, QStringList{d.id(0)});
    EXPECT_TRUE(r.kept.isEmpty());
    // Both files of the session go to the trash, the xrz before the xrk.
    EXPECT_EQ(d.lib.trash->trashRequests(), QStringList({rec.xrzPath, *rec.xrkPath}));
    EXPECT_FALSE(
        d.store->index().devices.value("42").sessions.contains(d.client->sessions[0].id()));
    // Only the session's record goes. The device still has its second session, so its own record
    // must stay.
    EXPECT_TRUE(d.store->index().devices.contains("42"));
    // The dash still lists the session, so its row survives and turns new again. For the same
    // reason the device leaves the done list, checked below.
    EXPECT_EQ(d.store->row(d.id(0))->status, SessionStatus::new_);
    EXPECT_FALSE(d.store->database().tags().contains(d.id(0)));
    EXPECT_FALSE(d.store->doneDeviceIDs().contains("42"));
}

TEST(Bookkeeping, WhenTheTrashRefusesTheFileRecordAndTagsStayAndTheUserIsTold) {
    Downloaded d;
    d.store->database().update({d.id(0)}, [](SessionTags& t) { t.driver = QString("Ana"); });
    const DownloadRecord rec = d.record(0);
    d.lib.trash->refuseTrash(rec.xrzPath, "A lixeira está cheia");
    const RemovalSummary r = d.store->removeFromDatabase({d.id(0)}, true);
    EXPECT_TRUE(r.removed.isEmpty());
    EXPECT_EQ(r.kept.value(d.id(0)), "A lixeira está cheia");
    EXPECT_EQ(r.text(), "1 sessão não foi removida: A lixeira está cheia");
    EXPECT_TRUE(QFileInfo::exists(rec.xrzPath));
    // File, record, tags and status stay together. Dropping the record while the file remains
    // would leave a file on disk that the library no longer lists.
    EXPECT_TRUE(d.store->index().devices.value("42").sessions.contains(d.client->sessions[0].id()));
    EXPECT_TRUE(d.store->database().tags().contains(d.id(0)));
    EXPECT_EQ(d.store->row(d.id(0))->status, SessionStatus::downloaded);
}

TEST(Bookkeeping, AStoredPathOutsideTheLibraryIsNeverTouched) {
    Downloaded d;
    const QString outside = d.lib.dir.path() + "/fora/segredo.xrz";
    writeFile(outside, "não é da biblioteca");
    // A synced record that points out of the library.
    DownloadIndex index = d.store->index();
    index.devices["42"].sessions[d.client->sessions[0].id()].xrzPath = outside;
    // Without an xrk path the record names only the outside file, so the empty list of trash
    // requests below speaks for that file alone.
    index.devices["42"].sessions[d.client->sessions[0].id()].xrkPath.reset();
    // The index edited above is a copy. It reaches the store only by being saved to the bank and
    // read back.
    LibraryRows::save(index, *d.store->bank(), d.store->storage());
    d.store->reloadFromBank();
    const RemovalSummary r = d.store->removeFromDatabase({d.id(0)}, true);
    EXPECT_TRUE(r.kept.contains(d.id(0)));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(d.lib.trash->trashRequests().isEmpty());
}

TEST(Bookkeeping, KeepingTheFilesOnlyForgetsAndForgettingADeviceTakesAllItsSessions) {
    Downloaded d;
    const DownloadRecord rec = d.record(0);
    // With false the records go but the files stay and the trash is not asked. The device id alone
    // stands for both of its sessions.
    const RemovalSummary r = d.store->forgetDownloads("42", false);
    EXPECT_EQ(r.removed.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(rec.xrzPath));
    EXPECT_TRUE(d.lib.trash->trashRequests().isEmpty());
    EXPECT_TRUE(d.store->databaseEntries().isEmpty());
    d.store->setIsDownloading(true);
    EXPECT_TRUE(d.store->removeFromDatabase({"42#x"}, false).removed.isEmpty());
}
