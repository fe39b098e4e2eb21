// What a change made on another computer (rows written into the record database behind the
// store's back, then the reload a sync triggers) leaves in this library: the files of a session
// deleted there go to the trash, never deleted outright, except a file a recorded session still
// uses (and a session whose record this computer could not write is not taken for one); and
// registry entries adopted for a tag that lost to the other computer's go, while entries the user
// made or filled in stay.
#include <QFileInfo>

#include "../library/MemoryBank.h"
#include "Harness.h"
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

// A session recorded here whose record could not be written is unknown to the database, not
// deleted elsewhere: a reload leaves its files where they are.
TEST(RemoteChanges, FilesOfASessionWhoseRecordWasNotWrittenStayAtAReload) {
    AccentedLibrary lib;
    auto bank = std::make_shared<MemoryBank>(lib.root + "/banco");
    auto store = lib.open({}, bank);
    bank->failWrite.insert(Collection::sessions);
    importSessions(lib, *store, {"manhã.xrz"});
    const QStringList files = filesBelow(lib.root + "/MyChron - Importados");
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    store->reloadFromBank();
    EXPECT_TRUE(lib.trash->trashRequests().isEmpty())
        << lib.trash->trashRequests().join(", ").toStdString();
    EXPECT_EQ(filesBelow(lib.root + "/MyChron - Importados"), files);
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
