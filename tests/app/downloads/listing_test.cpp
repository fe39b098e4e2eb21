// Listing one client slot: the identity reconciled with the dash network's name and the cards,
// the quiet and silent modes, failures, the listing deadline, rediscovery, and the index written
// only when a listing brings a real change.
#include "../library/MemoryBank.h"
#include "Harness.h"
#include "library/LibraryRows.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Serial 0 stands for a logger that gave no serial, which lets a listing take one from the
// network's promise or from a card with the same name. The default name looks like an address, so
// a test can tell when a real name has replaced it.
DeviceInfo unnamed(QString name = QStringLiteral("10.0.0.1")) {
    DeviceInfo d = dashInfo(0, std::move(name));
    return d;
}

}  // namespace

// The client itself offers only serial 0 and an address-like name, so both parts of the card must
// come from the expectation. The promised serial is text, "1234", and ends up as the number 1234.
TEST(Listing, AnUnnamedDashTakesTheIdentityItsNetworkPromises) {
    Library lib;
    auto client = std::make_shared<FakeClient>(unnamed(), QList<DashSession>{});
    auto store = lib.open();
    const DownloadRunSummary s =
        drive(lib.clock, store->listLocked(client, DownloadsStore::Expected{"MYC6-A", "1234"}));
    EXPECT_TRUE(s.unreachable.isEmpty());
    // This has to stop the test when it fails, because first() may not be called on an empty list.
    ASSERT_EQ(store->devices().size(), 1);
    EXPECT_EQ(store->devices().first().info.name, "MYC6-A");
    EXPECT_EQ(store->devices().first().info.serial, 1234u);
}

// The promised serial may be shorter than the real one. "1234" is the tail of 7001234 and passes,
// "4321" does not match, and "01234567890" is refused although it also contains 1234, being longer
// than the serial and ending differently.
TEST(Listing, ASerialThatDoesNotMatchTheNetworkIsRefusedInEveryMode) {
    // The same value goes into both flags, so the passes cover a fully visible listing and a fully
    // silent one. Each pass opens its own library, so no card or error carries over.
    for (const bool quiet : {false, true}) {
        Library lib;
        auto client = std::make_shared<FakeClient>(dashInfo(7001234), QList<DashSession>{});
        auto store = lib.open({client});
        DownloadsStore::Slot slot = store->clientSlots().first();
        // With no name in the expectation, the serial alone decides.
        slot->expected = DownloadsStore::Expected{std::nullopt, QString("4321")};
        EXPECT_FALSE(drive(lib.clock, store->refreshSlot(slot, quiet, quiet)));
        EXPECT_EQ(store->listingError(),
                  std::optional<QString>("O serial do dash não confere com o da rede."));
        // The refusal comes before anything is kept: no card appears and the slot gains no
        // identity, while the error is recorded even in the silent pass.
        EXPECT_TRUE(store->devices().isEmpty());
        EXPECT_FALSE(slot->info.has_value());

        // The same slot is used again, which shows that a refusal does not stick: once the
        // expectation fits, the listing succeeds.
        slot->expected = DownloadsStore::Expected{std::nullopt, QString("1234")};
        EXPECT_TRUE(drive(lib.clock, store->refreshSlot(slot, quiet, quiet)));
        slot->expected = DownloadsStore::Expected{std::nullopt, QString("01234567890")};
        EXPECT_FALSE(drive(lib.clock, store->refreshSlot(slot, quiet, quiet)));
    }
}

// With an empty name, serial 0 and no expectation on the slot, nothing is left to build an
// identity from. The listing returns false, but this is not reported as an error.
TEST(Listing, ALoggerThatCannotBeNamedIsLeftWithoutErrorOrCard) {
    Library lib;
    auto client = std::make_shared<FakeClient>(unnamed(""), QList<DashSession>{});
    auto store = lib.open({client});
    EXPECT_FALSE(drive(lib.clock, store->refreshSlot(store->clientSlots().first(), false, false)));
    EXPECT_FALSE(store->listingError().has_value());
    EXPECT_TRUE(store->devices().isEmpty());
    // The attempt still counts as a search, and the busy state is cleared on this early way out as
    // well.
    EXPECT_TRUE(store->hasSearched());
    EXPECT_FALSE(store->isRefreshing());
}

// Names are matched without regard to case: "myc6" finds the card "MYC6" and takes its serial 42.
TEST(Listing, ANamedLoggerWithoutSerialBorrowsTheSerialOfTheCardWithItsName) {
    Library lib;
    auto known = std::make_shared<FakeClient>(dashInfo(42, "MYC6"), QList<DashSession>{});
    auto later = std::make_shared<FakeClient>(dashInfo(0, "myc6"), QList<DashSession>{});
    auto store = lib.open({known, later});
    drive(lib.clock, store->refresh());
    ASSERT_TRUE(store->clientSlots()[1]->info.has_value());
    EXPECT_EQ(store->clientSlots()[1]->info->serial, 42u);
    // Both slots now resolve to the same identity, so they share one card instead of producing a
    // second one without a serial.
    EXPECT_EQ(store->devices().size(), 1);
}

TEST(Listing, ADisconnectedDeviceIsNotContacted) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto store = lib.open({client});
    // The first listing gives the slot its identity, so the store can later recognise device "5"
    // without asking the client.
    drive(lib.clock, store->refresh());
    store->setDisconnectedDeviceIDs({"5"});
    const int before = client->infoCalls;
    // The flag is raised by hand so that a skipped listing which cleared it on its way out would
    // be caught below.
    store->setIsRefreshing(true);
    EXPECT_FALSE(drive(lib.clock, store->refreshSlot(store->clientSlots().first(), false, false)));
    EXPECT_EQ(client->infoCalls, before);
    EXPECT_TRUE(store->isRefreshing());  // untouched
}

TEST(Listing, QuietListingsNeverTouchTheBusyIndicator) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto store = lib.open({client});
    int changes = 0;
    // Signals are counted because a flag that went up and down again during the listing would look
    // untouched at the end.
    QObject::connect(store.get(), &DownloadsStore::isRefreshingChanged, [&] { ++changes; });
    EXPECT_TRUE(drive(lib.clock, store->refreshSlot(store->clientSlots().first(), true, true)));
    client->listError = DashError::timeout();
    EXPECT_FALSE(drive(lib.clock, store->refreshSlot(store->clientSlots().first(), true, true)));
    EXPECT_EQ(changes, 0);
    // Unlike a visible listing, a quiet one does not count as a search, whether it succeeded or
    // failed.
    EXPECT_FALSE(store->hasSearched());
}

TEST(Listing, SilentFailuresRecordOnlyALocalNetworkDenial) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto store = lib.open({client});
    // A visible listing comes first, so there is a connected card that a silent failure could
    // wrongly take offline.
    drive(lib.clock, store->refresh());
    // In a visible listing this same error sets dashNotFound and takes the cards offline; here
    // only the silent flag holds that back.
    client->listError = DashError::notFound();
    EXPECT_FALSE(drive(lib.clock, store->refreshSlot(store->clientSlots().first(), true, true)));
    EXPECT_FALSE(store->dashNotFound());
    EXPECT_FALSE(store->listingError().has_value());
    EXPECT_EQ(store->devices().first().status, ConnectionStatus::connected);
    client->listError = DashError::localNetworkDenied();
    EXPECT_FALSE(drive(lib.clock, store->refreshSlot(store->clientSlots().first(), true, true)));
    // A denial is recorded even in silence, though the listing still returns false like other
    // failures.
    EXPECT_EQ(store->localNetwork(), LocalNetworkState::denied);
}

TEST(Listing, NotFoundTakesEveryCardOfflineWithoutAListingError) {
    Library lib;
    auto a = std::make_shared<FakeClient>(dashInfo(5, "A"), QList<DashSession>{});
    auto b = std::make_shared<FakeClient>(dashInfo(6, "B"), QList<DashSession>{});
    auto store = lib.open({a, b});
    drive(lib.clock, store->refresh());
    a->listError = DashError::notFound();
    // Only the first slot is listed and b is never asked, yet both cards go offline. The message
    // is put only on the card of the slot that failed.
    EXPECT_FALSE(drive(lib.clock, store->refreshSlot(store->clientSlots().first(), false, false)));
    EXPECT_TRUE(store->dashNotFound());
    // The outcome is carried by dashNotFound, so listingError stays empty.
    EXPECT_FALSE(store->listingError().has_value());
    EXPECT_EQ(store->devices()[0].status, ConnectionStatus::offline);
    EXPECT_EQ(store->devices()[0].message,
              std::optional<QString>(DashError::notFound().errorDescription()));
    EXPECT_EQ(store->devices()[1].status, ConnectionStatus::offline);
    EXPECT_FALSE(store->devices()[1].message.has_value());
}

TEST(Listing, AListingThatHangsEndsAtItsDeadline) {
    Library lib;
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    client->listHangs = true;
    auto store = lib.open({client});
    const auto start = lib.clock.now();
    // The client never answers, so only the deadline can end this. The time is the library's own
    // clock, so the test does not really wait.
    EXPECT_FALSE(drive(lib.clock, store->refreshSlot(store->clientSlots().first(), false, false)));
    // No timeout is set here, so 45 seconds is the store's default listing limit. The listing must
    // end right at that moment and not at some later step of the clock.
    EXPECT_DOUBLE_EQ(Clock::toSeconds(lib.clock.now() - start), 45);
    EXPECT_EQ(store->listingError(),
              std::optional<QString>(DashError::listingTimeout().errorDescription()));
}

TEST(Listing, RepeatedQuietListingsWriteTheIndexOnlyWhenSomethingRealChanged) {
    Library lib;
    auto bank = std::make_shared<MemoryBank>(lib.root + "/banco");
    auto client = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto store = lib.open({client}, bank);
    drive(lib.clock, store->refresh());  // a device met for the first time: written
    // The first meeting legitimately writes a row, so the counters restart here and only the
    // repeated listings are measured.
    bank->resetCounters();
    const qint64 revision = store->indexRevision();
    for (int i = 0; i < 4; ++i) {
        // Moving the clock 15 seconds before each pass makes the last-seen time differ every time,
        // 60 seconds in all, so the absence of writes is not merely due to equal values.
        lib.clock.advanceSeconds(15);
        EXPECT_TRUE(drive(lib.clock, store->refreshSlot(store->clientSlots().first(), true, true)));
    }
    EXPECT_EQ(bank->puts, 0);
    EXPECT_EQ(store->indexRevision(), revision);
    // The last-seen time is kept and goes out with the next real change.
    const QDateTime seen = *store->index().devices.value("5").lastSeen;
    // The index in memory did follow the clock, even though nothing reached the bank.
    EXPECT_EQ(seen, lib.clock.wallNow());
    // New firmware is a change worth storing, and it raises the revision by exactly one.
    client->info.firmware = "2.0";
    EXPECT_TRUE(drive(lib.clock, store->refreshSlot(store->clientSlots().first(), true, true)));
    EXPECT_GT(bank->puts, 0);
    EXPECT_EQ(store->indexRevision(), revision + 1);
}

// A listing that meets a device for the first time in a library of stored sessions writes that
// device's row and nothing else: no session or file row, and no session file looked at again.
TEST(Listing, ADeviceMetForTheFirstTimeWritesOnlyItsOwnRow) {
    Library lib;
    const SessionStorage storage(lib.root);
    const DeviceInfo stored = dashInfo(5, "Kart à direita");
    DownloadIndex index;
    for (const char* time : {"10:00:00", "11:00:00", "12:00:00"}) {
        // The second character of each time makes the names differ: "10:00:00", "11:00:00" and
        // "12:00:00" give s_0.xrz, s_1.xrz and s_2.xrz.
        const DashSession s = dashSession(QStringLiteral("s_%1.xrz").arg(time[1]), "07/03/2024",
                                          QLatin1String(time), 4);
        const QString file = storage.sessionFolder(stored, s, false, std::nullopt) + s.fileName;
        // The files really exist on disk, so a listing that looked at them again would have
        // something to read and hash.
        writeFile(file, s.fileName.toUtf8());
        index.markDownloaded(s, stored, StoredSession{file, std::nullopt}, std::nullopt, false,
                             std::nullopt, lib.clock.wallNow());
    }
    auto bank = std::make_shared<MemoryBank>(lib.root + "/banco");
    LibraryRows::save(index, *bank, storage);
    // Without this check the expectations of no session or file writes could pass on an empty
    // bank.
    ASSERT_EQ(bank->count(Collection::files), 3);

    auto client = std::make_shared<FakeClient>(dashInfo(6, "Novo"), QList<DashSession>{});
    auto store = lib.open({client}, bank);
    // Opening the store has already loaded the saved rows, so the reset leaves only the work of
    // the listing in the counters.
    bank->resetCounters();
    drive(lib.clock, store->refresh());
    // The whole list is compared, so writing the row of stored device 5 again, or writing device 6
    // twice, would fail.
    EXPECT_EQ(bank->putIds.value(Collection::devices), QStringList{dashInfo(6, "Novo").id()});
    EXPECT_TRUE(bank->putIds.value(Collection::sessions).isEmpty());
    EXPECT_TRUE(bank->putIds.value(Collection::files).isEmpty());
    EXPECT_EQ(bank->deletes, 0);
    EXPECT_EQ(bank->hashCalls, 0);
    EXPECT_EQ(bank->filesRead, 0);
    EXPECT_EQ(store->index().sessionCount(), 3);
}

TEST(Listing, RediscoveryKeepsSlotsOfTheSameClientsAndDropsTheOthers) {
    Library lib;
    auto a = std::make_shared<FakeClient>(dashInfo(5, "A"), QList<DashSession>{});
    auto b = std::make_shared<FakeClient>(dashInfo(6, "B"), QList<DashSession>{});
    DownloadsStore::Clients found{a, b};
    auto store = lib.open();
    // The lambda refers to found, so assigning to that variable changes what the next discovery
    // returns. It is declared before the store and therefore outlives it. Each call returns its
    // own copy of the list.
    store->discoverClients = [&found]() -> QCoro::Task<DownloadsStore::Clients> {
        co_return DownloadsStore::Clients(found);
    };
    drive(lib.clock, store->refresh());
    // Holding the slot itself allows the later comparison to prove that the same object was kept,
    // not an equal one rebuilt.
    const DownloadsStore::Slot slotB = store->clientSlots()[1];
    found = {b, a};
    drive(lib.clock, store->rediscover(true));
    ASSERT_EQ(store->clientSlots().size(), 2);
    // Slots follow the order of the latest discovery, so b moves from second to first place and
    // keeps the identity it had already learned.
    EXPECT_EQ(store->clientSlots()[0], slotB);
    EXPECT_TRUE(slotB->info.has_value());
    // An empty discovery removes both slots, and any card still shown must then be offline.
    found = {};
    drive(lib.clock, store->rediscover(true));
    EXPECT_TRUE(store->clientSlots().isEmpty());
    for (const DeviceEntry& d : store->devices()) EXPECT_EQ(d.status, ConnectionStatus::offline);
}

TEST(Listing, AddingAKnownClientChangesNothing) {
    Library lib;
    auto a = std::make_shared<FakeClient>(dashInfo(5, "A"), QList<DashSession>{});
    auto store = lib.open({a});
    // A client is recognised as the same object, and the caller gets back the slot it already has,
    // so adding twice is harmless.
    const auto slot = store->addClient(a);
    EXPECT_EQ(slot, store->clientSlots().first());
    EXPECT_EQ(store->clientSlots().size(), 1);
}
