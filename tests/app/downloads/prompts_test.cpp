// Connecting to a dash the user picked, the Wi-Fi password prompt and the Alfano PIN prompt:
// each dialog answers or dismisses only its own request, a PIN wait ends by itself, and no prompt
// comes from work the user did not start.
#include "Harness.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Asks for a PIN from inside an operation the user started (a manual listing holding the gate),
// as the Alfano client does while it opens a logger.
class PinAsker : public FakeClient {
public:
    // Set by each test once the store exists, and needed before the first listing, because
    // deviceInfo uses it without a check.
    DownloadsStore* store = nullptr;
    // One entry per ask, in order; nullopt means the prompt ended without a PIN.
    QList<std::optional<QString>> answers;
    int asks = 1;
    using FakeClient::FakeClient;
    QCoro::Task<DeviceInfo> deviceInfo(std::stop_token stop) override {
        for (int i = 0; i < asks; ++i) {
            // Every ask after the first is flagged as following a wrong PIN. The stop token is
            // passed on so that stopping the listing also ends the wait.
            QCoro::Task<std::optional<QString>> asking =
                store->requestAlfanoPin(QStringLiteral("ALFANO-7"), i > 0, stop);
            std::optional<QString> pin = co_await asking;
            answers << pin;
        }
        // The identity is returned whatever the answers were, so a dismissed prompt does not fail
        // the listing by itself.
        co_return DeviceInfo(info);
    }
};

}  // namespace

TEST(PinPrompt, AnAnswerForTheShownRequestResumesTheLogger) {
    Library lib;
    auto asker = std::make_shared<PinAsker>(dashInfo(7, "Alfano"), QList<DashSession>{});
    auto store = lib.open({asker});
    asker->store = store.get();
    auto listing = store->refresh();
    // The listing is started but not driven yet, since it cannot finish before the PIN arrives.
    // Spinning takes it as far as the open prompt.
    spin();
    ASSERT_TRUE(store->alfanoPinRequest().has_value());
    const AlfanoPinRequest shown = *store->alfanoPinRequest();
    EXPECT_EQ(shown.name, "ALFANO-7");
    EXPECT_FALSE(shown.wrong);
    // The ID does not match the open request, so the answer is ignored and the prompt stays.
    store->submitAlfanoPin("000000", shown.requestID + 1);  // another dialog's answer
    EXPECT_TRUE(store->alfanoPinRequest().has_value());
    store->submitAlfanoPin("123456", shown.requestID);
    // The prompt closes as soon as the answer is accepted, before the waiting listing is driven
    // on.
    EXPECT_FALSE(store->alfanoPinRequest().has_value());
    drive(lib.clock, listing);
    EXPECT_EQ(asker->answers, QList<std::optional<QString>>{QString("123456")});
}

TEST(PinPrompt, ADismissedOlderDialogDoesNotCancelTheRequestThatReplacedIt) {
    Library lib;
    auto store = lib.open();
    auto asker = std::make_shared<PinAsker>(dashInfo(7, "Alfano"), QList<DashSession>{});
    asker->store = store.get();
    // Two asks make the client open a second prompt as soon as the first is dismissed.
    asker->asks = 2;
    store->addClient(asker);
    auto listing = store->refresh();
    spin();
    const quint64 first = store->alfanoPinRequest()->requestID;
    store->cancelAlfanoPin(first);
    // The client has to resume and ask again before the second request can be read.
    spin();
    ASSERT_TRUE(store->alfanoPinRequest().has_value());
    const quint64 second = store->alfanoPinRequest()->requestID;
    EXPECT_NE(second, first);
    EXPECT_TRUE(store->alfanoPinRequest()->wrong);
    // If a dismissal went by whatever prompt is open instead of by ID, this late call would close
    // the second one.
    store->cancelAlfanoPin(first);  // the old dialog closing late
    EXPECT_TRUE(store->alfanoPinRequest().has_value());
    store->cancelAlfanoPin(second);
    drive(lib.clock, listing);
    // The extra parentheses keep the comma inside the braces from being read as a macro argument
    // separator.
    EXPECT_EQ(asker->answers, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
}

TEST(PinPrompt, AnUnansweredPromptGivesUpAndFreesTheGate) {
    // Within the listing's deadline the prompt closes when the listing is stopped; with a longer
    // deadline, at its own.
    for (const double listing : {45.0, 600.0}) {
        Library lib;
        auto asker = std::make_shared<PinAsker>(dashInfo(7, "Alfano"), QList<DashSession>{});
        auto store = lib.open({asker});
        // The limit is set before the listing starts, so that it applies to this one.
        store->timeouts.listing = listing;
        asker->store = store.get();
        auto listingTask = store->refresh();
        spin();
        ASSERT_TRUE(store->alfanoPinRequest().has_value());
        const auto start = lib.clock.now();
        drive(lib.clock, listingTask);
        // The prompt's own limit is 120 seconds. A listing limit of 45 ends the wait at 45, while
        // one of 600 leaves it to the prompt at 120.
        EXPECT_EQ(Clock::toSeconds(lib.clock.now() - start), std::min(listing, 120.0));
        EXPECT_FALSE(store->alfanoPinRequest().has_value());
        // An abandoned prompt must release the gate, or later operations would stay blocked behind
        // it.
        EXPECT_FALSE(store->gateHeld());
        EXPECT_EQ(asker->answers, QList<std::optional<QString>>{std::nullopt});
    }
}

TEST(PinPrompt, ANewerRequestAnswersTheEarlierOneWithNothing) {
    Library lib;
    auto store = lib.open();
    auto asker = std::make_shared<PinAsker>(dashInfo(7), QList<DashSession>{});
    asker->store = store.get();
    store->addClient(asker);
    auto listing = store->refresh();  // holds the user operation while the asks below run
    spin();
    // This request replaces the one the client is still waiting on, which then resumes with
    // nullopt.
    auto second = store->requestAlfanoPin("ALFANO-8", false);
    spin();
    EXPECT_EQ(store->alfanoPinRequest()->name, "ALFANO-8");
    // The ID is read from the open request, so the PIN goes to ALFANO-8 only.
    store->submitAlfanoPin("654321", store->alfanoPinRequest()->requestID);
    EXPECT_EQ(drive(lib.clock, second), std::optional<QString>("654321"));
    drive(lib.clock, listing);
    // The PIN given to the newer request must not leak into the earlier one.
    EXPECT_EQ(asker->answers, QList<std::optional<QString>>{std::nullopt});
}

TEST(PasswordPrompt, AnswersAndDismissalsActOnlyOnTheirOwnRequest) {
    Library lib;
    auto store = lib.open();
    auto owned = std::make_unique<FakeCoordinator>();
    // The store takes ownership below, so this plain pointer is valid only while the store keeps
    // the coordinator.
    FakeCoordinator* c = owned.get();
    store->setAutoDownloadCoordinator(std::move(owned));
    const WiFiNetwork net("AiM-MYC6-0013124-Azul", -50, true);
    store->setNearbyNetworks({net});
    const AvailableDash dash = AvailableDash::fromNetwork(net);
    // Raised beforehand so that the later check shows an accepted password clearing it.
    store->setPasswordRejected(true);
    store->setPasswordRequest(dash);
    const quint64 old = store->passwordRequestID();
    // The ID belongs to the prompt and not to the dash: the same dash asked for twice gets two
    // IDs, and the first is then out of date.
    store->setPasswordRequest(dash);  // asked again: a new request
    const quint64 current = store->passwordRequestID();
    EXPECT_NE(old, current);

    store->cancelPasswordRequest(old);
    EXPECT_TRUE(store->passwordRequest().has_value());
    // An answer to the outdated prompt returns an empty summary and, as checked next, saves no
    // password.
    EXPECT_TRUE(drive(lib.clock, store->submitPassword("velha", dash, old)).isEmpty());
    EXPECT_FALSE(c->secrets->get("13124").has_value());

    c->connectResult = DownloadRunSummary{};
    drive(lib.clock, store->submitPassword("segredo", dash, current));
    EXPECT_FALSE(store->passwordRequest().has_value());
    EXPECT_FALSE(store->passwordRejected());
    // The secret is kept under the serial without its leading zeros: 0013124 in the network name
    // becomes "13124". The connection itself uses the full network name.
    EXPECT_EQ(c->secrets->get("13124"), std::optional<QString>("segredo"));
    EXPECT_EQ(c->connects, QStringList{"AiM-MYC6-0013124-Azul"});

    store->setPasswordRequest(dash);
    // Dismissing the open prompt makes the coordinator retry once; spinning lets that work run
    // before it is counted.
    store->cancelPasswordRequest(store->passwordRequestID());
    spin();
    EXPECT_FALSE(store->passwordRequest().has_value());
    EXPECT_EQ(c->retries, 1);
    // With no prompt open, even the latest ID does nothing, so the count stays at one.
    store->cancelPasswordRequest(store->passwordRequestID());  // no prompt open
    spin();
    EXPECT_EQ(c->retries, 1);
}

TEST(Connect, AnUnknownDashChangesNothing) {
    Library lib;
    auto store = lib.open();
    store->setDisconnectedDeviceIDs({"77"});
    // No card or nearby network matches "77", so the call ends empty and the device keeps its
    // disconnected mark.
    EXPECT_TRUE(drive(lib.clock, store->connect("77")).isEmpty());
    EXPECT_EQ(store->disconnectedDeviceIDs(), QSet<QString>{"77"});
}

TEST(Connect, AnAccessPointWithoutCoordinatorDoesNotRunButIsNoLongerDisconnected) {
    Library lib;
    auto store = lib.open();
    const WiFiNetwork net("AiM-MYC6-77", -50, false);
    store->setNearbyNetworks({net});
    store->setDisconnectedDeviceIDs({"77"});
    // Here "77" is known from the end of the nearby network's name. Without a coordinator the
    // network cannot be joined, but the user's wish to connect still lifts the disconnected mark,
    // and no device is left shown as connecting.
    EXPECT_TRUE(drive(lib.clock, store->connect("77")).isEmpty());
    EXPECT_FALSE(store->connectingDeviceID().has_value());
    EXPECT_TRUE(store->disconnectedDeviceIDs().isEmpty());
}

TEST(Connect, ADashOnTheCurrentNetworkIsListedOncePerSlotAndReportedUnreachableOnce) {
    Library lib;
    auto good = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto bad = std::make_shared<FakeClient>(dashInfo(5), QList<DashSession>{});
    auto store = lib.open({good, bad});
    drive(lib.clock, store->refresh());
    // Set only after the first refresh, so that both slots already carry identity 5 and belong to
    // the same connection.
    bad->listError = DashError::timeout();
    const DownloadRunSummary s = drive(lib.clock, store->connect("5"));
    // One of the two slots fails while the other answers, and the device is still reported as
    // unreachable, once.
    EXPECT_EQ(s.unreachable, QStringList{"5"});
    EXPECT_FALSE(store->gateHeld());
}
