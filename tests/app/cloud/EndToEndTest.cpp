// Two computers of one account, end to end: two sync drivers on two library folders, each with its
// own record database and login, through the stand-in. A session stored on the first (file and
// index) reaches the second with identical bytes; a deletion on the second travels back, removes
// the stored object and the first's records; both end up to date with nothing pending, and
// nothing runs afterwards without a change.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include "../qt_print.h"
#include "Accounts.h"
#include "Driver.h"
#include "cloud/CloudEntry.h"
#include "cloud/CloudLogin.h"
#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"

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
    bool settled() const {
        return sync->state() == CloudSyncState::idle() && sync->nextAttempt().has_value();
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
    const QString part = a.folder + "/baixando.part";
    {
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    DeviceInfo dash;
    dash.name = "Kart 7";
    dash.serial = 4077;
    dash.model = DeviceModel::myChron6;
    DashSession s;
    s.fileName = "a_0042.xrz";
    s.size = bytes.size();
    s.date = "01/05/2024";
    s.time = "10:30:00";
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
