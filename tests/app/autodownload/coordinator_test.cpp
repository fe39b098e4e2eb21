// The coordinator's admission and state: start and stop, when a cycle is due, skipped cycles,
// stop while a cycle waits for or holds the dashes, a network change during a cycle, the Wi-Fi
// scan and when it may run, the location grant, and the small rules the hop relies on.
#include "AutoHarness.h"

using namespace zavora;
using namespace zavora::test;
using namespace std::chrono_literals;

namespace {

// A store whose discovery counts its calls (one per cycle) and can be held open, and a
// coordinator over it.
struct Bench {
    // Declared first, so it outlives the members below: the coordinator is handed `lib.clock` by
    // reference from here.
    Library lib;
    std::unique_ptr<DownloadsStore> store;
    std::shared_ptr<MockWiFiScanner> wifi;
    std::shared_ptr<MockLocationAuthorizer> location;
    // Null lets discovery return at once. A test that wants to catch a cycle in the middle sets a
    // latch here before the cycle reaches `discover()`.
    std::shared_ptr<Latch> hold;
    // Raised on entry to `discover()`, before any wait, so a cycle held on the latch is already
    // counted.
    int discoveries = 0;

    // A `scanner` passed in wins over `withScanner` and over the bench's own `wifi`. In that case
    // `wifi` is never given to the coordinator, and a test must read scan counts from the scanner
    // it passed.
    explicit Bench(AutoDownloadMode mode, double interval = 60, bool withScanner = true,
                   std::optional<LocationAuthorization> status = std::nullopt,
                   QList<WiFiNetwork> networks = {}, std::shared_ptr<WiFiScanner> scanner = {}) {
        store = lib.open();
        // The callback keeps a pointer to this bench, so the bench must stay at one address and
        // outlive every discovery the store starts.
        store->discoverClients = [this] { return discover(); };
        wifi = std::make_shared<MockWiFiScanner>(networks, QStringLiteral("Casa"));
        if (!scanner && withScanner) scanner = wifi;
        if (status) location = std::make_shared<MockLocationAuthorizer>(*status);
        store->setAutoDownloadCoordinator(AutoDownloadCoordinator::create(
            *store, mode, interval, scanner, location, HopTiming(),
            std::make_shared<MemoryPasswordStore>(), {}, lib.clock));
    }
    // The order matters. The latch opens first so that a held `discover()` can finish while the
    // store and the bench still exist. Then the store goes, and the second `spin()` gives work
    // still queued its turn while the clock is alive.
    ~Bench() {
        if (hold) hold->set();
        spin();
        store.reset();
        spin();
    }

    // Ends with no clients, so a cycle on this bench finds no dash to download from and the tests
    // see only its admission, scan and release.
    QCoro::Task<DownloadsStore::Clients> discover() {
        ++discoveries;
        if (hold) {
            // The coroutine keeps its own reference, so the latch it waits on stays alive even if
            // `hold` is replaced or the store is destroyed in the meantime.
            std::shared_ptr<Latch> h = hold;
            Latch::Awaiter released = h->wait();
            co_await released;
        }
        co_return DownloadsStore::Clients{};
    }

    AutoDownloader& coordinator() { return test::coordinator(*store); }
    // Checks both marks, because a running cycle has the busy flag set and the gate held. A test
    // that goes on to start another cycle needs both given back.
    bool idle() const { return !store->autoBusy() && !store->gateHeld(); }
    // The assertion leaves only this helper when it fails; the calling test is marked as failed
    // but carries on with its next line.
    void settle() {
        ASSERT_TRUE(runUntil(lib.clock, [&] { return idle(); }));
    }
};

}  // namespace

TEST(Coordinator, StartingTwiceLogsOnceAndStartsOneCycle) {
    // The fraction shows how the interval is logged: 30.9 must appear as 30 s, where rounding
    // would give 31.
    Bench b(AutoDownloadMode::sameNetwork, 30.9);
    NetLog log;
    b.coordinator().start();
    b.coordinator().start();
    EXPECT_EQ(b.discoveries, 0);  // the cycle starts from the event loop, not inside start()
    ASSERT_TRUE(runUntil(b.lib.clock, [&] { return b.discoveries == 1; }));
    b.settle();
    // Gives a second cycle, had the second `start()` queued one, time to show up before the count
    // is read again.
    spin(10);
    EXPECT_EQ(b.discoveries, 1);
    EXPECT_TRUE(b.coordinator().isRunning());
    EXPECT_EQ(log.count(QStringLiteral(
                  "modoA: download automático iniciado (modo sameNetwork, intervalo 30 s)")),
              1);
}

TEST(Coordinator, ACycleIsDueWithoutAPreviousOneAndAgainAfterTheInterval) {
    Bench b(AutoDownloadMode::sameNetwork, 60);
    // Holds the first cycle inside discovery, so that the kickoff queued by `start()` meets it
    // still running and is skipped with a log line. Once set, the latch stays open, and the later
    // cycles of this test pass straight through it.
    b.hold = std::make_shared<Latch>();
    NetLog log;
    b.coordinator().start();
    // Before the kickoff gets its turn, the search loop's check finds no previous cycle.
    QCoro::Task<> first = b.coordinator().runIfDue(b.lib.clock.now());
    spin();
    b.hold->set();
    drive(b.lib.clock, first);
    b.settle();
    EXPECT_EQ(b.discoveries, 1);
    EXPECT_EQ(log.count(QStringLiteral("modoA: ciclo pulado (outro ciclo em andamento)")), 1);

    const Clock::TimePoint t0 = *b.coordinator().lastRun();
    struct Case {
        std::chrono::seconds after;
        int cycles;
    };
    // The counts add up over the cases. With a 60 s interval, 59 s is too early and the count
    // stays 1, while exactly 60 s is due and gives 2. The cycle just run recorded the unmoved
    // clock, t0 again, so 61 s is due as well and gives 3.
    for (const Case c : {Case{59s, 1}, Case{60s, 2}, Case{61s, 3}}) {
        drive(b.lib.clock, b.coordinator().runIfDue(t0 + c.after));
        EXPECT_EQ(b.discoveries, c.cycles) << c.after.count();
    }
    // lastRun is the start of the last cycle (the fake clock has not moved).
    EXPECT_EQ(b.coordinator().lastRun(), t0);

    // Being stopped outweighs being due: ten hours past the last cycle, the check still runs
    // nothing.
    b.coordinator().stop();
    drive(b.lib.clock, b.coordinator().runIfDue(t0 + 10h));
    EXPECT_EQ(b.discoveries, 3);
}

TEST(Coordinator, ARestartWithinTheIntervalRunsOneCycleAndTheNextAfterAFullInterval) {
    Bench b(AutoDownloadMode::sameNetwork, 60);
    b.coordinator().start();
    ASSERT_TRUE(runUntil(b.lib.clock, [&] { return b.discoveries == 1; }));
    b.settle();
    b.coordinator().stop();
    // Only 10 s pass, far less than the interval, yet the restart below must run a cycle:
    // `start()` does not wait for the interval to end.
    b.lib.clock.advanceSeconds(10);
    b.coordinator().start();
    ASSERT_TRUE(runUntil(b.lib.clock, [&] { return b.discoveries == 2; }));
    b.settle();
    const Clock::TimePoint second = *b.coordinator().lastRun();
    // The clock moved at least 10 s between the two cycles, so this moment is at least 60 s after
    // the first but only 50 s after the second. No cycle may run, which proves the interval counts
    // from the latest one.
    drive(b.lib.clock, b.coordinator().runIfDue(second + 50s));
    EXPECT_EQ(b.discoveries, 2);
    drive(b.lib.clock, b.coordinator().runIfDue(second + 60s));
    EXPECT_EQ(b.discoveries, 3);
}

TEST(Coordinator, ACycleDuringAManualDownloadIsSkippedAndTouchesNothing) {
    Bench b(AutoDownloadMode::accessPointHopping);
    b.store->setIsDownloading(true);
    NetLog log;
    EXPECT_TRUE(drive(b.lib.clock, b.coordinator().runOnce()).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("modoA: ciclo pulado (download manual em andamento)")), 1);
    EXPECT_EQ(b.discoveries, 0);
    // A skipped cycle records no start time, so it does not use up the interval and the next check
    // still finds a cycle due.
    EXPECT_FALSE(b.coordinator().lastRun());
    EXPECT_FALSE(b.store->gateHeld());
    EXPECT_FALSE(b.store->autoBusy());
}

TEST(Coordinator, AStopWhileACycleWaitsForTheGateGivesTheGateBackUnused) {
    Bench b(AutoDownloadMode::sameNetwork);
    // The test takes the gate itself, so that the cycle started below has to queue for it.
    QCoro::Task<> taking = b.store->acquireGate();
    spin();
    ASSERT_TRUE(b.store->gateHeld());
    NetLog log;
    QCoro::Task<QList<DownloadRunSummary>> cycle = b.coordinator().runOnce();
    spin();
    // The stop comes before the release on purpose. The cycle then gets the gate only after it was
    // cancelled, and has to check again after the wait, hand the gate back and log the skip.
    b.coordinator().stop();
    b.store->releaseGate();
    EXPECT_TRUE(drive(b.lib.clock, cycle).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("modoA: ciclo pulado depois da trava (download manual, "
                                       "outro ciclo ou cancelado)")),
              1);
    EXPECT_EQ(b.discoveries, 0);
    EXPECT_FALSE(b.store->gateHeld());

    // Nothing is left in flight: the next start runs a cycle.
    b.coordinator().start();
    // A cycle still marked as running would make this kickoff skip itself, and the discovery count
    // would stay at 0.
    ASSERT_TRUE(runUntil(b.lib.clock, [&] { return b.discoveries == 1; }));
    b.settle();
}

TEST(Coordinator, AStopDuringACycleAsksItToEndAndItsReleaseClearsTheRequest) {
    // Hopping mode with a dash network in range gives the cycle something to hop to, so the scan
    // count of 0 further down shows that the stop prevented it.
    Bench b(AutoDownloadMode::accessPointHopping, 60, true, std::nullopt,
            {WiFiNetwork(QStringLiteral("AiM-MYC6-1001-Azul"), -50, false)});
    b.hold = std::make_shared<Latch>();
    QCoro::Task<QList<DownloadRunSummary>> cycle = b.coordinator().runOnce();
    spin();
    ASSERT_TRUE(b.store->autoBusy());
    ASSERT_TRUE(b.store->gateHeld());

    b.coordinator().stop();
    // With a cycle holding the dashes, `stop()` does not tear it down; it leaves a request in the
    // store, and the cycle ends itself once discovery returns.
    EXPECT_TRUE(b.store->cancelRequested());
    b.hold->set();
    EXPECT_TRUE(drive(b.lib.clock, cycle).isEmpty());
    EXPECT_EQ(b.wifi->scanCount(), 0);  // the hop was not started
    EXPECT_FALSE(b.store->autoBusy());
    // The request belongs to the cycle that was running and must not outlive it.
    EXPECT_FALSE(b.store->cancelRequested());
    EXPECT_FALSE(b.store->gateHeld());
}

TEST(Coordinator, ANetworkChangeDuringACycleIsHandledRightAfterItsRelease) {
    Bench b(AutoDownloadMode::sameNetwork);
    b.hold = std::make_shared<Latch>();
    QCoro::Task<QList<DownloadRunSummary>> cycle = b.coordinator().runOnce();
    spin();
    QCoro::Task<> change = b.store->networkChanged();
    spin();
    // While the cycle holds the dashes the change is only noted. The discovery count stays at 1
    // until the cycle lets go.
    EXPECT_TRUE(b.store->networkPending);
    EXPECT_EQ(b.discoveries, 1);
    b.hold->set();
    drive(b.lib.clock, cycle);
    EXPECT_FALSE(b.store->networkPending);
    EXPECT_EQ(b.discoveries, 2);  // the change rediscovered once the cycle let go
    EXPECT_FALSE(b.store->gateHeld());
}

TEST(Coordinator, TheScanOffersTheOtherDashNetworksStrongestFirst) {
    const QList<WiFiNetwork> air{
        WiFiNetwork(QStringLiteral("Paddock"), -30, true),
        WiFiNetwork(QStringLiteral("AiM-MYC6-1-A"), -70, true),
        WiFiNetwork(QStringLiteral("AiM-MYC6-2-B"), -50, false),
        WiFiNetwork(QStringLiteral("AiM-MYC6-3-C"), -40, std::nullopt),
        WiFiNetwork(QStringLiteral("AiM-MYC6-2-B"), -80, false),
    };
    // Passed as the scanner because the bench's own mock is always on "Casa", and here the
    // computer has to be on one of the dash networks.
    auto wifi = std::make_shared<MockWiFiScanner>(air, QStringLiteral("AiM-MYC6-3-C"));
    Bench b(AutoDownloadMode::accessPointHopping, 60, true, std::nullopt, {}, wifi);
    NetLog log;
    const Clock::TimePoint t = b.lib.clock.now();
    drive(b.lib.clock, b.coordinator().scanIfDue(t));
    // Paddock is no dash network, and 3-C is left out because the computer is already on it. 2-B
    // was seen twice and is kept once with its stronger signal, so the order is -50 (`air[2]`),
    // then -70 (`air[1]`).
    EXPECT_EQ(b.store->nearbyNetworks(), (QList<WiFiNetwork>{air[2], air[1]}));
    EXPECT_EQ(log.count(QStringLiteral("modoA: redes AiM [AiM-MYC6-2-B aberta, AiM-MYC6-1-A 🔒]")),
              1);
    // This line lists what the scan returned before any filtering: scan order, the current network
    // and the duplicate included.
    EXPECT_EQ(log.count(QStringLiteral("modoA: SSIDs vistos [Paddock, AiM-MYC6-1-A, "
                                       "AiM-MYC6-2-B, AiM-MYC6-3-C, AiM-MYC6-2-B]")),
              1);

    // Scans are at least 20 s apart, counted from the time passed in: 19 s after the first is
    // refused, 20 s is accepted.
    drive(b.lib.clock, b.coordinator().scanIfDue(t + 19s));
    EXPECT_EQ(wifi->scanCount(), 1);
    drive(b.lib.clock, b.coordinator().scanIfDue(t + 20s));
    EXPECT_EQ(wifi->scanCount(), 2);
}

TEST(Coordinator, AFailedScanPublishesNoNearbyNetworks) {
    auto inner = std::make_shared<MockWiFiScanner>(QList<WiFiNetwork>{}, QStringLiteral("Casa"));
    auto failing = std::make_shared<AirScanner>(inner);
    failing->scanFails = WiFiError::noInterface();
    Bench b(AutoDownloadMode::accessPointHopping, 60, true, std::nullopt, {}, failing);
    // Filled beforehand, so that the empty list below can only come from the failed scan clearing
    // it.
    b.store->setNearbyNetworks({WiFiNetwork(QStringLiteral("AiM-MYC6-1-A"), -50, false)});
    NetLog log;
    drive(b.lib.clock, b.coordinator().scanIfDue(b.lib.clock.now()));
    EXPECT_TRUE(b.store->nearbyNetworks().isEmpty());
    // The space after the code keeps the match to code 3 alone; a code such as 31 would not count.
    EXPECT_EQ(log.count(QStringLiteral("modoA: scan erro WiFiError/3 ")), 1);
}

// No Wi-Fi interface, automatic download off: the periodic scan fails once, says so once as a
// warning, and waits for the network path to change before it tries again; a change of its state
// (scans working again, another failure) is said once more.
TEST(Coordinator, ARepeatedScanFailureIsLoggedOnceAndNoInterfacePausesTheScans) {
    auto inner = std::make_shared<MockWiFiScanner>(
        QList<WiFiNetwork>{WiFiNetwork(QStringLiteral("AiM-MYC6-1-A"), -50, false)},
        QStringLiteral("Casa"));
    auto failing = std::make_shared<AirScanner>(inner);
    failing->scanFails = WiFiError::noInterface();
    Bench b(AutoDownloadMode::accessPointHopping, 60, true, std::nullopt, {}, failing);
    NetLog log;
    Clock::TimePoint t = b.lib.clock.now();
    // The 33 s steps are longer than the 20 s between scans, so without the pause all five calls
    // would scan. Only the first does, and `t` ends 165 s after the start.
    for (int i = 0; i < 5; ++i, t += 33s) drive(b.lib.clock, b.coordinator().scanIfDue(t));
    EXPECT_EQ(failing->scans, 1);
    EXPECT_EQ(log.levels(QStringLiteral("modoA: scan erro")), QList<QtMsgType>({QtWarningMsg}));

    // An interface came: the scan runs again; the same failure is not said again.
    b.coordinator().networkPathChanged();
    drive(b.lib.clock, b.coordinator().scanIfDue(t));
    EXPECT_EQ(failing->scans, 2);
    EXPECT_EQ(log.count(QStringLiteral("modoA: scan erro")), 1);

    // Another failure is said; a failure that is not the missing interface does not pause.
    failing->scanFails = WiFiError::associationFailed(WiFiError::ipcFailureCode, "sem resposta");
    // The retry above met the missing interface again and paused the scans once more, so the path
    // has to change again before the new error can be seen.
    b.coordinator().networkPathChanged();
    drive(b.lib.clock, b.coordinator().scanIfDue(t += 33s));
    // No path change comes before this second call, yet it scans: 1 + 1 + 2 = 4 scans. Its error
    // repeats the previous one and adds no log line.
    drive(b.lib.clock, b.coordinator().scanIfDue(t += 33s));
    EXPECT_EQ(failing->scans, 4);
    EXPECT_EQ(log.count(QStringLiteral("modoA: scan erro")), 2);

    // Working again: said once; the next failure is said anew.
    failing->scanFails.reset();
    drive(b.lib.clock, b.coordinator().scanIfDue(t += 33s));
    EXPECT_EQ(log.count(QStringLiteral("modoA: scan voltou a funcionar")), 1);
    EXPECT_EQ(b.store->nearbyNetworks().size(), 1);
    failing->scanFails = WiFiError::noInterface();
    drive(b.lib.clock, b.coordinator().scanIfDue(t += 33s));
    // Three lines for five failed scans: the first missing interface, the failure with another
    // code, and the missing interface after scans had worked again.
    EXPECT_EQ(log.count(QStringLiteral("modoA: scan erro")), 3);
}

TEST(Coordinator, TheScanWaitsWhileItMayNotRunAndThenRunsAtOnce) {
    enum class Block { sameNetwork, noScanner, autoBusy, downloading, location };
    for (const Block block : {Block::sameNetwork, Block::noScanner, Block::autoBusy,
                              Block::downloading, Block::location}) {
        SCOPED_TRACE(int(block));
        const QList<WiFiNetwork> air{WiFiNetwork(QStringLiteral("AiM-MYC6-1-A"), -50, false)};
        auto wifi = std::make_shared<MockWiFiScanner>(air, QStringLiteral("Casa"));
        // Without a scanner, both the flag must be false and the pointer null, since a scanner
        // passed in is used whatever the flag says.
        Bench b(
            block == Block::sameNetwork ? AutoDownloadMode::sameNetwork
                                        : AutoDownloadMode::accessPointHopping,
            60, block != Block::noScanner,
            block == Block::location ? std::optional(LocationAuthorization::denied) : std::nullopt,
            {}, block == Block::noScanner ? nullptr : wifi);
        if (block == Block::autoBusy) b.store->setAutoBusy(true);
        if (block == Block::downloading) b.store->setIsDownloading(true);
        const Clock::TimePoint t = b.lib.clock.now();
        drive(b.lib.clock, b.coordinator().scanIfDue(t));
        EXPECT_EQ(wifi->scanCount(), 0);
        EXPECT_TRUE(b.store->nearbyNetworks().isEmpty());

        // Once allowed, the scan runs at the same moment: the refused one set no scan time.
        if (block == Block::autoBusy) b.store->setAutoBusy(false);
        if (block == Block::downloading) b.store->setIsDownloading(false);
        if (block == Block::location) b.location->setStatus(LocationAuthorization::authorized);
        // The mode and the scanner are fixed when the bench is built, so these two cases cannot be
        // unblocked and end here.
        if (block == Block::sameNetwork || block == Block::noScanner) continue;
        drive(b.lib.clock, b.coordinator().scanIfDue(t));
        EXPECT_EQ(wifi->scanCount(), 1);
        EXPECT_EQ(b.store->nearbyNetworks(), air);
    }
}

TEST(Coordinator, GrantingLocationWhileRunningStartsACycleAtOnce) {
    Bench b(AutoDownloadMode::accessPointHopping, 60, true, LocationAuthorization::denied);
    NetLog log;
    // Stopped: a grant starts nothing.
    b.location->setStatus(LocationAuthorization::authorized);
    spin();
    EXPECT_EQ(b.discoveries, 0);
    b.location->setStatus(LocationAuthorization::denied);

    b.coordinator().start();
    ASSERT_TRUE(runUntil(b.lib.clock, [&] { return b.discoveries == 1; }));
    b.settle();
    // Without the grant the cycle still searches for dashes, but it stops before scanning and
    // leaves the missing permission as the visible state.
    EXPECT_EQ(b.store->autoActivity(), AutoDownloadActivity::needsLocationPermission);
    EXPECT_EQ(b.wifi->scanCount(), 0);

    b.location->setStatus(LocationAuthorization::authorized);
    ASSERT_TRUE(runUntil(b.lib.clock, [&] { return b.discoveries == 2; }));
    b.settle();
    EXPECT_EQ(b.wifi->scanCount(), 1);
    EXPECT_EQ(b.store->autoActivity(), AutoDownloadActivity::idle);
    // Both grants are logged, the one made while stopped included; only the one made while running
    // led to a cycle.
    EXPECT_EQ(log.count(QStringLiteral("modoA: Localização mudou para authorized")), 2);
}

TEST(Coordinator, TheStoreGoingAwayEndsEverythingQuietly) {
    Bench b(AutoDownloadMode::accessPointHopping);
    b.hold = std::make_shared<Latch>();
    b.coordinator().start();
    ASSERT_TRUE(runUntil(b.lib.clock, [&] { return b.discoveries == 1; }));
    // The store is destroyed while its cycle is suspended in discovery. Opening the latch
    // afterwards resumes `discover()`, which touches only the bench and its own reference to the
    // latch.
    b.store.reset();
    b.hold->set();
    spin(10);
    EXPECT_EQ(b.discoveries, 1);
    // Nothing may be left waiting on the fake clock, such as a sleep of the coordinator that would
    // wake after its store is gone.
    EXPECT_EQ(b.lib.clock.pending(), 0u);
}

TEST(HopRules, AnIdentityMustMatchTheNetworkNameBySerialElseByName) {
    struct Case {
        const char* ssid;
        // 0 means the dash gave no serial, and the comparison falls back to the name.
        quint32 serial;
        const char* name;
        bool accepted;
    };
    // Serials compare as numbers, so "0013124" equals 13124, and a shorter "24" matches as its
    // last digits. Once both sides have a serial the name no longer counts: 99 is refused although
    // "Azul" fits. Otherwise names are compared without regard to case. A dash that gives neither
    // serial nor name is accepted, but one with serial 5 and no name is refused on
    // "AiM-MYC6-Pista-Azul", which has a name to meet.
    const Case cases[] = {
        {"AiM-MYC6-0013124-Azul", 13124, "Outro", true},  // the serial decides
        {"AiM-MYC6-0013124-Azul", 99, "Azul", false},
        {"AiM-MYC6-24", 13124, "", true},  // the last digits
        {"AiM-MYC6-0013124-Azul", 0, "", true},
        {"AiM-MYC6-0013124-Azul", 0, "azul", true},
        {"AiM-MYC6-0013124-Azul", 0, "Outro", false},
        {"AiM-MYC6-0013124-Azul", 0, "10.0.0.1", true},  // an address is no name
        {"AiM-MYC6-0013124", 0, "Azul", false},
        {"AiM-MYC6-Pista", 5, "Azul", true},  // no serial and no name in the network name
        {"AiM-MYC6-Pista-Azul", 5, "AZUL", true},
        {"AiM-MYC6-Pista-Azul", 5, "Outro", false},
        {"AiM-MYC6-Pista-Azul", 0, "", true},
        {"AiM-MYC6-Pista-Azul", 5, "", false},
    };
    for (const Case& c : cases) {
        DeviceInfo info;
        info.serial = c.serial;
        info.name = QString::fromUtf8(c.name);
        EXPECT_EQ(AutoDownloader::identityMatches(info, QString::fromUtf8(c.ssid)), c.accepted)
            << c.ssid << " " << c.serial << " " << c.name;
    }
}

TEST(HopRules, NetworksOfOneDashShareAKeyAndFailuresAreDescribedWithTheirCode) {
    EXPECT_EQ(AutoDownloader::networkKey(QStringLiteral("AiM-MYC6-0013124-Azul")),
              QStringLiteral("13124"));
    // Another prefix, no leading zeros and no dash name, yet the same key as above: only the
    // serial counts when the network name has one. Without a serial the whole network name is the
    // key.
    EXPECT_EQ(AutoDownloader::networkKey(QStringLiteral("AiM-M6-13124")), QStringLiteral("13124"));
    EXPECT_EQ(AutoDownloader::networkKey(QStringLiteral("AiM-MYC6-Pista")),
              QStringLiteral("AiM-MYC6-Pista"));
    EXPECT_EQ(AutoDownloader::networkKey(QStringLiteral("Casa")), QStringLiteral("Casa"));

    // `describe` takes an exception pointer, so errors of unrelated types go through one function.
    // The text starts with the type and the code, then the message, then a detail in brackets.
    const auto wrong = std::make_exception_ptr(
        WiFiError::associationFailed(WiFiError::wrongPasswordCode, QStringLiteral("recusada")));
    EXPECT_EQ(AutoDownloader::describe(wrong),
              QStringLiteral("WiFiError/-3925 Falha ao entrar na rede Wi-Fi: recusada "
                             "[associationFailed(recusada)]"));
    const auto dash = std::make_exception_ptr(DashError::timeout());
    EXPECT_TRUE(AutoDownloader::describe(dash).startsWith(
        QStringLiteral("DashError/7 Tempo esgotado esperando o dash. [DashError]")));
}

TEST(Coordinator, TheSearchLoopRunsACycleOncePerIntervalWhileOnAndScansWhileOff) {
    Bench b(AutoDownloadMode::accessPointHopping, 60);
    int cycles = 0;
    // Counts only the changes to busy, so a cycle adds one when it begins and nothing when it
    // ends.
    QObject::connect(b.store.get(), &DownloadsStore::autoBusyChanged, [&] {
        if (b.store->autoBusy()) ++cycles;
    });
    // Off: a scan on the first step and then every 20 s.
    b.store->startSearching();
    b.lib.clock.advanceSeconds(61);
    // One scan on the first step and three more, 20 s apart, fit into 61 s.
    EXPECT_EQ(b.wifi->scanCount(), 4);
    EXPECT_EQ(cycles, 0);

    // On: a cycle at once, then on the first step a full interval later, and so on.
    b.store->setAutoDownload(true);
    spin();
    EXPECT_EQ(cycles, 1);
    b.lib.clock.advanceSeconds(59);
    EXPECT_EQ(cycles, 1);
    // 59 + 5 = 64 s since the first cycle. The interval is over at 60 s, but the loop notices on
    // its next step, so a few seconds are left for that step to come.
    b.lib.clock.advanceSeconds(5);
    EXPECT_EQ(cycles, 2);
    b.lib.clock.advanceSeconds(60);
    EXPECT_EQ(cycles, 3);
    // Ends the loop and the automatic mode while `cycles`, which the signal handler writes to, is
    // still in scope.
    b.store->stopSearching();
    b.store->setAutoDownload(false);
    spin();
}

TEST(Coordinator, WallClockStepsDoNotMakeACycleDueOrHoldItBack) {
    Bench b(AutoDownloadMode::sameNetwork, 60);
    b.coordinator().start();
    ASSERT_TRUE(runUntil(b.lib.clock, [&] { return b.discoveries == 1; }));
    b.settle();
    // Moves the wall time only; `now()`, from which the interval is measured, stays where it was.
    // A day's jump forward therefore makes nothing due.
    b.lib.clock.stepWall(std::chrono::hours(24));
    drive(b.lib.clock, b.coordinator().runIfDue(b.lib.clock.now()));
    EXPECT_EQ(b.discoveries, 1);
    // The wall time now stands a day behind where it began. The 60 s that really pass on the clock
    // still make the next cycle due.
    b.lib.clock.stepWall(-std::chrono::hours(48));
    b.lib.clock.advanceSeconds(60);
    drive(b.lib.clock, b.coordinator().runIfDue(b.lib.clock.now()));
    EXPECT_EQ(b.discoveries, 2);
}
