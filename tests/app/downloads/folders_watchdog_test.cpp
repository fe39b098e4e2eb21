// Device folders (chosen once, unique among devices with downloads, older names brought up to
// date only when they are the device's own) and the deadlines of listings and transfers.
#include <QFileInfo>
#include <QTimer>

#include "Harness.h"
#include "library/LibraryRows.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// The model decides the prefix of the folder: this default gives "MyChron - Kart 7", while alfano6
// gives names that begin with "Alfano - ".
DeviceInfo kart(quint32 serial, QString name = QStringLiteral("Kart 7"),
                DeviceModel model = DeviceModel::myChron5) {
    DeviceInfo d = dashInfo(serial, std::move(name));
    d.model = model;
    return d;
}

// The single session is what makes the device count as one with files when folders are chosen; the
// path need not exist on disk. Leaving folder out gives a record that has downloads but no stored
// folder name.
DeviceRecord withSession(const DeviceInfo& info, std::optional<QString> folder = {},
                         QString path = QStringLiteral("/x/a.xrz")) {
    DeviceRecord r{info, std::nullopt, {}, std::nullopt, std::move(folder)};
    DownloadRecord d;
    d.session = dashSession("a.xrz", "01/01/2024", "10:00:00", 1);
    d.xrzPath = path;
    d.downloadedAt = QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC);
    r.sessions.insert(d.session.id(), d);
    return r;
}

// Puts records into the store's index through a reload from its record database.
void seed(DownloadsStore& store, const DownloadIndex& index) {
    LibraryRows::save(index, *store.bank(), store.storage());
    store.reloadFromBank();
}

}  // namespace

TEST(DeviceFolders, ANewLoggerGetsThePlainFolderUnlessAnotherDeviceWithFilesUsesIt) {
    Library lib;
    auto store = lib.open();
    EXPECT_EQ(store->chooseFolder(kart(1234)), "MyChron - Kart 7");
    DownloadIndex index;
    index.devices.insert("1234", withSession(kart(1234), QString("MyChron - Kart 7")));
    seed(*store, index);
    // Device 1234 holds the plain name and has a session, so the serial is appended. If that name
    // is taken too, a counter follows, starting at -2.
    EXPECT_EQ(store->chooseFolder(kart(5678)), "MyChron - Kart 7 - 5678");
    index.devices.insert("99", withSession(kart(99, "x"), QString("MyChron - Kart 7 - 5678")));
    seed(*store, index);
    EXPECT_EQ(store->chooseFolder(kart(5678)), "MyChron - Kart 7 - 5678-2");
    // Names are compared without regard to case: this lower-case folder still occupies "-2", and
    // the choice moves on to "-3".
    index.devices.insert("98", withSession(kart(98, "y"), QString("mychron - kart 7 - 5678-2")));
    seed(*store, index);
    EXPECT_EQ(store->chooseFolder(kart(5678)), "MyChron - Kart 7 - 5678-3");
}

TEST(DeviceFolders, RecordsWithoutFilesBlockNothingAndSerialZeroAlwaysGetsThePlainFolder) {
    Library lib;
    auto store = lib.open();
    DownloadIndex index;
    // This record stores the plain name but has no sessions, so it reserves nothing and device
    // 5678 may use the name.
    DeviceRecord empty{kart(1234), std::nullopt, {}, std::nullopt, QString("MyChron - Kart 7")};
    index.devices.insert("1234", empty);
    index.devices.insert("1", withSession(kart(1, "q"), QString("MyChron - 10.0.0.1")));
    seed(*store, index);
    EXPECT_EQ(store->chooseFolder(kart(5678)), "MyChron - Kart 7");
    // Without a name the host takes its place. Serial 0 could not tell two devices apart as a
    // suffix, so the plain folder is given even though device 1 already has files recorded under
    // it.
    DeviceInfo nameless = kart(0, "");
    nameless.host = "10.0.0.1";
    EXPECT_EQ(store->chooseFolder(nameless), "MyChron - 10.0.0.1");
    EXPECT_EQ(store->chooseFolder(kart(3, "ALFANO6 123", DeviceModel::alfano6)),
              "Alfano - ALFANO6 123");
}

TEST(DeviceFolders, AStoredFolderStaysAndAnOldRecordWithFilesKeepsThePlainOne) {
    Library lib;
    auto store = lib.open();
    DownloadIndex index;
    index.devices.insert("1234", withSession(kart(1234, "Antigo"), QString("MyChron - Antigo")));
    // Device 77 has a session but no stored folder. It keeps the plain name although device 2
    // holds the same one, whereas a device without records would get a suffix. Device 1234 shows
    // the other rule: a stored folder outlives a change of name.
    DeviceRecord old = withSession(kart(77, "Kart 7"));
    index.devices.insert("77", old);
    index.devices.insert("2", withSession(kart(2, "z"), QString("MyChron - Kart 7")));
    seed(*store, index);
    EXPECT_EQ(store->chooseFolder(kart(1234, "Novo Nome")), "MyChron - Antigo");
    EXPECT_EQ(store->chooseFolder(kart(77, "Kart 7")), "MyChron - Kart 7");
}

TEST(DeviceFolders, AnOlderFolderOfTheDeviceIsMovedAndItsPathsFollow) {
    Library lib;
    auto store = lib.open();
    // The older layout used the bare device name, without the model prefix.
    const QString old = lib.root + "/Kart 7";
    writeFile(old + "/2024-01-01/a.xrz", "x");
    DownloadIndex index;
    // The folder counts as the device's own because its recorded path lies inside it. The move
    // must also rewrite that path, or the record would point to a file that is gone.
    index.devices.insert("1234", withSession(kart(1234), std::nullopt, old + "/2024-01-01/a.xrz"));
    seed(*store, index);
    store->migrateFolder(kart(1234));
    EXPECT_FALSE(QFileInfo::exists(old));
    const QString moved = lib.root + "/MyChron - Kart 7/2024-01-01/a.xrz";
    EXPECT_TRUE(QFileInfo::exists(moved));
    EXPECT_EQ(store->index().devices.value("1234").sessions.first().xrzPath, moved);
    // A second call finds nothing left to move and must not count as a change of the index.
    const qint64 r = store->indexRevision();
    store->migrateFolder(kart(1234));
    EXPECT_EQ(store->indexRevision(), r);
}

TEST(DeviceFolders, FoldersThatAreNotTheDevicesOwnAreNeverMoved) {
    Library lib;
    auto store = lib.open();
    writeFile(lib.root + "/Kart 7/2024-01-01/b.xrz", "de outro");
    writeFile(lib.root + "/Nuvem/c.xrz", "da nuvem");
    DownloadIndex index;
    // Another device's files lie in "Kart 7".
    index.devices.insert("9", withSession(kart(9, "Outro"), QString("Kart 7"),
                                          lib.root + "/Kart 7/2024-01-01/b.xrz"));
    // This device has records, but none of them in "Kart 7".
    index.devices.insert("1234", withSession(kart(1234), std::nullopt, lib.root + "/x/a.xrz"));
    seed(*store, index);
    store->migrateFolder(kart(1234));
    EXPECT_TRUE(QFileInfo::exists(lib.root + "/Kart 7/2024-01-01/b.xrz"));
    EXPECT_FALSE(QFileInfo::exists(lib.root + "/MyChron - Kart 7"));

    // A logger named like one of the library's own folders.
    index.devices.insert("5",
                         withSession(kart(5, "Nuvem"), std::nullopt, lib.root + "/Nuvem/c.xrz"));
    // Here the recorded file does lie in the folder, so ownership alone would allow the move; the
    // reserved name has to prevent it. The same holds for "banco" below.
    seed(*store, index);
    store->migrateFolder(kart(5, "Nuvem"));
    EXPECT_TRUE(QFileInfo::exists(lib.root + "/Nuvem/c.xrz"));
    // A logger named "banco": the record database stays where it is.
    index.devices.insert("6", withSession(kart(6, "banco"), std::nullopt, lib.root + "/banco/x"));
    seed(*store, index);
    store->migrateFolder(kart(6, "banco"));
    EXPECT_TRUE(QFileInfo::exists(lib.root + "/banco"));
    EXPECT_FALSE(QFileInfo::exists(lib.root + "/MyChron - banco"));
}

TEST(DeviceFolders, WithoutARecordDatabaseTheIndexGoesToIndexJson) {
    Library lib;
    // Passing a null bank differs from leaving the argument out, which gives the store a record
    // database. Without a bank there is no cloud driver either.
    auto store = lib.open({}, std::shared_ptr<LibraryBank>());
    EXPECT_EQ(store->bank(), nullptr);
    EXPECT_EQ(store->cloud(), nullptr);
    store->saveIndex();
    EXPECT_TRUE(QFileInfo::exists(lib.root + "/index.json"));
}

TEST(Deadlines, TotalTimeOfATransferBySize) {
    const DownloadTimeouts t;
    // Small files share a floor of 60 seconds, which still holds at 1,500,000 bytes; larger ones
    // get more time.
    EXPECT_EQ(t.total(0), 60);
    EXPECT_EQ(t.total(1'500'000), 60);
    EXPECT_EQ(t.total(5'000'000), 130);
}

namespace {

// Reports data at the given times (seconds from start), then finishes or hangs.
QCoro::Task<QString> reporting(Clock& clock, std::shared_ptr<Activity> activity, QList<double> at,
                               bool hang, std::stop_token stop) {
    double now = 0;
    for (double t : at) {
        // The times count from the start, so each sleep lasts only the difference: {1, 15, 29, 43}
        // sleeps 1, 14, 14 and 14 seconds. A false result means the stop was requested, and
        // throwing ends the coroutine without another mark.
        const bool ok = co_await clock.sleep(Clock::fromSeconds(t - now), stop);
        if (!ok) throw Cancelled();
        now = t;
        activity->mark();
    }
    if (hang) {
        // A day is far beyond the deadlines used here, so a hanging operation ends only through
        // the watchdog's stop.
        const bool ok = co_await clock.sleep(std::chrono::hours(24), stop);
        if (!ok) throw Cancelled();
    }
    co_return QStringLiteral("ok");
}

// Runs one scripted transfer under the watchdog on a fake clock and keeps its outcome: value on
// success, error on a DashError. The clock is declared before activity, which is built from it.
// Nothing is reset between runs, so each scenario takes a fresh Watch.
struct Watch {
    FakeClock clock;
    std::shared_ptr<Activity> activity = std::make_shared<Activity>(clock);
    std::optional<DashError> error;
    std::optional<QString> value;
    double elapsed = 0;

    void run(double inactivity, double total, QList<double> at, bool hang) {
        const auto start = clock.now();
        Clock* c = &clock;
        auto a = activity;
        // The list, the flag and the shared activity are copied into the operation and passed on
        // by value, so the coroutine holds its own across suspensions. The clock is only pointed
        // to and must outlive the task.
        const std::function<QCoro::Task<QString>(std::stop_token)> op =
            [c, a, at, hang](std::stop_token st) { return reporting(*c, a, at, hang, st); };
        QCoro::Task<QString> task =
            withDownloadWatchdog<QString>(clock, inactivity, total, activity, op);
        try {
            value = drive(clock, task, 100000);
        } catch (const DashError& e) {
            error = e;
        }
        elapsed = Clock::toSeconds(clock.now() - start);
    }
};

}  // namespace

TEST(Deadlines, DataEvery14SecondsNeverStallsButFifteenWithoutDataDoes) {
    Watch ok;
    // The longest gap is 14 seconds, just under the limit of 15, though the whole transfer takes
    // 43.
    ok.run(15, 1000, {1, 15, 29, 43}, false);
    EXPECT_EQ(ok.value, std::optional<QString>("ok"));

    Watch stalled;
    // The last data comes at 10 seconds, so the stall is due at 10 + 15 = 25, long before the
    // total of 1000. The upper bound leaves the watchdog a quarter of a second to notice.
    stalled.run(15, 1000, {1, 10}, true);
    ASSERT_TRUE(stalled.error.has_value());
    EXPECT_EQ(*stalled.error, DashError::downloadStalled(15));
    EXPECT_GE(stalled.elapsed, 25);
    EXPECT_LE(stalled.elapsed, 25.25);
}

TEST(Deadlines, ATransferThatNeverReportsEndsAtItsTotal) {
    Watch w;
    // The inactivity limit of 15 seconds does not apply before the first data. With no mark at all
    // only the total of 60 ends the transfer, and with a different error.
    w.run(15, 60, {}, true);
    ASSERT_TRUE(w.error.has_value());
    EXPECT_EQ(*w.error, DashError::downloadTooLong());
    EXPECT_GE(w.elapsed, 60);
    EXPECT_LE(w.elapsed, 60.25);
}

TEST(Deadlines, StallSecondsAreRoundedHalfAwayFromZero) {
    Watch a;
    // One early mark is needed for the inactivity limit to count at all. The reported 2.5 becomes
    // 3, where rounding half to even would give 2; 2.4 below goes down to 2.
    a.run(2.5, 100, {0.1}, true);
    EXPECT_EQ(a.error, std::optional<DashError>(DashError::downloadStalled(3)));
    Watch b;
    b.run(2.4, 100, {0.1}, true);
    EXPECT_EQ(b.error, std::optional<DashError>(DashError::downloadStalled(2)));
}

TEST(Deadlines, AnOperationsOwnErrorPassesThroughAndAZeroListingDeadlineFiresAtOnce) {
    FakeClock clock;
    const std::function<QCoro::Task<int>(std::stop_token)> failing =
        [](std::stop_token) -> QCoro::Task<int> {
        throw DashError::badChecksum();
        // Never reached, but it makes the lambda a coroutine, so the error is carried by the task
        // and comes out when the task is driven, not when the lambda is called.
        co_return 0;
    };
    QCoro::Task<int> t = withListingTimeout<int>(clock, 45, failing);
    EXPECT_THROW(drive(clock, t), DashError);
    // EXPECT_THROW checks only the type and discards the exception, so a second task is run to see
    // which error came through.
    try {
        QCoro::Task<int> again = withListingTimeout<int>(clock, 45, failing);
        drive(clock, again);
    } catch (const DashError& e) {
        EXPECT_EQ(e, DashError::badChecksum());
    }
    const std::function<QCoro::Task<int>(std::stop_token)> hanging =
        [&clock](std::stop_token st) -> QCoro::Task<int> {
        // The lambda's capture lives in the closure, not in the coroutine frame, so hanging has to
        // outlive the task made from it.
        const bool ok = co_await clock.sleep(std::chrono::hours(1), st);
        if (!ok) throw Cancelled();
        co_return 1;
    };
    const auto start = clock.now();
    QCoro::Task<int> zero = withListingTimeout<int>(clock, 0, hanging);
    EXPECT_THROW(drive(clock, zero), DashError);
    // A limit of zero fires without the fake clock moving at all, although the operation would
    // sleep for an hour.
    EXPECT_EQ(clock.now(), start);
}

TEST(Deadlines, AChangeOfTheComputersDateNeitherFiresNorDelaysADeadline) {
    Watch w;
    // The wall clock jumps an hour ahead while data keeps flowing: nothing fires.
    QTimer::singleShot(0, [&] { w.clock.stepWall(std::chrono::hours(1)); });
    // The zero timer runs only once the event loop turns inside run, so the date changes while the
    // transfer is under way. The jump of 3600 seconds exceeds both limits and would trip a
    // deadline measured by the wall clock.
    w.run(15, 1000, {5, 10, 15}, false);
    EXPECT_EQ(w.value, std::optional<QString>("ok"));
    EXPECT_FALSE(w.error.has_value());

    Watch back;
    QTimer::singleShot(0, [&] { back.clock.stepWall(-std::chrono::hours(1)); });
    // A total measured by the wall clock would now end about an hour late, near 3660 seconds; the
    // bound below shows it still ends at 60.
    back.run(15, 60, {}, true);
    EXPECT_EQ(back.error, std::optional<DashError>(DashError::downloadTooLong()));
    EXPECT_LE(back.elapsed, 60.25);
}
