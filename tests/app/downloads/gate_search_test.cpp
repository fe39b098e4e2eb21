// The dash access gate, the connection state of the cards, the automatic-download switch, the
// index saves, the search loop with its miss counting, network changes and the local-network
// check.
#include "../library/MemoryBank.h"
#include "Harness.h"
#include "platform/LocationAuthorizing.h"
#include "platform/NetworkPathMonitoring.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Logs its name only once it owns the gate, so the log records the order of ownership, not of the
// calls. It then keeps the gate until its latch is set. The name is taken by value so that the
// coroutine keeps its own copy across suspensions; the store, log and latch are references and
// must outlive the task.
QCoro::Task<> holder(DownloadsStore& store, QString name, QStringList& log, Latch& go) {
    co_await store.acquireGate();
    log << name;
    Latch::Awaiter going = go.wait();
    co_await going;
    store.releaseGate();
}

// Keeps the callback given to start() so that a test can announce a network change by calling
// changed(). The function is empty until monitoring starts, and calling an empty std::function
// throws, so startNetworkMonitoring() has to come first.
class ScriptedPath : public NetworkPathMonitoring {
public:
    std::function<void()> changed;
    void start(std::function<void()> onChange) override { changed = std::move(onChange); }
    void stop() override {}
};

}  // namespace

TEST(DashGate, WaitersTakeTheGateInArrivalOrderAndAHandOverCannotBeOvertaken) {
    Library lib;
    auto store = lib.open();
    QStringList log;
    Latch a, b, c;
    // Each task runs at once up to its first suspension: A gets the free gate and parks on its
    // latch, B and C park in the gate's queue. The order of these three calls is therefore the
    // arrival order under test.
    auto ta = holder(*store, "A", log, a);
    auto tb = holder(*store, "B", log, b);
    auto tc = holder(*store, "C", log, c);
    EXPECT_EQ(log, QStringList{"A"});
    a.set();
    QCoreApplication::sendPostedEvents();  // A resumes and releases; B's resumption is queued
    spin(1);
    // Whoever runs between a release and the waiter's resumption finds the gate held.
    EXPECT_TRUE(store->gateHeld());
    EXPECT_FALSE(store->tryTakeGate());
    spin();
    // B now owns the gate and waits on its own latch, so C must still be missing from the log.
    EXPECT_EQ(log, QStringList({"A", "B"}));
    b.set();
    spin();
    c.set();
    spin();
    EXPECT_EQ(log, QStringList({"A", "B", "C"}));
    // The last release finds no waiter to hand over to, so only now does the gate become free.
    EXPECT_FALSE(store->gateHeld());
}

// The status is read from the card passed in, while the refreshing flag, the done marks and the
// connecting device come from the store. That is why changing the local card is enough here. The
// steps fix the precedence: refreshing hides done, but not downloading or needsRestart, and being
// the connecting device overrides even needsRestart.
TEST(ConnectionState, ACardShowsConnectingWhileAnyListingRunsAndDoneOtherwise) {
    Library lib;
    auto store = lib.open();
    DeviceEntry card{dashInfo(5), ConnectionStatus::connected, std::nullopt};
    store->setDevices({card});
    store->setDoneDeviceIDs({"5"});
    EXPECT_EQ(store->state(card), DeviceState::done);
    store->setIsRefreshing(true);
    EXPECT_EQ(store->state(card), DeviceState::connecting);
    card.status = ConnectionStatus::downloading;
    EXPECT_EQ(store->state(card), DeviceState::downloading);
    card.status = ConnectionStatus::needsRestart;
    EXPECT_EQ(store->state(card), DeviceState::offline);
    store->setConnectingDeviceID(QString("5"));
    EXPECT_EQ(store->state(card), DeviceState::connecting);
}

// The ids 123 and 1234 share a prefix and both dashes hold an identical session, so the row ids
// differ only before the "#". Matching rows by a bare "123" prefix would also remove those of
// 1234.
TEST(ConnectionState, GoingOfflineTakesRowsSelectionAndMarksOfExactlyThoseDevices) {
    Library lib;
    auto a = std::make_shared<FakeClient>(
        dashInfo(123, "A"), QList<DashSession>{dashSession("a.xrz", "01/01/2024", "10:00:00", 4)});
    auto b = std::make_shared<FakeClient>(
        dashInfo(1234, "B"), QList<DashSession>{dashSession("a.xrz", "01/01/2024", "10:00:00", 4)});
    auto store = lib.open({a, b});
    drive(lib.clock, store->refresh());
    const QString ra = "123#" + a->sessions[0].id(), rb = "1234#" + b->sessions[0].id();
    store->setSelectedSessionIDs({ra, rb});
    store->setDoneDeviceIDs({"123", "1234"});
    store->goOffline(QString("123"), QString("sumiu"));
    EXPECT_EQ(store->selectedSessionIDs(), QStringList{rb});
    EXPECT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->doneDeviceIDs(), QSet<QString>{"1234"});
    EXPECT_EQ(store->devices()[0].message, std::optional<QString>("sumiu"));
    // An unknown id must leave the rows alone, whereas no id at all means every device. That last
    // call also carries no message, which clears the earlier "sumiu".
    store->goOffline(QString("999"), std::nullopt);
    EXPECT_EQ(store->sessions().size(), 1);
    store->goOffline(std::nullopt, std::nullopt);
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_TRUE(store->selectedSessionIDs().isEmpty());
    EXPECT_FALSE(store->devices()[0].message.has_value());
}

TEST(ConnectionState, SwitchingAutomaticDownloadDrivesTheCoordinator) {
    Library lib;
    auto store = lib.open();
    store->setAutoDownload(true);  // without a coordinator: only the flag
    EXPECT_TRUE(store->autoDownloadEnabled());
    auto owned = std::make_unique<FakeCoordinator>();
    // The store takes ownership below; this raw pointer stays usable for reading the counters as
    // long as the store keeps the coordinator.
    FakeCoordinator* c = owned.get();
    store->setAutoDownloadCoordinator(std::move(owned));
    // The flag is already on from before the coordinator existed, yet the coordinator must end up
    // started, exactly once.
    store->setAutoDownload(true);
    EXPECT_EQ(c->starts, 1);
    // Switching off has to reset the activity too, or the request for location permission would
    // stay on show with nothing running.
    store->setAutoActivity(AutoDownloadActivity::needsLocationPermission);
    store->setAutoDownload(false);
    EXPECT_EQ(c->stops, 1);
    EXPECT_EQ(store->autoActivity(), AutoDownloadActivity::idle);
}

TEST(ConnectionState, ASuccessfulSaveCountsTheRevisionAndAFailedOneMarksTheIndexDirty) {
    Library lib;
    auto bank = std::make_shared<MemoryBank>(lib.root + "/banco");
    auto store = lib.open({}, bank);
    const qint64 r = store->indexRevision();
    store->saveIndex();
    store->saveIndex();
    EXPECT_EQ(store->indexRevision(), r + 2);
    DownloadIndex changed;
    // Only writes to the devices collection fail. Listing dash 5 gives the index a new device to
    // record, so the save that follows fails: the index turns dirty and the revision stays at r +
    // 2.
    bank->failWrite.insert(Collection::devices);
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    store->addClient(client);
    drive(lib.clock, store->refreshSlot(store->clientSlots().first(), false, false));
    EXPECT_TRUE(store->indexDirty());
    EXPECT_EQ(store->indexRevision(), r + 2);
    bank->failWrite.clear();
    store->reloadFromBank();  // a remote change: the owed save goes first
    EXPECT_FALSE(store->indexDirty());
    // Until the owed save succeeds, device 5 exists only in memory. Reading the bank before
    // writing would replace the index with one that lacks it.
    EXPECT_TRUE(store->index().devices.contains("5"));
}

TEST(SearchLoop, StartsOnceWaitsByConnectionStateAndLetsTheCoordinatorGoFirst) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto store = lib.open({client});
    auto owned = std::make_unique<FakeCoordinator>();
    FakeCoordinator* c = owned.get();
    store->setAutoDownloadCoordinator(std::move(owned));
    store->startSearching();
    // The second call must not start a second loop, which would double both counts checked below.
    store->startSearching();
    spin();
    EXPECT_EQ(c->scanChecks, 1);
    EXPECT_EQ(client->infoCalls, 1);
    lib.clock.advanceSeconds(14.9);
    spin();
    EXPECT_EQ(client->infoCalls, 1);  // connected: 15 s
    lib.clock.advanceSeconds(0.1);
    spin();
    EXPECT_EQ(client->infoCalls, 2);
    store->setAutoDownload(true);
    lib.clock.advanceSeconds(15);
    spin();
    EXPECT_EQ(c->runChecks, 1);
    store->stopSearching();
    lib.clock.advanceSeconds(60);
    spin();
    // Three listings in all: at the start, after 15 s and after 30 s. The 60 s after stopping
    // would have had room for four more.
    EXPECT_EQ(client->infoCalls, 3);
    EXPECT_FALSE(store->isSearching());
}

// The misses must be consecutive. The ticks go: success, miss (count 1), success (count removed),
// miss (count 1, still connected), miss (offline). Without the reset in the third tick, the fourth
// would already take the card offline.
TEST(SearchLoop, AConnectedDeviceMissedInTwoTicksGoesOfflineAndASeenOneStartsAgain) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto store = lib.open({client});
    drive(lib.clock, store->searchTick());
    client->listError = DashError::timeout();
    drive(lib.clock, store->searchTick());
    EXPECT_EQ(store->misses().value("5"), 1);
    client->listError.reset();
    drive(lib.clock, store->searchTick());
    EXPECT_FALSE(store->misses().contains("5"));
    client->listError = DashError::timeout();
    drive(lib.clock, store->searchTick());
    EXPECT_EQ(store->devices().first().status, ConnectionStatus::connected);
    drive(lib.clock, store->searchTick());
    EXPECT_EQ(store->devices().first().status, ConnectionStatus::offline);
    EXPECT_FALSE(store->listingError().has_value());  // ticks are silent
}

// Each of the three reasons is set alone, so each must stop a tick by itself. A skipped tick does
// not count as a search either, hence hasSearched() stays false.
TEST(SearchLoop, ATickChangesNothingWhileTheDashesAreBusy) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto store = lib.open({client});
    store->setAutoBusy(true);
    drive(lib.clock, store->searchTick());
    store->setAutoBusy(false);
    store->setIsDownloading(true);
    drive(lib.clock, store->searchTick());
    store->setIsDownloading(false);
    // The gate is released only after the tick has finished, so a tick that waited for the gate
    // instead of giving up could never complete here.
    ASSERT_TRUE(store->tryTakeGate());
    drive(lib.clock, store->searchTick());
    store->releaseGate();
    EXPECT_EQ(client->infoCalls, 0);
    EXPECT_FALSE(store->hasSearched());
}

TEST(SearchLoop, AQuietTickNeverOpensAPinPrompt) {
    Library lib;
    auto store = lib.open();
    auto ask = store->requestAlfanoPin("ALFANO-1", false);
    spin();
    // The task is finished without anyone answering, and its result is no PIN; a prompt would have
    // left it pending.
    EXPECT_TRUE(ask.isReady());
    EXPECT_EQ(drive(lib.clock, ask), std::nullopt);
    EXPECT_FALSE(store->alfanoPinRequest().has_value());
}

TEST(NetworkWatch, AChangeDuringARunIsHandledOnceAfterIt) {
    Library lib;
    auto client = std::make_shared<FakeClient>(
        dashInfo(5), QList<DashSession>{dashSession("a.xrz", "01/01/2024", "10:00:00", 4)});
    auto latch = std::make_shared<Latch>();
    // The latch keeps the download of a.xrz unfinished, which holds the run open while the network
    // changes arrive. It must be in place before downloadNew() starts.
    client->hold.insert("a.xrz", latch);
    auto path = std::make_shared<ScriptedPath>();
    auto store = lib.open({client});
    store->pathMonitor = path;
    store->startNetworkMonitoring();
    drive(lib.clock, store->refresh());
    auto run = store->downloadNew();
    spin();
    path->changed();
    // Two changes during one run only leave a pending flag set, so they cost a single listing
    // afterwards: before + 1, not before + 2.
    path->changed();
    spin();
    EXPECT_TRUE(store->networkPending);
    const int before = client->infoCalls;
    latch->set();
    drive(lib.clock, run);
    EXPECT_FALSE(store->networkPending);
    EXPECT_EQ(client->infoCalls, before + 1);
}

TEST(NetworkWatch, AChangeAfterWhichNothingListsTakesEveryCardOffline) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto store = lib.open({client});
    drive(lib.clock, store->refresh());
    // The card was connected by the refresh above. Unlike a search tick, which allows one miss, a
    // single failed listing after a network change is enough to take it offline.
    client->infoError = DashError::connectionFailed("sem rede");
    drive(lib.clock, store->networkChanged());
    EXPECT_EQ(store->devices().first().status, ConnectionStatus::offline);
}

TEST(LocalNetworkCheck, ACheckThatFindsTheGateHeldRunsAgainWhenItFrees) {
    Library lib;
    auto store = lib.open();
    int probes = 0;
    // A coroutine lambda reads its captures from the closure object, not from its own frame, so
    // the closure must stay alive while the probe runs; here the store holds it.
    store->localNetworkProbe = [&probes]() -> QCoro::Task<LocalNetworkState> {
        ++probes;
        co_return LocalNetworkState::denied;
    };
    ASSERT_TRUE(store->tryTakeGate());
    drive(lib.clock, store->checkLocalNetwork());
    // A check that cannot get the gate returns without probing and leaves the state at checking,
    // rather than reporting a result it does not have.
    EXPECT_EQ(store->localNetwork(), LocalNetworkState::checking);
    EXPECT_EQ(probes, 0);
    store->releaseGate();
    // Waiting for the probe alone is not enough: the check must also have let go of the gate
    // before its result is read. The extra spin gives a wrongly repeated check the chance to show
    // up in the count.
    runUntil(lib.clock, [&] { return probes > 0 && !store->gateHeld(); });
    spin();
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(store->localNetwork(), LocalNetworkState::denied);
}

// The probe answers denied, but dash 5 can be listed, which proves that the local network is
// reachable. The final state must follow the listing, so the probe's answer may not overwrite it.
TEST(LocalNetworkCheck, AListingThatSucceedsMeanwhileWinsOverTheProbe) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto store = lib.open({client});
    store->localNetworkProbe = [&]() -> QCoro::Task<LocalNetworkState> {
        store->networkPending = true;  // a path change arrives while probing
        co_return LocalNetworkState::denied;
    };
    drive(lib.clock, store->checkLocalNetwork());
    EXPECT_EQ(store->localNetwork(), LocalNetworkState::ok);
}

TEST(Location, AllowLocationAsksOrOpensSettings) {
    Library lib;
    auto store = lib.open();
    auto owned = std::make_unique<FakeCoordinator>();
    auto location = std::make_shared<MockLocationAuthorizer>(LocationAuthorization::notDetermined);
    owned->locationAuth = location;
    // The store reaches the authorizer through the coordinator, so this must precede
    // allowLocation(). The test keeps a shared pointer to change the status: notDetermined leads
    // to a request, denied to opening the settings.
    store->setAutoDownloadCoordinator(std::move(owned));
    store->allowLocation();
    EXPECT_EQ(location->requests(), 1);
    location->setStatus(LocationAuthorization::denied);
    store->allowLocation();
    EXPECT_EQ(location->settingsOpened(), 1);
}
