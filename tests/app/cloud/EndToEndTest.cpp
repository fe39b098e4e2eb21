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
#include <QRandomGenerator>

#include "../qt_print.h"
#include "Accounts.h"
#include "Driver.h"
#include "cloud/CloudEntry.h"
#include "cloud/CloudLogin.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "downloads/DownloadsStore.h"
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
        secrets->set(session.text, config.base());
        cloud->use(secrets, config);
        cloud->setWatchers(fakes.watchers());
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

}  // namespace

TEST(EndToEnd, TwoFoldersOfOneAccountStayInStepThroughTheStandIn) {
    FakeClock clock{QDateTime::currentDateTimeUtc()};
    RecordingNetwork net;
    const CloudConfig config = Backend::shared().config();
    const QString email = uniqueEmail("dois-computadores");
    CloudSession first, second;
    {
        CloudLogin login(config, std::make_shared<MemoryPasswordStore>(), &net, &clock);
        EXPECT_FALSE(run(login.createAccount(email, kPassword)));
        first = run(login.confirm(email, codeFor(email), CodeKind::signUp));
        second = run(login.signIn(email, kPassword));
    }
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

TEST(EndToEnd, DownloadedAndImportedSessionsReachTheOtherComputerThroughTheStore) {
    FakeClock clock{QDateTime::currentDateTimeUtc()};
    RecordingNetwork net;
    const CloudConfig config = Backend::shared().config();
    const QString email = uniqueEmail("loja-dois-computadores");
    CloudSession first, second;
    {
        CloudLogin login(config, std::make_shared<MemoryPasswordStore>(), &net, &clock);
        EXPECT_FALSE(run(login.createAccount(email, kPassword)));
        first = run(login.confirm(email, codeFor(email), CodeKind::signUp));
        second = run(login.signIn(email, kPassword));
    }
    // Two sessions on the simulated dash: the last one stored in the run is the one whose file
    // used to stay behind.
    const QList<MockSessionSpec> onDash{MockDashData::sessions()[2], MockDashData::sessions()[3]};
    auto dash = std::make_shared<MockDashClient>(MockDashData::device(), onDash, false, 0.0, clock);
    QTemporaryDir dirA, dirB;
    StoreComputer a(dirA.filePath("Documentos/Área de Trabalho/Zavora"), first, config, clock,
                    {dash});
    StoreComputer b(dirB.filePath("Documentos/Área de Trabalho/Zavora"), second, config, clock);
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
TEST(EndToEnd, ARecordedSessionWhoseFileIsNotUpKeepsTheRingWaiting) {
    FakeClock clock{QDateTime::currentDateTimeUtc()};
    RecordingNetwork net;
    const CloudConfig config = Backend::shared().config();
    const QString email = uniqueEmail("arquivo-esperando");
    CloudSession session;
    {
        CloudLogin login(config, std::make_shared<MemoryPasswordStore>(), &net, &clock);
        EXPECT_FALSE(run(login.createAccount(email, kPassword)));
        session = run(login.confirm(email, codeFor(email), CodeKind::signUp));
    }
    QTemporaryDir dir;
    Computer a(dir.filePath("Documentos/Área de Trabalho/Zavora"), session, config, clock, &net);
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
