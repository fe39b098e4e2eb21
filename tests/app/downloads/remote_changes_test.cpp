// What a change made on another computer (rows written into the record database behind the
// store's back, then the reload a sync triggers) leaves in this library: the files of a session
// deleted there go to the trash, never deleted outright, except a file a recorded session still
// uses (and a session whose record this computer could not write is not taken for one); and
// registry entries adopted for a tag that lost to the other computer's go, while entries the user
// made or filled in stay.
#include <QFileInfo>
#include <QJsonArray>
#include <functional>

#include "../library/MemoryBank.h"
#include "Harness.h"
#include "LogLines.h"
#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// The other computer: its own client of the same record database, with a baseline of its own.
struct OtherComputer {
    std::shared_ptr<LocalDatabase> db;
    LocalDatabaseBank bank;
    explicit OtherComputer(const QString& root) : db(LocalDatabase::open(root)), bank(db) {}
};

// The entry id ("importados#…") of the imported session of that file name.
QString entryOf(const DownloadsStore& store, const QString& fileName) {
    const QString device = DownloadsStore::importDevice().id();
    const DeviceRecord rec = store.index().devices.value(device);
    for (auto it = rec.sessions.cbegin(); it != rec.sessions.cend(); ++it)
        if (it->session.fileName == fileName) return device + u'#' + it.key();
    return {};
}

// Imports one session file per name (each with its own content) from a folder outside.
void importSessions(AccentedLibrary& lib, DownloadsStore& store, const QStringList& names) {
    const QString from = lib.dir.path() + QStringLiteral("/Documentos/Sessões antigas");
    int hour = 8;
    for (const QString& name : names) {
        const QByteArray xrk = sessionXRK("3/7/24", QString("%1:00:00").arg(hour++), 3 + hour % 4);
        writeFile(from + u'/' + name, name.endsWith(".xrz") ? sessionXRZ(xrk) : xrk);
    }
    const ImportSummary s = drive(lib.clock, store.importFiles({from}));
    ASSERT_EQ(s.imported.size(), names.size()) << s.text().toStdString();
}

}  // namespace

TEST(RemoteChanges, FilesOfASessionDeletedElsewhereGoToTheTrashUnlessARecordStillUsesThem) {
    AccentedLibrary lib;
    auto store = lib.open();
    importSessions(lib, *store, {"manhã.xrz", "tarde.xrz", "noite.xrk"});
    const DeviceRecord rec = store->index().devices.value(DownloadsStore::importDevice().id());
    const auto record = [&](const QString& name) {
        for (const DownloadRecord& r : rec.sessions)
            if (r.session.fileName == name) return r;
        return DownloadRecord{};
    };
    const DownloadRecord morning = record("manhã.xrz"), evening = record("tarde.xrz"),
                         night = record("noite.xrk");
    ASSERT_TRUE(morning.xrkPath && evening.xrkPath);

    // The other computer deletes "manhã" and "noite", and records a session of its own that uses
    // the file "manhã" had (same content under another key).
    {
        OtherComputer other(lib.root);
        QList<QPair<QString, QByteArray>> rows = other.bank.list(Collection::sessions);
        QByteArray morningRow;
        for (const auto& [id, json] : rows)
            if (id == entryOf(*store, "manhã.xrz")) morningRow = json;
        ASSERT_FALSE(morningRow.isEmpty());
        other.bank.remove(Collection::sessions,
                          {entryOf(*store, "manhã.xrz"), entryOf(*store, "noite.xrk")});
        QJsonObject kept = QJsonDocument::fromJson(morningRow).object();
        kept.remove("xrkFile");
        other.bank.put(Collection::sessions,
                       {{DownloadsStore::importDevice().id() + "#outra-chave",
                         QJsonDocument(kept).toJson(QJsonDocument::Compact), std::nullopt}});
    }
    store->reloadFromBank();

    struct Case {
        QString path;
        bool trashed;
    };
    const Case cases[] = {
        {morning.xrzPath, false},  // still used by the other computer's session
        {*morning.xrkPath, true}, {night.xrzPath, true},
        {evening.xrzPath, false}, {*evening.xrkPath, false},
    };
    const QStringList requests = lib.trash->trashRequests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(requests.contains(c.path), c.trashed) << requests.join(", ").toStdString();
        EXPECT_EQ(QFileInfo::exists(c.path), !c.trashed);
    }
    // In the trash, not deleted.
    const QStringList trashed = filesBelow(lib.trashFolder);
    ASSERT_EQ(trashed.size(), 2) << trashed.join(", ").toStdString();
    EXPECT_TRUE(trashed[0].endsWith("-" + QFileInfo(*morning.xrkPath).fileName()) ||
                trashed[1].endsWith("-" + QFileInfo(*morning.xrkPath).fileName()));
    EXPECT_TRUE(trashed[0].endsWith("-noite.xrk") || trashed[1].endsWith("-noite.xrk"));

    // A restart finds nothing more to do.
    store.reset();
    LocalDatabase::close(lib.root);
    store = lib.open();
    EXPECT_EQ(lib.trash->trashRequests().size(), 2);
    EXPECT_EQ(store->index().sessionCount(), 2);
}

// Two computers share the record of a session whose file only this one holds. The other one
// saves its whole index after an unrelated deletion: the record keeps its digest, which that
// computer never took. An older version there then writes the record without it: the reload
// here takes the digest again from the file at once, so the sync sends the file without waiting
// for an unrelated write.
TEST(RemoteChanges, ADigestIsNeverDroppedElsewhereAndOneLostIsTakenAgainFromTheFileHere) {
    AccentedLibrary lib;
    auto store = lib.open();
    importSessions(lib, *store, {"manhã.xrz", "tarde.xrz"});
    ASSERT_TRUE(store->bank());
    const QString morning = entryOf(*store, "manhã.xrz");
    const auto digest = storedDigest(*store->bank(), "manhã.xrz");
    ASSERT_TRUE(digest && !digest->sha.isEmpty() && digest->fileRow);

    {
        // The other computer's library holds none of the files.
        OtherComputer other(lib.root);
        const SessionStorage there(lib.dir.path() + QStringLiteral("/Outro computador/Zavora"));
        DownloadIndex index = LibraryRows::loadIndex(other.bank, there);
        ASSERT_EQ(index.sessionCount(), 2);
        index.devices[DownloadsStore::importDevice().id()].sessions.remove(
            entryOf(*store, "tarde.xrz").section(u'#', 1));
        LibraryRows::save(index, other.bank, there);
        EXPECT_EQ(storedDigest(other.bank, "manhã.xrz"), digest);
        EXPECT_FALSE(storedDigest(other.bank, "tarde.xrz"));

        // An older version's write of the record, without the digest.
        QJsonObject row =
            QJsonDocument::fromJson(*other.bank.get(Collection::sessions, morning)).object();
        row.remove("sha256");
        other.bank.put(Collection::sessions,
                       {{morning, QJsonDocument(row).toJson(QJsonDocument::Compact)}});
        EXPECT_EQ(storedDigest(other.bank, "manhã.xrz")->sha, "");
    }
    store->reloadFromBank();
    EXPECT_EQ(store->index().sessionCount(), 1);
    ASSERT_TRUE(runUntil(lib.clock, [&] { return !store->completingDigests(); }));
    EXPECT_EQ(storedDigest(*store->bank(), "manhã.xrz"), digest);
}

// A session record the other computer (a newer version of the program, or damage) left in a form
// this version cannot read is not a deletion: its files stay, nothing goes to the trash, the
// record stays as it is through every write this computer makes afterwards (a deletion here, an
// import of the same file), and it is logged once with its id and the reason.
TEST(RemoteChanges, ASessionRecordThatNoLongerReadsKeepsItsFilesAndItsRecord) {
    struct Case {
        const char* what;
        std::function<QByteArray(QJsonObject)> rewrite;
    };
    const auto field = [](const char* key, QJsonValue value) {
        return [key, value](QJsonObject row) {
            row.insert(QLatin1String(key), value);
            return QJsonDocument(row).toJson(QJsonDocument::Compact);
        };
    };
    const QJsonArray strange{QJsonObject{{"estranho", true}}};
    const Case cases[] = {
        {"session in a new shape", field("session", strange)},
        {"file as a list", field("file", strange)},
        {"date as a number", field("downloadedAt", 1714550400)},
        {"device removed", field("device", QJsonValue::Null)},
        {"lap times as a text", field("lapTimesMs", "62000,61900")},
        {"a record of another kind",
         [](QJsonObject) { return QByteArray(R"({"id":"X","name":"Carla Dias","number":"7"})"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccentedLibrary lib;
        auto store = lib.open();
        importSessions(lib, *store, {"manhã.xrz", "tarde.xrk"});
        const QString morning = entryOf(*store, "manhã.xrz");
        const QString evening = entryOf(*store, "tarde.xrk");
        const QStringList files = filesBelow(lib.root + "/MyChron - Importados");
        QByteArray rewritten;
        {
            OtherComputer other(lib.root);
            for (const auto& [id, json] : other.bank.list(Collection::sessions))
                if (id == morning) rewritten = c.rewrite(QJsonDocument::fromJson(json).object());
            ASSERT_FALSE(rewritten.isEmpty());
            other.bank.put(Collection::sessions, {{morning, rewritten, std::nullopt}});
            // As the database lists it (a field set to null is left out).
            for (const auto& [id, json] : other.bank.list(Collection::sessions))
                if (id == morning) rewritten = json;
        }
        velmora_test::LogLines log(QStringLiteral("com.zavora.download"));
        store->reloadFromBank();
        store->reloadFromBank();
        EXPECT_TRUE(lib.trash->trashRequests().isEmpty())
            << lib.trash->trashRequests().join(", ").toStdString();
        EXPECT_EQ(filesBelow(lib.root + "/MyChron - Importados"), files);
        EXPECT_EQ(log.count(QStringLiteral("sessoes/") + morning + u')'), 1)
            << log.lines().join('\n').toStdString();

        // What this computer writes afterwards leaves the record as the other one wrote it.
        EXPECT_EQ(store->removeFromDatabase({evening}, true).removed, QStringList{evening});
        const QString again =
            lib.dir.path() + QStringLiteral("/Documentos/Sessões antigas/manhã.xrz");
        const ImportSummary reimport = drive(lib.clock, store->importFiles({again}));
        EXPECT_TRUE(reimport.imported.isEmpty()) << reimport.text().toStdString();
        const auto stored = [&] {
            OtherComputer other(lib.root);
            for (const auto& [id, json] : other.bank.list(Collection::sessions))
                if (id == morning) return json;
            return QByteArray();
        };
        EXPECT_EQ(stored(), rewritten);
        store.reset();
        LocalDatabase::close(lib.root);
        store = lib.open();
        EXPECT_EQ(stored(), rewritten);
        for (const QString& path : files) {
            if (!path.contains("manhã")) continue;
            EXPECT_TRUE(QFileInfo::exists(lib.root + "/MyChron - Importados/" + path))
                << path.toStdString();
        }
    }
}

// A session of the dash whose record (left by another version) this version cannot read is in
// the library: its row is downloaded, never new, and says why; "download new" and "download
// again" fetch nothing of it, and its record stays as the other version wrote it.
TEST(RemoteChanges, ASessionWhoseRecordDoesNotReadIsShownPresentAndNeverFetchedAgain) {
    AccentedLibrary lib;
    const DashSession s = dashSession("a_0001.xrz", "07/03/2024", "10:00:00", 1000);
    auto client = std::make_shared<FakeClient>(dashInfo(6013124, "Azul"), QList<DashSession>{s});
    client->files["a_0001.xrz"] = sessionXRZ(sessionXRK("07/03/2024", "10:00:00"));
    auto store = lib.open({client});
    drive(lib.clock, store->refresh());
    ASSERT_EQ(drive(lib.clock, store->downloadNew()).downloaded, QStringList{"a_0001.xrz"});
    const QString id = dashInfo(6013124, "Azul").id() + u'#' + s.id();
    QByteArray rewritten;
    {
        OtherComputer other(lib.root);
        QJsonObject row =
            QJsonDocument::fromJson(*other.bank.get(Collection::sessions, id)).object();
        row.insert("session", QJsonArray{QJsonObject{{"estranho", true}}});
        rewritten = QJsonDocument(row).toJson(QJsonDocument::Compact);
        other.bank.put(Collection::sessions, {{id, rewritten}});
        rewritten = *other.bank.get(Collection::sessions, id);
    }
    store->reloadFromBank();
    EXPECT_EQ(store->index().sessionCount(), 0);
    client->downloads.clear();
    drive(lib.clock, store->refresh());
    const auto row = store->row(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, SessionStatus::downloaded);
    EXPECT_TRUE(row->unreadableRecord);
    EXPECT_EQ(store->newSessionCount(), 0);

    const DownloadRunSummary fresh = drive(lib.clock, store->downloadNew());
    EXPECT_TRUE(fresh.downloaded.isEmpty() && fresh.failed.isEmpty());
    const DownloadRunSummary again = drive(lib.clock, store->redownload({id}));
    EXPECT_TRUE(again.downloaded.isEmpty() && again.failed.isEmpty());
    store->toggleSelection(id);
    const DownloadRunSummary selected = drive(lib.clock, store->downloadSelected());
    EXPECT_TRUE(selected.downloaded.isEmpty() && selected.failed.isEmpty());
    EXPECT_TRUE(client->downloads.isEmpty()) << client->downloads.join(", ").toStdString();
    EXPECT_EQ(store->row(id)->status, SessionStatus::downloaded);
    OtherComputer other(lib.root);
    EXPECT_EQ(other.bank.get(Collection::sessions, id), rewritten);
}

// One rule for a deletion here and one made on another computer: a file another recorded session
// still uses stays; the rest goes to the trash, and a day folder left empty inside the library
// goes too (the device folder and everything outside the library stay).
TEST(RemoteChanges, ADeletionHereOrElsewhereKeepsFilesInUseAndRemovesDayFoldersItEmptied) {
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "elsewhere" : "here");
        AccentedLibrary lib;
        auto store = lib.open();
        // Each session in a day folder of its own (an ".xrz" is filed under its file's date).
        const QString from = lib.dir.path() + QStringLiteral("/Documentos/Sessões antigas");
        writeFile(from + "/manhã.xrz", sessionXRZ(sessionXRK("3/7/24", "09:00:00", 4)));
        writeFile(from + "/tarde.xrz", sessionXRZ(sessionXRK("3/7/24", "16:00:00", 5)));
        {
            QFile f(from + "/tarde.xrz");
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2023, 11, 2), QTime(9, 0)),
                                      QFileDevice::FileModificationTime));
        }
        ASSERT_EQ(drive(lib.clock, store->importFiles({from})).imported.size(), 2);
        const QString morning = entryOf(*store, "manhã.xrz");
        const QString evening = entryOf(*store, "tarde.xrz");
        const DeviceRecord rec = store->index().devices.value(DownloadsStore::importDevice().id());
        const DownloadRecord morningRecord = rec.sessions.value(morning.section(u'#', 1));
        const DownloadRecord eveningRecord = rec.sessions.value(evening.section(u'#', 1));
        ASSERT_TRUE(morningRecord.xrkPath && eveningRecord.xrkPath);
        const QString eveningDay = QFileInfo(eveningRecord.xrzPath).absolutePath();
        ASSERT_NE(eveningDay, QFileInfo(morningRecord.xrzPath).absolutePath());
        writeFile(lib.dir.path() + "/fora/guardado.xrz", "fora da biblioteca");
        {
            OtherComputer other(lib.root);
            QByteArray morningRow;
            for (const auto& [id, json] : other.bank.list(Collection::sessions))
                if (id == morning) morningRow = json;
            // Another session, recorded elsewhere, uses "manhã"'s compressed file.
            QJsonObject shared = QJsonDocument::fromJson(morningRow).object();
            shared.remove("xrkFile");
            // And one whose file lies outside the library.
            QJsonObject outside = shared;
            outside.insert("file", lib.dir.path() + "/fora/guardado.xrz");
            other.bank.put(Collection::sessions,
                           {{DownloadsStore::importDevice().id() + "#outra-chave",
                             QJsonDocument(shared).toJson(QJsonDocument::Compact), std::nullopt},
                            {DownloadsStore::importDevice().id() + "#de-fora",
                             QJsonDocument(outside).toJson(QJsonDocument::Compact), std::nullopt}});
        }
        store->reloadFromBank();
        ASSERT_EQ(store->index().sessionCount(), 4);
        const QStringList gone{morning, evening, DownloadsStore::importDevice().id() + "#de-fora"};
        if (elsewhere) {
            {
                OtherComputer other(lib.root);
                other.bank.remove(Collection::sessions, gone);
            }
            store->reloadFromBank();
        } else {
            store->removeFromDatabase(QSet<QString>(gone.cbegin(), gone.cend()), true);
        }
        // Deleted here, the session whose file lies outside stays, and says why.
        EXPECT_EQ(store->index().sessionCount(), elsewhere ? 1 : 2);
        const QStringList requests = lib.trash->trashRequests();
        EXPECT_FALSE(requests.contains(morningRecord.xrzPath)) << "still used";
        EXPECT_TRUE(QFileInfo::exists(morningRecord.xrzPath));
        for (const QString& path :
             {*morningRecord.xrkPath, eveningRecord.xrzPath, *eveningRecord.xrkPath}) {
            EXPECT_TRUE(requests.contains(path)) << path.toStdString();
            EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(lib.dir.path() + "/fora/guardado.xrz"));
        EXPECT_FALSE(QFileInfo::exists(eveningDay)) << "the day folder it emptied";
        EXPECT_TRUE(QFileInfo(QFileInfo(morningRecord.xrzPath).absolutePath()).isDir());
        EXPECT_TRUE(QFileInfo(lib.root + "/MyChron - Importados").isDir());
        EXPECT_TRUE(QFileInfo(lib.dir.path() + "/fora").isDir());
    }
}

TEST(RemoteChanges, EntriesAdoptedForATagThatLostToAnotherComputerGoWithIt) {
    AccentedLibrary lib;
    auto store = lib.open();
    importSessions(lib, *store, {"s1.xrk", "s2.xrk", "s3.xrk", "s4.xrk"});
    SessionDatabase& db = store->database();
    const auto tag = [&](const QString& file, const QString& driver, const QString& track) {
        db.update({entryOf(*store, file)}, [&](SessionTags& t) {
            t.driver = driver;
            t.track = track;
        });
    };
    tag("s1.xrk", "Bia", "Interlagos");        // loses both tags to the other computer
    tag("s2.xrk", "Duda", "Aldeia da Serra");  // loses too; the user filled in Duda, not the track
    tag("s3.xrk", "Eva", "Granja Viana");      // deleted on the other computer
    tag("s4.xrk", "Fabi", "Interlagos");       // unchanged
    db.adopt(store->databaseEntries());
    DriverRecord caio;  // made by the user, no session yet
    caio.name = "Caio";
    db.saveRecord(caio);
    const auto dudas = db.drivers();
    const auto found = std::find_if(dudas.cbegin(), dudas.cend(),
                                    [](const DriverRecord& r) { return r.name == "Duda"; });
    ASSERT_NE(found, dudas.cend());
    DriverRecord duda = *found;
    duda.number = "7";
    db.saveRecord(duda);

    {
        OtherComputer other(lib.root);
        LibraryFile f = LibraryRows::loadDatabase(other.bank);
        for (const QString& file : {QStringLiteral("s1.xrk"), QStringLiteral("s2.xrk")}) {
            f.tags[entryOf(*store, file)].driver = "Ana";
            f.tags[entryOf(*store, file)].track = "Velopark";
        }
        f.tags.remove(entryOf(*store, "s3.xrk"));
        DriverRecord ana;
        ana.name = "Ana";
        f.drivers->append(ana);
        TrackRecord velopark;
        velopark.name = "Velopark";
        f.tracks->append(velopark);
        LibraryRows::save(f, other.bank);
        other.bank.remove(Collection::sessions, {entryOf(*store, "s3.xrk")});
    }
    store->reloadFromBank();

    const auto names = [](const auto& records) {
        QStringList out;
        for (const auto& r : records) out << r.name;
        out.sort();
        return out;
    };
    EXPECT_EQ(names(db.drivers()), QStringList({"Ana", "Caio", "Duda", "Eva", "Fabi"}));
    EXPECT_EQ(names(db.tracks()), QStringList({"Granja Viana", "Interlagos", "Velopark"}));
    // What the next start reads agrees: the removals were saved.
    store.reset();
    LocalDatabase::close(lib.root);
    store = lib.open();
    EXPECT_EQ(names(store->database().drivers()),
              QStringList({"Ana", "Caio", "Duda", "Eva", "Fabi"}));
}

TEST(RemoteChanges, ANameAdoptedOnTwoComputersBeforeEitherSawTheOtherEndsAsOneEntry) {
    AccentedLibrary lib;
    auto store = lib.open();
    importSessions(lib, *store, {"s1.xrk", "s2.xrk", "s3.xrk"});
    SessionDatabase& db = store->database();
    const auto tag = [&](const QString& file, const QString& driver, const QString& track) {
        db.update({entryOf(*store, file)}, [&](SessionTags& t) {
            t.driver = driver;
            t.track = track;
        });
    };
    tag("s1.xrk", "Bia", "Interlagos");
    tag("s2.xrk", "Caio", "Granja Viana");
    tag("s3.xrk", "Duda", "Velopark");
    db.adopt(store->databaseEntries());
    const auto named = [](const auto& records, const QString& name) {
        std::remove_cvref_t<decltype(records)> out;
        for (const auto& r : records)
            if (r.name.compare(name, Qt::CaseInsensitive) == 0) out.append(r);
        return out;
    };
    DriverRecord duda = named(db.drivers(), "Duda").value(0);
    duda.number = "7";  // filled in here
    db.saveRecord(duda);
    const QUuid ourBia = named(db.drivers(), "Bia").value(0).id;
    const QUuid ourCaio = named(db.drivers(), "Caio").value(0).id;
    const QUuid ourInterlagos = named(db.tracks(), "Interlagos").value(0).id;

    // The other computer adopted the same names before it saw these entries; its user filled in
    // its Interlagos and its Duda.
    DriverRecord theirBia, theirCaio, theirDuda, eva;
    TrackRecord theirInterlagos, theirVelopark;
    {
        OtherComputer other(lib.root);
        LibraryFile f = LibraryRows::loadDatabase(other.bank);
        theirBia.name = "bia";
        theirCaio.name = "Caio";
        theirDuda.name = "Duda";
        theirDuda.category = "Júnior";
        eva.name = "Eva";
        f.drivers->append({theirBia, theirCaio, theirDuda, eva});
        theirInterlagos.name = "Interlagos";
        theirInterlagos.city = "São Paulo";
        theirVelopark.name = "Velopark";
        f.tracks->append({theirInterlagos, theirVelopark});
        LibraryRows::save(f, other.bank);
    }
    store->reloadFromBank();

    const auto check = [&](const SessionDatabase& d, const char* when) {
        SCOPED_TRACE(when);
        const auto bias = named(d.drivers(), "Bia");
        ASSERT_EQ(bias.size(), 1);
        EXPECT_EQ(bias[0].id, std::min(ourBia, theirBia.id)) << "the same one on every computer";
        ASSERT_EQ(named(d.drivers(), "Caio").size(), 1);
        EXPECT_EQ(named(d.drivers(), "Caio")[0].id, std::min(ourCaio, theirCaio.id));
        EXPECT_EQ(named(d.drivers(), "Duda").size(), 2) << "both were filled in: neither goes";
        EXPECT_EQ(named(d.drivers(), "Eva").size(), 1);
        const auto interlagos = named(d.tracks(), "Interlagos");
        ASSERT_EQ(interlagos.size(), 1);
        EXPECT_EQ(interlagos[0].id, theirInterlagos.id) << "the one filled in stays";
        EXPECT_EQ(interlagos[0].city, "São Paulo");
        EXPECT_EQ(named(d.tracks(), "Velopark").size(), 1);
        EXPECT_EQ(named(d.tracks(), "Granja Viana").size(), 1);
    };
    check(db, "after the sync");
    EXPECT_TRUE(named(db.tracks(), "Interlagos")[0].id != ourInterlagos);
    // The entry that stayed can be edited: a repeated name refused every save of either.
    DriverRecord bia = named(db.drivers(), "Bia")[0];
    bia.number = "12";
    EXPECT_NO_THROW(db.saveRecord(bia));
    EXPECT_EQ(named(db.drivers(), "Bia").value(0).number, "12");
    // The removals were saved, for the next start and for the other computer.
    store.reset();
    LocalDatabase::close(lib.root);
    store = lib.open();
    check(store->database(), "after a restart");
    OtherComputer other(lib.root);
    LibraryFile f = LibraryRows::loadDatabase(other.bank);
    EXPECT_EQ(named(*f.drivers, "Bia").size(), 1);
    EXPECT_EQ(named(*f.tracks, "Interlagos").size(), 1);
}
