// Two computers of one account, end to end: two sync drivers on two library folders, each with its
// own record database and login, through the stand-in. A session stored on the first (file and
// index) reaches the second with identical bytes; a deletion on the second travels back, removes
// the stored object and the first's records; both end up to date with nothing pending, and
// nothing runs afterwards without a change.
//
// The same story through the real downloads store on both computers (the way sessions are really
// stored: a download from the simulated dash and an import, each recorded and saved by the store
// itself, with no other save after them): every session's file reaches the backend and opens on
// the second computer, the ring counts the files as waiting until they are up, and a session
// deleted on the second computer leaves no unrecorded file in the first's library.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QUuid>

#include "../qt_print.h"
#include "Accounts.h"
#include "Driver.h"
#include "FolderState.h"
#include "LogLines.h"
#include "cloud/CloudEntry.h"
#include "cloud/CloudLogin.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "downloads/DownloadsStore.h"
#include "downloads/ErrorText.h"
#include "fixture.h"
#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"
#include "platform/RecordingDesktopFiles.h"

using namespace zavora;
using namespace cloudtest;

namespace {

// One computer: its library folder (the account's data folder), database, index and driver.
struct Computer {
    Computer(const QString& root, const CloudSession& session, const CloudConfig& config,
             FakeClock& clock, QNetworkAccessManager* net)
        : store(std::make_shared<MemoryPasswordStore>()) {
        const CloudEntry entry = CloudEntry::decide(root, session.text);
        EXPECT_EQ(entry.kind, CloudEntry::Kind::app);
        folder = entry.root;
        storage = std::make_unique<SessionStorage>(folder);
        const std::shared_ptr<LocalDatabase> db = LocalDatabase::open(folder);
        bank = std::make_shared<LocalDatabaseBank>(db);
        store->set(session.text, config.base());
        sync = std::make_unique<CloudSync>(db, folder, config, store, &clock, net);
        sync->setWatchers(fakes.watchers());
        sync->setInterval(3600);  // nothing but changes and wakes moves it in this test
        sync->onRemoteChange = [this] {
            ++reloads;
            index = LibraryRows::loadIndex(*bank, *storage);
        };
    }
    ~Computer() {
        sync->stop();
        sync.reset();
        LocalDatabase::close(folder);
    }
    // Idle between cycles, with the count of files waiting in (it is made off the GUI thread).
    bool settled() const {
        return sync->state() == CloudSyncState::idle() && sync->nextAttempt().has_value() &&
               !sync->countingWaitingFiles();
    }

    QString folder;
    std::shared_ptr<MemoryPasswordStore> store;
    std::unique_ptr<SessionStorage> storage;
    std::shared_ptr<LocalDatabaseBank> bank;
    Fakes fakes;
    std::unique_ptr<CloudSync> sync;
    DownloadIndex index;
    int reloads = 0;
};

// A store's sync driver signed in with the account's login (kept in `secrets`), its outside events
// the test's.
void signIn(CloudSync& cloud, const std::shared_ptr<MemoryPasswordStore>& secrets,
            const CloudSession& session, const CloudConfig& config, const Fakes& fakes) {
    secrets->set(session.text, config.base());
    cloud.use(secrets, config);
    cloud.setWatchers(fakes.watchers());
}

// One computer as the application builds it: a downloads store over the account's data folder
// under the given root, whose own sync driver signs in with the stored login; its trash records
// and really moves files (into "lixeira" beside the root).
struct StoreComputer {
    StoreComputer(const QString& root, const CloudSession& session, const CloudConfig& config,
                  FakeClock& clock, DownloadsStore::Clients clients = {})
        : secrets(std::make_shared<MemoryPasswordStore>()),
          trash(std::make_shared<RecordingDesktopFiles>(root + "/../lixeira")) {
        folder = CloudEntry::decide(root, session.text).root;
        DownloadsStore::Options options;
        options.clock = &clock;
        options.desktopFiles = trash;
        store = std::make_unique<DownloadsStore>(SessionStorage(folder), std::move(clients),
                                                 options, nullptr);
        cloud = store->cloud();
        EXPECT_TRUE(cloud);
        signIn(*cloud, secrets, session, config, fakes);
        cloud->setInterval(3600);  // nothing but changes and wakes moves it in this test
        cloud->start();
    }
    ~StoreComputer() {
        store.reset();
        LocalDatabase::close(folder);
    }
    // Idle between cycles, with the count of files waiting in (it is made off the GUI thread).
    bool settled() const {
        return cloud->state() == CloudSyncState::idle() && cloud->nextAttempt().has_value() &&
               !cloud->countingWaitingFiles();
    }
    // The session files in the library (in day folders of device folders; not the record
    // database nor the library's own files in its root).
    QStringList filesOnDisk() const {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(folder).relativeFilePath(path);
            if (relative.count(u'/') >= 2 && !relative.startsWith("banco/")) out << path;
        }
        out.sort();
        return out;
    }
    // Every file a recorded session names.
    QStringList recordedFiles() const {
        QStringList out;
        for (const DeviceRecord& d : store->index().devices)
            for (const DownloadRecord& r : d.sessions) {
                out << QDir::cleanPath(r.xrzPath);
                if (r.xrkPath && *r.xrkPath != r.xrzPath) out << QDir::cleanPath(*r.xrkPath);
            }
        out.sort();
        return out;
    }
    std::optional<DownloadRecord> record(const QString& fileName) const {
        for (const DeviceRecord& d : store->index().devices)
            for (const DownloadRecord& r : d.sessions)
                if (r.session.fileName == fileName) return r;
        return std::nullopt;
    }

    QString folder;
    std::shared_ptr<MemoryPasswordStore> secrets;
    std::shared_ptr<RecordingDesktopFiles> trash;
    Fakes fakes;
    std::unique_ptr<DownloadsStore> store;
    CloudSync* cloud = nullptr;
};

// A second window on a computer's library: the same folder under another path text (a link on
// the desktop beside it) and a downloads store over it as the application builds one, with the
// holding computer's clock and trash and the given dashes. The library stays the holder's.
struct SecondWindow {
    SecondWindow(const QString& desktop, const StoreComputer& holder, FakeClock& clock,
                 DownloadsStore::Clients clients = {})
        : path(desktop + "/Velmora (segunda janela)") {
        QDir().mkpath(desktop);
        linked = QFile::link(holder.folder, path);
        DownloadsStore::Options options;
        options.clock = &clock;
        options.desktopFiles = holder.trash;
        store = std::make_unique<DownloadsStore>(SessionStorage(path), std::move(clients), options,
                                                 nullptr);
    }
    ~SecondWindow() {
        if (CloudSync* ring = store->cloud()) ring->stop();
        store.reset();
        LocalDatabase::close(path);
    }
    // Its ring (the store's sync driver) signed in to the account, not started.
    CloudSync* signedInRing(const CloudSession& session, const CloudConfig& config) {
        CloudSync* ring = store->cloud();
        if (ring) signIn(*ring, std::make_shared<MemoryPasswordStore>(), session, config, fakes);
        return ring;
    }

    QString path;
    bool linked = false;
    Fakes fakes;
    std::unique_ptr<DownloadsStore> store;
};

std::string objectsOf(const QString& sha) {
    return Backend::sqlText("SELECT count(*) FROM objetos WHERE sha = $1", sha.toStdString());
}

// The file a dash delivered ("baixando.part" in the folder), the dash and its session.
QString delivered(const QString& folder, const QByteArray& bytes) {
    const QString part = folder + "/baixando.part";
    QFile f(part);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return part;
}
DeviceInfo kart7() {
    DeviceInfo dash;
    dash.name = "Kart 7";
    dash.serial = 4077;
    dash.model = DeviceModel::myChron6;
    return dash;
}
DashSession session42(qint64 size) {
    DashSession s;
    s.fileName = "a_0042.xrz";
    s.size = size;
    s.date = "01/05/2024";
    s.time = "10:30:00";
    return s;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A session file from the synthetic writers at `path` (folders made); its bytes.
QByteArray writeSessionFile(const QString& path, const std::string& time, int laps) {
    fixture::Scenario scenario = fixture::basic_scenario(laps, 31);
    scenario.date = "22/02/2025";
    scenario.time = time;
    const fixture::Bytes xrz = fixture::make_xrz(fixture::make_xrk(scenario));
    const QByteArray bytes(reinterpret_cast<const char*>(xrz.data()), qsizetype(xrz.size()));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return bytes;
}

// The library entry id of the session of that file name ("" when the library has none).
QString entryOf(const DownloadsStore& store, const QString& fileName) {
    for (const DatabaseEntry& e : store.databaseEntries())
        if (e.record.session.fileName == fileName) return e.id();
    return {};
}

// The stand-in's record as "vivo", "apagado" or "" (none): deleted when its deletion stamp is at
// least its latest field stamp. Ids are unique per test (their file names are).
std::string recordState(const QString& collection, const QString& id) {
    return Backend::sqlText(
        "SELECT CASE WHEN apagado IS NOT NULL AND apagado >= coalesce((SELECT max((f.value->>'t')"
        "::bigint) FROM jsonb_each(campos) f), criado) THEN 'apagado' ELSE 'vivo' END "
        "FROM registros WHERE colecao = '" +
            collection.toStdString() + "' AND id = $1",
        id.toStdString());
}

// Until the system clock has moved on: the record stamps are the computers' wall clocks, and the
// step that follows is later than the one before.
void laterOnTheWallClock() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (QDateTime::currentMSecsSinceEpoch() < now + 2) {
    }
}

// What every end-to-end test stands on: the fake clock, the recording transport and the
// stand-in's settings.
class EndToEnd : public ::testing::Test {
protected:
    // A new account on the stand-in and `count` signed-in sessions of it (the first from
    // confirming the sign-up, the others from signing in again), one per computer.
    QList<CloudSession> signedIn(const QString& tag, int count) {
        const QString email = uniqueEmail(tag);
        CloudLogin login(config, std::make_shared<MemoryPasswordStore>(), &net, &clock);
        EXPECT_FALSE(run(login.createAccount(email, kPassword)));
        QList<CloudSession> out{run(login.confirm(email, codeFor(email), CodeKind::signUp))};
        while (out.size() < count) out << run(login.signIn(email, kPassword));
        return out;
    }
    // Where a computer keeps the account's library, as its user would: on the desktop inside
    // "Documentos" of the computer's folder `dir`.
    static QString libraryIn(const QTemporaryDir& dir) {
        return dir.filePath("Documentos/Área de Trabalho/Zavora");
    }

    FakeClock clock{QDateTime::currentDateTimeUtc()};
    RecordingNetwork net;
    const CloudConfig config = Backend::shared().config();
};

}  // namespace

TEST_F(EndToEnd, TwoFoldersOfOneAccountStayInStepThroughTheStandIn) {
    const QList<CloudSession> sessions = signedIn("dois-computadores", 2);
    const CloudSession first = sessions[0];
    const CloudSession second = sessions[1];
    QTemporaryDir dirA, dirB;
    Computer a(dirA.filePath("Zavora"), first, config, clock, &net);
    Computer b(dirB.filePath("Zavora"), second, config, clock, &net);
    a.sync->start();
    b.sync->start();
    ASSERT_TRUE(waitFor([&] { return a.settled() && b.settled(); }));

    // A downloads a session from a dash: the file goes into its day folder, the index into the
    // database, and the change makes A's driver sync 3 s later.
    QByteArray bytes(1 << 20, '\0');
    for (char& c : bytes) c = char(QRandomGenerator::global()->generate());
    const QString part = delivered(a.folder, bytes);
    const DeviceInfo dash = kart7();
    const DashSession s = session42(bytes.size());
    const StoredSession stored = a.storage->store(part, dash, s, false, std::nullopt, &a.index);
    a.index.markDownloaded(s, dash, stored, std::nullopt, false, std::nullopt, clock.wallNow());
    LibraryRows::save(a.index, *a.bank, *a.storage);
    clock.advanceSeconds(2.9);
    EXPECT_EQ(a.sync->pending(), 3);  // device, session and file rows
    EXPECT_EQ(a.sync->state(), CloudSyncState::idle());
    const int uploadsBefore = net.count("POST", "/storage/v1/object/");
    clock.advanceSeconds(0.2);
    ASSERT_TRUE(waitFor([&] { return a.sync->pending() == 0 && a.settled(); }));
    EXPECT_EQ(net.count("POST", "/storage/v1/object/"), uploadsBefore + 1);
    const QString sha = LocalDatabase::sha256(bytes);
    EXPECT_EQ(Backend::sqlText("SELECT count(*) FROM objetos WHERE sha = $1", sha.toStdString()),
              "1");

    // B syncs: the records arrive, the file comes down with the same bytes at the same place.
    b.sync->wake();
    ASSERT_TRUE(waitFor([&] { return b.reloads > 0 && b.settled(); }));
    const auto onB = b.index.record(s, dash.id());
    ASSERT_TRUE(onB.has_value());
    const QString relative = LibraryRows::relativeForm(a.folder, stored.xrz);
    EXPECT_EQ(LibraryRows::relativeForm(b.folder, onB->xrzPath), relative);
    EXPECT_EQ(readAll(onB->xrzPath), bytes);
    EXPECT_EQ(b.sync->missingFiles(), 0);

    // B deletes it: the deletion goes up, the stored object goes away, and A hears of it.
    b.index.devices[dash.id()].sessions.clear();
    LibraryRows::save(b.index, *b.bank, *b.storage);
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return b.sync->pending() == 0 && b.settled(); }));
    ASSERT_TRUE(waitFor([&] {
        return Backend::sqlText("SELECT count(*) FROM objetos WHERE sha = $1", sha.toStdString()) ==
               "0";
    }));
    const int reloadsA = a.reloads;
    a.sync->wake();
    ASSERT_TRUE(waitFor([&] { return a.reloads > reloadsA && a.settled(); }));
    EXPECT_FALSE(a.index.record(s, dash.id()).has_value());
    EXPECT_TRUE(a.bank->list(Collection::files).isEmpty());
    EXPECT_TRUE(a.bank->list(Collection::sessions).isEmpty());

    // Both up to date, nothing waiting, and no cycle without a change.
    for (Computer* c : {&a, &b}) {
        EXPECT_EQ(c->sync->state(), CloudSyncState::idle());
        EXPECT_EQ(c->sync->state().label(), QStringLiteral("em dia"));
        EXPECT_EQ(c->sync->pending(), 0);
        EXPECT_EQ(c->sync->failures(), 0u);
    }
    const qsizetype sent = net.sent.size();
    clock.advanceSeconds(600);
    QTest::qWait(100);
    EXPECT_EQ(net.sent.size(), sent);
}

TEST_F(EndToEnd, DownloadedAndImportedSessionsReachTheOtherComputerThroughTheStore) {
    const QList<CloudSession> sessions = signedIn("loja-dois-computadores", 2);
    const CloudSession first = sessions[0];
    const CloudSession second = sessions[1];
    // Two sessions on the simulated dash: the last one stored in the run is the one whose file
    // used to stay behind.
    const QList<MockSessionSpec> onDash{MockDashData::sessions()[2], MockDashData::sessions()[3]};
    auto dash = std::make_shared<MockDashClient>(MockDashData::device(), onDash, false, 0.0, clock);
    QTemporaryDir dirA, dirB;
    StoreComputer a(libraryIn(dirA), first, config, clock, {dash});
    StoreComputer b(libraryIn(dirB), second, config, clock);
    ASSERT_TRUE(waitFor([&] { return a.settled() && b.settled(); }));

    // A downloads both sessions and imports one more file; nothing else saves in between.
    run(a.store->refresh());
    const DownloadRunSummary downloaded = run(a.store->downloadNew());
    ASSERT_EQ(downloaded.downloaded.size(), 2) << downloaded.failed.keys().join(", ");
    fixture::Scenario scenario = fixture::basic_scenario(5, 31);
    scenario.date = "22/02/2025";
    scenario.time = "15:40:00";
    const fixture::Bytes xrk = fixture::make_xrk(scenario);
    const fixture::Bytes xrz = fixture::make_xrz(xrk);
    const QByteArray importedBytes(reinterpret_cast<const char*>(xrz.data()),
                                   qsizetype(xrz.size()));
    const QString source = dirA.filePath("Documentos/Área de Trabalho/Corridas/prova à tarde.xrz");
    QDir().mkpath(QFileInfo(source).absolutePath());
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(importedBytes);
    }
    const ImportSummary importSummary = run(a.store->importFiles({source}));
    ASSERT_EQ(importSummary.imported, QStringList{"prova à tarde.xrz"}) << importSummary.text();

    struct Stored {
        QString fileName;
        QByteArray bytes;
    };
    const QList<Stored> stored{{onDash[0].session.fileName, onDash[0].xrz},
                               {onDash[1].session.fileName, onDash[1].xrz},
                               {"prova à tarde.xrz", importedBytes}};
    // Recorded and waiting to go up: the ring says so rather than "Em dia" (the driver hears of
    // the database's changes through the event loop).
    EXPECT_TRUE(waitFor([&] { return a.cloud->waitingFiles() == 3; }, 5000))
        << a.cloud->waitingFiles();
    EXPECT_EQ(a.cloud->badge(), CloudSyncBadge::pending);
    EXPECT_TRUE(a.cloud->badgeTooltip().contains("3 arquivos esperando envio"))
        << a.cloud->badgeTooltip();
    for (const Stored& s : stored) EXPECT_EQ(objectsOf(LocalDatabase::sha256(s.bytes)), "0");

    // The change makes A sync 3 s later: every file goes up.
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.fileName.toStdString());
        EXPECT_EQ(objectsOf(LocalDatabase::sha256(s.bytes)), "1");
    }
    EXPECT_EQ(a.cloud->waitingFiles(), 0);
    EXPECT_EQ(a.cloud->badge(), CloudSyncBadge::upToDate);
    EXPECT_TRUE(a.cloud->badgeTooltip().startsWith("Em dia")) << a.cloud->badgeTooltip();

    // B syncs: every session is listed with its file, byte for byte, at the same place.
    b.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return b.store->index().sessionCount() == 3 && b.settled(); }));
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.fileName.toStdString());
        const auto onA = a.record(s.fileName);
        const auto onB = b.record(s.fileName);
        ASSERT_TRUE(onA && onB);
        EXPECT_EQ(LibraryRows::relativeForm(b.folder, onB->xrzPath),
                  LibraryRows::relativeForm(a.folder, onA->xrzPath));
        EXPECT_EQ(LocalDatabase::sha256(readAll(onB->xrzPath)), LocalDatabase::sha256(s.bytes));
    }
    EXPECT_EQ(b.cloud->missingFiles(), 0);
    EXPECT_EQ(b.cloud->waitingFiles(), 0);
    EXPECT_EQ(b.cloud->badge(), CloudSyncBadge::upToDate);

    // B deletes the imported session: its copy goes to B's trash, the deletion travels to A,
    // whose files of it go to A's trash.
    const auto importedOnA = a.record("prova à tarde.xrz");
    ASSERT_TRUE(importedOnA);
    QString entry;
    for (const DatabaseEntry& e : b.store->databaseEntries())
        if (e.record.session.fileName == "prova à tarde.xrz") entry = e.id();
    ASSERT_FALSE(entry.isEmpty());
    EXPECT_TRUE(b.store->removeFromDatabase({entry}, true).kept.isEmpty());
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return b.cloud->pending() == 0 && b.settled(); }));
    a.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return a.store->index().sessionCount() == 2 && a.settled(); }));
    EXPECT_TRUE(a.trash->trashRequests().contains(QDir::cleanPath(importedOnA->xrzPath)))
        << a.trash->trashRequests().join(", ");

    // Neither library holds a file no recorded session names, and every recorded session's file
    // is on the backend.
    for (StoreComputer* c : {&a, &b}) {
        const QStringList recorded = c->recordedFiles();
        for (const QString& path : c->filesOnDisk())
            EXPECT_TRUE(recorded.contains(path)) << path << " is not recorded";
        EXPECT_EQ(c->store->index().sessionCount(), 2);
        EXPECT_EQ(c->cloud->waitingFiles(), 0);
        for (const QString& path : c->recordedFiles())
            if (path.endsWith(".xrz"))
                EXPECT_EQ(objectsOf(LocalDatabase::sha256(readAll(path))), "1");
    }
    // What the drivers still start after their cycles (the profile read) ends before the test.
    QTest::qWait(300);
}

// A recorded session whose file is not on the backend (its row has no digest yet, as a store that
// hashed before the rename left it) keeps the ring waiting after the cycle that sent the record:
// "Em dia" only once the file is up.
TEST_F(EndToEnd, ARecordedSessionWhoseFileIsNotUpKeepsTheRingWaiting) {
    const CloudSession session = signedIn("arquivo-esperando", 1)[0];
    QTemporaryDir dir;
    Computer a(libraryIn(dir), session, config, clock, &net);
    a.sync->start();
    ASSERT_TRUE(waitFor([&] { return a.settled(); }));

    const QByteArray bytes = QByteArray("sessão de treino ").repeated(4000);
    const QString part = delivered(a.folder, bytes);
    const DeviceInfo dash = kart7();
    const DashSession s = session42(bytes.size());
    // Recorded before its file is in place: the row carries no digest.
    const PreparedSession prepared =
        a.storage->prepare(part, dash, s, false, std::nullopt, &a.index);
    a.index.markDownloaded(s, dash, prepared.stored, std::nullopt, false, std::nullopt,
                           clock.wallNow());
    LibraryRows::save(a.index, *a.bank, *a.storage);
    SessionStorage::commit(prepared);
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.sync->pending() == 0 && a.settled(); }));
    const QString sha = LocalDatabase::sha256(bytes);
    EXPECT_EQ(objectsOf(sha), "0");
    EXPECT_EQ(a.sync->badge(), CloudSyncBadge::pending);
    EXPECT_TRUE(a.sync->badgeTooltip().startsWith("1 arquivo esperando envio"))
        << a.sync->badgeTooltip();

    // Once the row has its digest, the file goes up and the ring says "Em dia".
    LibraryRows::save(a.index, *a.bank, *a.storage);
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.sync->pending() == 0 && a.settled(); }));
    EXPECT_EQ(objectsOf(sha), "1");
    EXPECT_EQ(a.sync->badge(), CloudSyncBadge::upToDate);
    EXPECT_TRUE(a.sync->badgeTooltip().startsWith("Em dia")) << a.sync->badgeTooltip();
    // What the driver still starts after its cycle (the profile read) ends before the test does.
    QTest::qWait(300);
    EXPECT_TRUE(waitFor([&] { return net.answered() == net.sent.size(); }));
}

// A record overwritten from a copy without the file: another client of the account (an older
// version) writes the record of a session the first computer imported without its digest and
// deletes the file row, so the backend drops the file. The first computer, which holds the
// file, takes the digest again as soon as the change arrives and sends the file once more, with
// no unrelated write to wait for; the record ends with its digest everywhere.
TEST_F(EndToEnd, AFileDroppedByAStaleWriteElsewhereGoesUpAgainAtOnce) {
    const QList<CloudSession> sessions = signedIn("registro-sem-resumo", 2);
    QTemporaryDir dirA, dirC;
    StoreComputer a(libraryIn(dirA), sessions[0], config, clock);
    ASSERT_TRUE(waitFor([&] { return a.settled(); }));
    const QString name = QStringLiteral("prova à tarde %1.xrz")
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QByteArray bytes =
        writeSessionFile(dirA.filePath("Documentos/Corridas/") + name, "15:40:00", 5);
    ASSERT_EQ(run(a.store->importFiles({dirA.filePath("Documentos/Corridas")})).imported.size(), 1);
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    const QString sha = LocalDatabase::sha256(bytes);
    ASSERT_EQ(objectsOf(sha), "1");
    const QString id = entryOf(*a.store, name);
    ASSERT_FALSE(id.isEmpty());

    {
        Computer c(dirC.filePath("Zavora"), sessions[1], config, clock, &net);
        c.sync->start();
        ASSERT_TRUE(waitFor([&] { return c.settled() && c.index.sessionCount() == 1; }));
        laterOnTheWallClock();
        QJsonObject row = QJsonDocument::fromJson(*c.bank->get(Collection::sessions, id)).object();
        row.remove("sha256");
        c.bank->put(Collection::sessions,
                    {{id, QJsonDocument(row).toJson(QJsonDocument::Compact), std::nullopt}});
        c.bank->remove(Collection::files, {sha});
        clock.advanceSeconds(3.1);
        ASSERT_TRUE(waitFor([&] { return c.sync->pending() == 0 && c.settled(); }));
        EXPECT_EQ(objectsOf(sha), "0");
    }

    laterOnTheWallClock();
    a.cloud->wake();
    const auto digestOnA = [&] {
        const auto json = a.store->bank()->get(Collection::sessions, id);
        return json ? QJsonDocument::fromJson(*json).object().value("sha256").toString()
                    : QString();
    };
    // The change arrives, the digest is taken again from the file here and written, with the
    // file row: the sync sends the file with them 3 s later.
    ASSERT_TRUE(waitFor([&] {
        return digestOnA() == sha && a.cloud->pending() == 2 && !a.store->completingDigests() &&
               a.settled();
    })) << a.cloud->pending();
    EXPECT_EQ(a.cloud->waitingFiles(), 1);
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    EXPECT_EQ(objectsOf(sha), "1");
    EXPECT_EQ(Backend::sqlText("SELECT campos->'sha256'->>'v' FROM registros WHERE colecao = "
                               "'sessoes' AND id = $1",
                               id.toStdString()),
              QString("\"" + sha + "\"").toStdString());
    EXPECT_EQ(a.cloud->waitingFiles(), 0);
    QTest::qWait(300);
}

// The two-computer story with a record one side cannot read and a second window on a library:
// another client of the account rewrites one field of a session's record in a shape this version
// does not know; both computers keep the session's files (nothing goes to the trash), say so once
// in the log, and leave the record as it is on the backend through their own later writes. A
// second window on the first computer's library refuses to import and to download, and its ring
// says why; the first window goes on as before.
TEST_F(EndToEnd, AnUnreadableRecordAndASecondWindowLoseNothingAndSayNothingUntrue) {
    const QList<CloudSession> sessions = signedIn("registro-ilegivel", 3);
    const CloudSession first = sessions[0];
    const CloudSession second = sessions[1];
    const CloudSession third = sessions[2];
    QTemporaryDir dirA, dirB, dirC;
    StoreComputer a(libraryIn(dirA), first, config, clock);
    StoreComputer b(libraryIn(dirB), second, config, clock);
    ASSERT_TRUE(waitFor([&] { return a.settled() && b.settled(); }));

    const QString sources = dirA.filePath("Documentos/Corridas de sábado");
    const QString odd = QStringLiteral("prova ilegível %1.xrz")
                            .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    writeSessionFile(sources + u'/' + odd, "15:40:00", 5);
    writeSessionFile(sources + "/treino da manhã.xrz", "09:10:00", 4);
    ASSERT_EQ(run(a.store->importFiles({sources})).imported.size(), 2);
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    b.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return b.store->index().sessionCount() == 2 && b.settled(); }));
    const QString oddID = entryOf(*a.store, odd);
    const QString morningID = entryOf(*a.store, "treino da manhã.xrz");
    ASSERT_EQ(entryOf(*b.store, odd), oddID);

    // Another client of the account (a newer version) writes one field in a shape of its own.
    {
        Computer c(dirC.filePath("Zavora"), third, config, clock, &net);
        c.sync->start();
        ASSERT_TRUE(waitFor([&] { return c.settled() && c.index.sessionCount() == 2; }));
        QJsonObject row;
        for (const auto& [id, json] : c.bank->list(Collection::sessions))
            if (id == oddID) row = QJsonDocument::fromJson(json).object();
        ASSERT_FALSE(row.isEmpty());
        row.insert("session", QJsonArray{QJsonObject{{"estranho", true}}});
        c.bank->put(Collection::sessions,
                    {{oddID, QJsonDocument(row).toJson(QJsonDocument::Compact), std::nullopt}});
        clock.advanceSeconds(3.1);
        ASSERT_TRUE(waitFor([&] { return c.sync->pending() == 0 && c.settled(); }));
    }
    const std::string written = Backend::sqlText(
        "SELECT campos->'session'->>'v' FROM registros WHERE colecao = 'sessoes' AND id = $1",
        oddID.toStdString());
    ASSERT_EQ(written, R"([{"estranho":true}])");

    velmora_test::LogLines log(QStringLiteral("com.zavora.download"));
    for (StoreComputer* side : {&a, &b}) {
        const QStringList files = side->filesOnDisk();
        side->cloud->wake();
        ASSERT_TRUE(
            waitFor([&] { return side->store->index().sessionCount() == 1 && side->settled(); }));
        EXPECT_TRUE(side->trash->trashRequests().isEmpty())
            << side->trash->trashRequests().join(", ");
        EXPECT_EQ(side->filesOnDisk(), files);
    }
    EXPECT_EQ(log.count(QStringLiteral("sessoes/") + oddID + u')'), 2) << log.lines().join('\n');

    // A's own writes afterwards (a deletion here, the same file imported again, a tag) leave the
    // record as the other client wrote it, on A and on the backend.
    EXPECT_EQ(a.store->removeFromDatabase({morningID}, true).removed, QStringList{morningID});
    const ImportSummary again = run(a.store->importFiles({sources + u'/' + odd}));
    EXPECT_TRUE(again.imported.isEmpty()) << again.text();
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    b.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return b.store->index().sessionCount() == 0 && b.settled(); }));
    EXPECT_EQ(
        Backend::sqlText(
            "SELECT campos->'session'->>'v' FROM registros WHERE colecao = 'sessoes' AND id = $1",
            oddID.toStdString()),
        written);
    EXPECT_EQ(recordState("sessoes", oddID), "vivo");
    EXPECT_EQ(log.count(QStringLiteral("sessoes/") + oddID + u')'), 2)
        << "logged once per computer";
    for (StoreComputer* side : {&a, &b}) {
        bool kept = false;
        for (const QString& path : side->filesOnDisk())
            kept = kept || path.contains(odd.chopped(4));
        EXPECT_TRUE(kept) << "the unreadable session's files stay";
    }

    // A second window on A's library: its database is A's to write; it refuses up front.
    const QStringList filesOfA = a.filesOnDisk();
    const DownloadIndex indexOfA = a.store->index();
    {
        auto dash = std::make_shared<MockDashClient>(
            MockDashData::device(), QList<MockSessionSpec>{MockDashData::sessions()[2]}, false, 0.0,
            clock);
        SecondWindow window(dirA.filePath("Área de Trabalho"), a, clock, {dash});
        ASSERT_TRUE(window.linked);
        writeSessionFile(sources + "/treino extra.xrz", "11:00:00", 3);
        const ImportSummary refused =
            run(window.store->importFiles({sources + "/treino extra.xrz"}));
        EXPECT_TRUE(refused.imported.isEmpty());
        EXPECT_EQ(refused.text(), libraryInUseText);
        // Nor does it list the dash: its sessions are A's window's to download.
        run(window.store->refresh());
        EXPECT_TRUE(window.store->sessions().isEmpty());
        EXPECT_EQ(window.store->loggerRefusal(), std::optional<QString>(libraryInUseText));
        EXPECT_TRUE(run(window.store->downloadNew()).downloaded.isEmpty());
        // Its ring says so too.
        CloudSync* ring = window.signedInRing(first, config);
        ASSERT_TRUE(ring);
        ring->wake();
        ASSERT_TRUE(waitFor([&] { return ring->state().kind == CloudSyncState::Kind::failed; }));
        EXPECT_EQ(ring->state().text, libraryInUseText);
        EXPECT_EQ(ring->badge(), CloudSyncBadge::error);
    }
    EXPECT_EQ(a.filesOnDisk(), filesOfA);
    EXPECT_EQ(a.store->index(), indexOfA);
    EXPECT_EQ(a.cloud->pending(), 0);
    EXPECT_EQ(a.cloud->waitingFiles(), 0);
    QTest::qWait(300);
}

// A second window on a library another window holds syncs nothing into it: neither a full cycle
// nor a file cycle for a recorded session whose file is not here yet writes in the folder (no
// record, no file, no day folder), and its ring says why. The window that holds the library still
// stores what the backend sends.
TEST_F(EndToEnd, OnlyTheWindowThatHoldsTheLibrarySyncsIntoIt) {
    const QList<CloudSession> sessions = signedIn("janela-sem-trava", 2);
    QTemporaryDir dirA, dirB;
    StoreComputer a(libraryIn(dirA), sessions[0], config, clock);
    StoreComputer b(libraryIn(dirB), sessions[1], config, clock);
    ASSERT_TRUE(waitFor([&] { return a.settled() && b.settled(); }));
    ASSERT_TRUE(a.store->holdsLibrary());

    // B imports a session and sends it up; A takes its records but not its file.
    const QString fileName = QStringLiteral("treino à tarde.xrz");
    const QByteArray bytes =
        writeSessionFile(dirB.filePath("Documentos/Corridas/") + fileName, "16:20:00", 4);
    const QString sha = LocalDatabase::sha256(bytes);
    ASSERT_EQ(
        run(b.store->importFiles({dirB.filePath("Documentos/Corridas/") + fileName})).imported,
        QStringList{fileName});
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return b.cloud->pending() == 0 && b.settled(); }));
    ASSERT_EQ(objectsOf(sha), "1");
    a.cloud->setDownloadAll(false);
    a.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return a.record(fileName).has_value() && a.settled(); }));
    ASSERT_FALSE(QFileInfo::exists(a.record(fileName)->xrzPath));

    // The second window: the same folder under another path text, signed in to the account.
    const QStringList before = velmora_test::folderState(a.folder);
    {
        SecondWindow window(dirA.filePath("Área de Trabalho"), a, clock);
        ASSERT_TRUE(window.linked);
        EXPECT_FALSE(window.store->holdsLibrary());
        CloudSync* ring = window.signedInRing(sessions[0], config);
        ASSERT_TRUE(ring);
        EXPECT_FALSE(run(ring->ensureFile(sha)));
        run(ring->syncNow());
        EXPECT_EQ(ring->state(), CloudSyncState::failed(libraryInUseText));
        EXPECT_EQ(ring->badge(), CloudSyncBadge::error);
    }
    EXPECT_EQ(velmora_test::folderState(a.folder), before);

    // The window that holds the library takes the file, byte for byte, where its record says.
    a.cloud->setDownloadAll(true);
    a.cloud->wake();
    ASSERT_TRUE(
        waitFor([&] { return QFileInfo::exists(a.record(fileName)->xrzPath) && a.settled(); }));
    EXPECT_EQ(readAll(a.record(fileName)->xrzPath), bytes);
    EXPECT_EQ(a.cloud->missingFiles(), 0);
    QTest::qWait(300);
}

// A tag edited on A while it could not sync, then the session deleted on B: the later deletion
// wins on both computers and on the backend, although B never saw the tag. Importing the file
// again brings back neither the tag nor the driver it named.
TEST_F(EndToEnd, ALaterDeletionBeatsAnEarlierTagEditEverywhere) {
    const QList<CloudSession> sessions = signedIn("etiqueta-e-exclusao", 2);
    const CloudSession first = sessions[0];
    const CloudSession second = sessions[1];
    QTemporaryDir dirA, dirB;
    StoreComputer a(libraryIn(dirA), first, config, clock);
    StoreComputer b(libraryIn(dirB), second, config, clock);
    ASSERT_TRUE(waitFor([&] { return a.settled() && b.settled(); }));
    const QString name = QStringLiteral("prova de domingo %1.xrz")
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QString source = dirA.filePath("Documentos/Corridas/") + name;
    writeSessionFile(source, "15:40:00", 5);
    ASSERT_EQ(run(a.store->importFiles({source})).imported.size(), 1);
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    b.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return b.store->index().sessionCount() == 1 && b.settled(); }));
    const QString id = entryOf(*a.store, name);
    ASSERT_EQ(entryOf(*b.store, name), id);

    // A is offline; its user names the driver.
    a.cloud->stop();
    a.store->database().update({id},
                               [](SessionTags& t) { t.driver = QStringLiteral("Carla Dias"); });
    a.store->database().adopt(a.store->databaseEntries());
    laterOnTheWallClock();
    // Afterwards, B deletes the session and syncs.
    EXPECT_EQ(b.store->removeFromDatabase({id}, true).removed, QStringList{id});
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return b.cloud->pending() == 0 && b.settled(); }));
    // A comes back: its edit goes up, the deletion comes down.
    a.cloud->start();
    a.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return a.store->index().sessionCount() == 0 && a.settled(); }));
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    b.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return b.settled(); }));

    EXPECT_EQ(recordState("etiquetas", id), "apagado");
    EXPECT_EQ(recordState("sessoes", id), "apagado");
    for (StoreComputer* side : {&a, &b}) {
        EXPECT_FALSE(side->store->database().tags().contains(id));
        for (const auto& [tag, json] : side->store->bank()->list(Collection::tags))
            EXPECT_NE(tag, id) << json.toStdString();
    }

    // The same file imported again starts without the tag, on both computers.
    ASSERT_EQ(run(a.store->importFiles({source})).imported.size(), 1);
    EXPECT_EQ(entryOf(*a.store, name), id);
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    b.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return b.store->index().sessionCount() == 1 && b.settled(); }));
    for (StoreComputer* side : {&a, &b}) {
        bool found = false;
        for (const DatabaseEntry& e : side->store->databaseEntries()) {
            if (e.id() != id) continue;
            found = true;
            EXPECT_FALSE(e.tags.driver.has_value()) << *e.tags.driver;
            EXPECT_NE(e.value(DatabaseField::driver), QStringLiteral("Carla Dias"));
        }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(recordState("etiquetas", id), "apagado");
    QTest::qWait(300);
}

// Both computers name a driver while apart from each other: each adopts an entry for the name.
// Once both synced, the two computers and the backend hold one entry of that name, the same one,
// and it can be edited (a repeated name refused every save of either entry).
TEST_F(EndToEnd, ADriverNamedOnBothComputersWhileApartEndsAsOneEntryEverywhere) {
    const QList<CloudSession> sessions = signedIn("piloto-nos-dois", 2);
    QTemporaryDir dirA, dirB;
    StoreComputer a(libraryIn(dirA), sessions[0], config, clock);
    StoreComputer b(dirB.filePath("Vídeos/Zavora"), sessions[1], config, clock);
    ASSERT_TRUE(waitFor([&] { return a.settled() && b.settled(); }));
    const QString tarde = QStringLiteral("treino à tarde.xrz"),
                  noite = QStringLiteral("treino à noite.xrz");
    for (const auto& [name, time] : {std::pair{tarde, "15:40:00"}, std::pair{noite, "19:10:00"}})
        writeSessionFile(dirA.filePath("Documentos/Corridas/") + name, time, 5);
    ASSERT_EQ(run(a.store->importFiles({dirA.filePath("Documentos/Corridas")})).imported.size(),
              2);
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    b.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return b.store->index().sessionCount() == 2 && b.settled(); }));

    // Apart, each names the driver of one session; each library adopts the name.
    const QString driver = QStringLiteral("Zeca Valência");
    a.cloud->stop();
    b.cloud->stop();
    for (auto [side, file] : {std::pair{&a, tarde}, std::pair{&b, noite}}) {
        SessionDatabase& db = side->store->database();
        db.update({entryOf(*side->store, file)}, [&](SessionTags& t) { t.driver = driver; });
        db.adopt(side->store->databaseEntries());
    }
    const auto entries = [&](const StoreComputer& side) {
        QList<DriverRecord> out;
        for (const DriverRecord& r : side.store->database().drivers())
            if (r.name == driver) out << r;
        return out;
    };
    ASSERT_EQ(entries(a).size(), 1);
    ASSERT_EQ(entries(b).size(), 1);
    const QUuid idA = entries(a)[0].id, idB = entries(b)[0].id;
    ASSERT_NE(idA, idB);

    // Back together: A's entry goes up; B's goes up and B hears of A's; A hears of B's. A cycle
    // that changed the library sends its change 3 s later.
    const auto syncs = [&](StoreComputer& side) {
        side.cloud->wake();
        ASSERT_TRUE(waitFor([&] { return side.settled(); }));
        clock.advanceSeconds(3.1);
        ASSERT_TRUE(waitFor([&] { return side.cloud->pending() == 0 && side.settled(); }));
    };
    a.cloud->start();
    syncs(a);
    b.cloud->start();
    syncs(b);
    syncs(a);
    syncs(b);

    const QUuid kept = std::min(idA, idB), gone = std::max(idA, idB);
    for (StoreComputer* side : {&a, &b}) {
        ASSERT_EQ(entries(*side).size(), 1);
        EXPECT_EQ(entries(*side)[0].id, kept);
    }
    const auto recordId = [](const QUuid& id) {
        return id.toString(QUuid::WithoutBraces).toUpper();
    };
    EXPECT_EQ(recordState("pilotos", recordId(kept)), "vivo");
    EXPECT_EQ(recordState("pilotos", recordId(gone)), "apagado");

    // The entry that stayed takes an edit on either computer.
    DriverRecord edited = entries(b)[0];
    edited.number = "27";
    EXPECT_NO_THROW(b.store->database().saveRecord(edited));
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return b.cloud->pending() == 0 && b.settled(); }));
    a.cloud->wake();
    ASSERT_TRUE(waitFor([&] { return entries(a).value(0).number == "27" && a.settled(); }));
    EXPECT_EQ(entries(a).size(), 1);
    QTest::qWait(300);
}

// Another client of the account (a newer version) keeps a field of its own in a driver's record.
// This computer, having read the record, changes the driver's number: the other client's field
// stays, here and on the backend, instead of being written away by a computer that never read it.
TEST_F(EndToEnd, AFieldOfANewerVersionStaysThroughThisComputersEdits) {
    const QList<CloudSession> sessions = signedIn("campo-de-outra-versao", 2);
    QTemporaryDir dirA, dirC;
    StoreComputer a(libraryIn(dirA), sessions[0], config, clock);
    ASSERT_TRUE(waitFor([&] { return a.settled(); }));
    DriverRecord driver;
    driver.name = QStringLiteral("Zeca Valência");
    a.store->database().saveRecord(driver);
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    ASSERT_EQ(a.store->database().drivers().size(), 1);
    const QString id = a.store->database().drivers()[0].id.toString(QUuid::WithoutBraces).toUpper();

    // The newer version adds its field to the record.
    {
        Computer c(dirC.filePath("Zavora"), sessions[1], config, clock, &net);
        c.sync->start();
        ASSERT_TRUE(
            waitFor([&] { return c.settled() && !c.bank->list(Collection::drivers).isEmpty(); }));
        QJsonObject row;
        for (const auto& [key, json] : c.bank->list(Collection::drivers))
            if (key == id) row = QJsonDocument::fromJson(json).object();
        ASSERT_FALSE(row.isEmpty());
        row.insert("patrocinador", QJsonObject{{"nome", QStringLiteral("Oficina do Zé")}});
        c.bank->put(Collection::drivers,
                    {{id, QJsonDocument(row).toJson(QJsonDocument::Compact), std::nullopt}});
        clock.advanceSeconds(3.1);
        ASSERT_TRUE(waitFor([&] { return c.sync->pending() == 0 && c.settled(); }));
    }
    const auto field = [&] {
        return Backend::sqlText(
            "SELECT campos->'patrocinador'->>'v' FROM registros WHERE colecao = 'pilotos' AND "
            "id = $1",
            id.toStdString());
    };
    const std::string written = field();
    ASSERT_EQ(written, R"({"nome":"Oficina do Zé"})");

    // A hears of it, then its user gives the driver a number.
    a.cloud->wake();
    ASSERT_TRUE(waitFor([&] {
        const std::optional<QByteArray> row = a.store->bank()->get(Collection::drivers, id);
        return row && row->contains("patrocinador") && a.settled();
    }));
    laterOnTheWallClock();
    DriverRecord edited = a.store->database().drivers()[0];
    edited.number = QStringLiteral("27");
    EXPECT_NO_THROW(a.store->database().saveRecord(edited));
    clock.advanceSeconds(3.1);
    ASSERT_TRUE(waitFor([&] { return a.cloud->pending() == 0 && a.settled(); }));
    EXPECT_EQ(field(), written);
    EXPECT_EQ(Backend::sqlText("SELECT campos->'number'->>'v' FROM registros WHERE colecao = "
                               "'pilotos' AND id = $1",
                               id.toStdString()),
              "\"27\"");
    QTest::qWait(300);
}
