// Joining and leaving dash networks: the user's own connection (staying on the dash network until
// the disconnect), the password prompts, the return to the previous network and what happens when
// it does not settle, and the disconnect that interrupts a cycle's visit.
#include "Field.h"

using namespace zavora;
using namespace zavora::test;

namespace {

const QString azulId = QStringLiteral("AiM-MYC6-1001-Azul");
const QString verdeId = QStringLiteral("AiM-MYC6-1002-Verde");

// Ends a user connection through the store, as the tests need it, by device serial and not by
// network name. The task is kept in a variable because it must outlive the call that drives it.
void disconnectDevice(Field& f, const QString& id) {
    QCoro::Task<> leaving = f.store->disconnect(id);
    drive(f.lib.clock, leaving);
}

}  // namespace

TEST(Join, TheUserConnectionStaysOnTheDashUntilTheDisconnectBringsTheComputerBack) {
    Field f({WiFiNetwork(azulId, -50, false)});
    f.addDash(azulId, 1001, QStringLiteral("Azul"));
    NetLog log;

    const std::optional<DownloadRunSummary> listed =
        drive(f.lib.clock, f.coordinator().connect(azulId));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->unreachable.isEmpty());
    EXPECT_EQ(f.current(), azulId);
    // A failed check must end the test here, since the next line reads through the value.
    ASSERT_TRUE(f.coordinator().attached());
    EXPECT_EQ(f.coordinator().attached()->ssid, azulId);
    // The home network is remembered as owed for as long as the connection lasts. That record is
    // what the later disconnect uses to know where to return.
    EXPECT_EQ(f.coordinator().pendingRestore(), home);
    EXPECT_EQ(log.count(QStringLiteral("modoA: conectado a ") + azulId +
                        QStringLiteral("; volta para Casa no Desconectar")),
              1);
    // Listed only: rows, no files.
    EXPECT_EQ(f.store->sessions().size(), 3);
    EXPECT_TRUE(f.storedSessions().isEmpty());
    // Staying attached does not hold the gate: it is free as soon as the listing ends, not only
    // after the disconnect.
    EXPECT_FALSE(f.store->gateHeld());

    disconnectDevice(f, QStringLiteral("1001"));
    EXPECT_EQ(f.current(), home);
    EXPECT_FALSE(f.coordinator().attached());
    EXPECT_FALSE(f.coordinator().pendingRestore());
    // Home does not appear as a join. The computer only lets go of the dash network, and the
    // simulated system goes back to home by itself.
    EXPECT_EQ(f.wifi->joinHistory(), QStringList({azulId, QStringLiteral("-")}));
    EXPECT_EQ(log.count(QStringLiteral("modoA: desconectar ") + azulId +
                        QStringLiteral(" (volta para Casa)")),
              1);
}

TEST(Join, ConnectingToAnotherDashWhileAttachedLeavesTheFirstBeforeJoining) {
    Field f({WiFiNetwork(azulId, -50, false), WiFiNetwork(verdeId, -60, false)});
    f.addDash(azulId, 1001, QStringLiteral("Azul"));
    f.addDash(verdeId, 1002, QStringLiteral("Verde"));

    ASSERT_TRUE(drive(f.lib.clock, f.coordinator().connect(azulId)));
    ASSERT_TRUE(drive(f.lib.clock, f.coordinator().connect(verdeId)));
    // Unlike the cycle, which goes straight from one dash to the next, a user connection lets go
    // of the first network before joining the second.
    EXPECT_EQ(f.wifi->joinHistory(), QStringList({azulId, QStringLiteral("-"), verdeId}));
    EXPECT_EQ(f.coordinator().attached()->ssid, verdeId);
    // The return happens before the current network is read again, so home is recorded. Read while
    // still attached, it would be Azul, and the disconnect would lead back to a dash.
    EXPECT_EQ(f.coordinator().pendingRestore(), home);
}

TEST(Join, ConnectingToTheAttachedDashAgainReturnsFirstAndJoinsAgain) {
    Field f({WiFiNetwork(azulId, -50, false)});
    f.addDash(azulId, 1001, QStringLiteral("Azul"));
    NetLog log;

    ASSERT_TRUE(drive(f.lib.clock, f.coordinator().connect(azulId)));
    ASSERT_TRUE(drive(f.lib.clock, f.coordinator().connect(azulId)));
    EXPECT_EQ(f.wifi->joinHistory(), QStringList({azulId, QStringLiteral("-"), azulId}));
    // The return inside a new connection is not logged as a disconnect, which is kept for the one
    // the user asks for.
    EXPECT_EQ(log.count(QStringLiteral("modoA: desconectar")), 0);
    // The network is saved once per connection, and the second time it is home again because the
    // return came first.
    EXPECT_EQ(log.count(QStringLiteral("modoA: rede atual guardada Casa")), 2);
    EXPECT_EQ(f.coordinator().attached()->ssid, azulId);
}

TEST(Join, AProtectedNetworkWithoutASavedPasswordAsksTheUserAndJoinsNothing) {
    Field f({WiFiNetwork(verdeId, -60, true)});
    f.addDash(verdeId, 1002, QStringLiteral("Verde"));
    // The nearby list is where the connection learns that this network is protected. Without the
    // entry the security is unknown, as in the next test.
    f.store->setNearbyNetworks({WiFiNetwork(verdeId, -60, true)});

    // No value means that no attempt was made. A refused password, by contrast, gives a summary
    // that lists the network as unreachable.
    EXPECT_FALSE(drive(f.lib.clock, f.coordinator().connect(verdeId)));
    EXPECT_TRUE(f.wifi->attempts().isEmpty());
    EXPECT_EQ(f.store->passwordRequest(),
              std::optional(AvailableDash::fromNetwork(WiFiNetwork(verdeId, -60, true))));
    // This is a first request and not a repeated one, so the user must not be told that a password
    // was wrong.
    EXPECT_FALSE(f.store->passwordRejected());
    // The computer never left its network, so no return is owed.
    EXPECT_FALSE(f.coordinator().pendingRestore());
}

TEST(Join, ANetworkNotInTheNearbyListIsJoinedWithItsSavedPasswordWhenThereIsOne) {
    Field f({WiFiNetwork(verdeId, -60, true)});
    f.addDash(verdeId, 1002, QStringLiteral("Verde"));
    f.passwords->set(QStringLiteral("verdeId-123"), QStringLiteral("1002"));
    f.wifi->requirePassword(QStringLiteral("verdeId-123"), verdeId);
    NetLog log;

    ASSERT_TRUE(drive(f.lib.clock, f.coordinator().connect(verdeId)));
    // The question mark is the unknown security: the nearby list is empty here, although the scan
    // data given to the fixture says that the network is protected.
    EXPECT_EQ(log.count(QStringLiteral("modoA: conectar escolhido ") + verdeId +
                        QStringLiteral(" segurança ?")),
              1);
    EXPECT_EQ(f.wifi->joinPasswords(), QList<std::optional<QString>>{QStringLiteral("verdeId-123")});
    EXPECT_EQ(f.current(), verdeId);
}

TEST(Join, ARefusedPasswordIsDeletedAskedAgainAndTheKeptNetworkIsUsedForTheNextTry) {
    Field f({WiFiNetwork(verdeId, -60, true)});
    f.addDash(verdeId, 1002, QStringLiteral("Verde"));
    f.store->setNearbyNetworks({WiFiNetwork(verdeId, -60, true)});
    f.passwords->set(QStringLiteral("velha"), QStringLiteral("1002"));
    f.wifi->requirePassword(QStringLiteral("nova"), verdeId);
    NetLog log;

    const std::optional<DownloadRunSummary> refused =
        drive(f.lib.clock, f.coordinator().connect(verdeId));
    // An attempt took place, so there is a summary even though it failed.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->unreachable, QStringList{verdeId});
    EXPECT_EQ(f.wifi->attempts().size(), 1);
    // The user is present to type another password, so the refused one is removed. The automatic
    // cycle keeps it in the same situation.
    EXPECT_FALSE(f.passwords->get(QStringLiteral("1002")));
    EXPECT_TRUE(f.store->passwordRejected());
    ASSERT_TRUE(f.store->passwordRequest());
    EXPECT_EQ(f.store->passwordRequest()->origin.network, verdeId);
    ASSERT_TRUE(f.coordinator().awaitingPassword());
    // The return stays owed while the prompt is open. Going home at once would mean leaving and
    // joining again for a user who is about to retry.
    EXPECT_EQ(f.coordinator().pendingRestore(), home);
    EXPECT_FALSE(f.wifi->joinHistory().contains(QStringLiteral("-")));  // no return yet

    // The computer ends up on no network; the next try still comes back to "Casa".
    f.wifi->setAutoRejoin(std::nullopt);
    QCoro::waitFor(f.wifi->disconnect());
    f.wifi->setAutoRejoin(home);
    f.passwords->set(QStringLiteral("nova"), QStringLiteral("1002"));
    const std::optional<DownloadRunSummary> joined =
        drive(f.lib.clock, f.coordinator().connect(verdeId));
    ASSERT_TRUE(joined);
    EXPECT_TRUE(joined->unreachable.isEmpty());
    // Kept from the first try: read now, the computer would be on no network.
    EXPECT_EQ(log.count(QStringLiteral("modoA: rede atual guardada Casa")), 2);
    EXPECT_FALSE(f.coordinator().awaitingPassword());
    // The return that the first try left owed is settled only here, after the second try has
    // succeeded.
    disconnectDevice(f, QStringLiteral("1002"));
    EXPECT_EQ(f.current(), home);
}

TEST(Join, DismissingThePasswordPromptReturnsToThePreviousNetwork) {
    Field f({WiFiNetwork(verdeId, -60, true)});
    f.addDash(verdeId, 1002, QStringLiteral("Verde"));
    f.store->setNearbyNetworks({WiFiNetwork(verdeId, -60, true)});
    f.passwords->set(QStringLiteral("velha"), QStringLiteral("1002"));
    f.wifi->requirePassword(QStringLiteral("nova"), verdeId);
    ASSERT_TRUE(drive(f.lib.clock, f.coordinator().connect(verdeId)));
    // As in the previous test, the computer is put on no network first, so being home at the end
    // proves that the dismissal started a return.
    f.wifi->setAutoRejoin(std::nullopt);
    QCoro::waitFor(f.wifi->disconnect());
    f.wifi->setAutoRejoin(home);

    // The dismissal names the request that it answers, using the identifier of the one now shown.
    f.store->cancelPasswordRequest(f.store->passwordRequestID());
    // The dismissal hands back no task to drive, so the return runs on its own. The test moves the
    // clock until nothing is owed any more.
    ASSERT_TRUE(runUntil(f.lib.clock, [&] { return !f.coordinator().pendingRestore(); }));
    EXPECT_EQ(f.current(), home);
    EXPECT_FALSE(f.coordinator().awaitingPassword());
    EXPECT_FALSE(f.store->passwordRequest());
    // Lets the work that follows the return finish, since the gate and the busy flag may be
    // released just after the debt is cleared.
    spin();
    EXPECT_FALSE(f.store->gateHeld());
    EXPECT_FALSE(f.store->autoBusy());
}

TEST(Join, AReturnThatDoesNotSettleStaysOwedAndNoNetworkIsJoinedUntilItDoes) {
    Field f({WiFiNetwork(azulId, -50, false)});
    f.addDash(azulId, 1001, QStringLiteral("Azul"));
    f.know(1001, QStringLiteral("Azul"));
    f.wifi->setAutoRejoin(std::nullopt);  // the system does not go back by itself
    NetLog log;

    // The visit itself worked, so its summary is returned. Only the way home failed, and that is
    // kept as a debt and not as a failed cycle.
    EXPECT_EQ(f.cycle().size(), 1);
    EXPECT_EQ(f.coordinator().pendingRestore(), home);
    EXPECT_EQ(log.count(QStringLiteral("modoA: retorno erro: SSID atual nenhum ≠ Casa; tenta de "
                                       "novo no próximo ciclo")),
              1);

    // The next cycle tries the return first and, failing again, joins nothing.
    f.lib.clock.advanceSeconds(60);
    // The owed return is tried before any hop. Joining a dash now would leave the computer further
    // from home, so the cycle ends with no summary.
    EXPECT_TRUE(f.cycle().isEmpty());
    // Still the single attempt of the first cycle, although the dash is known and in range.
    EXPECT_EQ(f.wifi->attempts(), QStringList{azulId});
    EXPECT_EQ(f.coordinator().pendingRestore(), home);

    // Once the system goes back, the cycle after settles first and then hops again.
    f.wifi->setAutoRejoin(home);
    f.lib.clock.advanceSeconds(60);
    EXPECT_EQ(f.cycle().size(), 1);
    // The second attempt belongs to the third cycle, which paid the old debt and then made a full
    // visit with its own return.
    EXPECT_EQ(f.wifi->attempts(), QStringList({azulId, azulId}));
    EXPECT_EQ(f.current(), home);
    EXPECT_FALSE(f.coordinator().pendingRestore());
}

TEST(Join, TheSystemChoosingAnotherKnownNetworkCountsAsBack) {
    Field f({WiFiNetwork(azulId, -50, false)});
    f.addDash(azulId, 1001, QStringLiteral("Azul"));
    f.know(1001, QStringLiteral("Azul"));
    // The system picks a network other than the one saved. Insisting on the original would leave a
    // debt that might never be paid, so the return is taken as done.
    f.wifi->setAutoRejoin(QStringLiteral("Oficina"));
    NetLog log;

    EXPECT_EQ(f.cycle().size(), 1);
    EXPECT_EQ(f.current(), QStringLiteral("Oficina"));
    EXPECT_FALSE(f.coordinator().pendingRestore());
    EXPECT_EQ(log.count(QStringLiteral(
                  "modoA: retorno ok em Oficina (o sistema escolheu; original Casa)")),
              1);
}

TEST(Join, FromNoNetworkTheReturnOnlyLetsGoOfTheDash) {
    Field::Options o;
    // The computer starts on no network, so there is a dash to let go of but no name to wait for.
    o.current = std::nullopt;
    Field f({WiFiNetwork(azulId, -50, false)}, o);
    f.addDash(azulId, 1001, QStringLiteral("Azul"));
    f.know(1001, QStringLiteral("Azul"));
    NetLog log;

    EXPECT_EQ(f.cycle().size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("modoA: rede atual guardada (nenhuma)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("modoA: voltando para (nenhuma rede): disassociate")), 1);
    // No line about a return is written: with no network to come back to, the wait and its check
    // are left out.
    EXPECT_EQ(log.count(QStringLiteral("modoA: retorno")), 0);
    EXPECT_EQ(f.wifi->joinHistory(), QStringList({azulId, QStringLiteral("-")}));
    EXPECT_FALSE(f.current());
    EXPECT_FALSE(f.coordinator().pendingRestore());
}

TEST(Join, LeavingAtHomeDoesNothing) {
    Field f({WiFiNetwork(azulId, -50, false)});
    f.addDash(azulId, 1001, QStringLiteral("Azul"));
    f.know(1001, QStringLiteral("Azul"));
    EXPECT_EQ(f.cycle().size(), 1);
    // The cycle already came back, so leaving finds nothing attached and answers false. The
    // history below is the cycle's own join and disconnection, with nothing added.
    EXPECT_FALSE(drive(f.lib.clock, f.coordinator().leave(QStringLiteral("1001"))));
    EXPECT_EQ(f.wifi->joinHistory(), QStringList({azulId, QStringLiteral("-")}));
}

TEST(Join, ADisconnectDuringAVisitStopsTheHopAndTheDisconnectBringsTheComputerBack) {
    Field f({WiFiNetwork(azulId, -50, false), WiFiNetwork(verdeId, -60, false)});
    f.addDash(azulId, 1001, QStringLiteral("Azul"));
    f.addDash(verdeId, 1002, QStringLiteral("Verde"));
    f.know(1001, QStringLiteral("Azul"));
    f.know(1002, QStringLiteral("Verde"));
    // Holds the disconnect that is started in the middle of the cycle. A task destroyed at the end
    // of the hook could not be finished later, so it lives out here.
    std::optional<QCoro::Task<>> disconnecting;
    // The hook runs right after a join, which places the disconnect inside the visit, before the
    // cycle can move on to Verde.
    f.scanner->onJoined = [&](const QString& ssid) {
        // Another device first (no effect), then the one being visited.
        f.coordinator().abortVisit(QStringLiteral("4242"));
        // Starts the disconnect only for the visited network and only once, even if the hook runs
        // again.
        if (ssid == azulId && !disconnecting)
            disconnecting.emplace(f.store->disconnect(QStringLiteral("1001")));
    };
    NetLog log;

    const QList<DownloadRunSummary> summaries = f.cycle();
    EXPECT_EQ(f.wifi->attempts(), QStringList{azulId});  // verdeId was not taken
    // The interrupted visit still leaves its summary, while Verde has none because it was never
    // tried.
    EXPECT_EQ(summaries.size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("modoA: desconectar 1001 (interrompe o ciclo)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("modoA: desconectar 4242")), 0);
    ASSERT_TRUE(disconnecting);
    // The cycle has ended by now, and the disconnect is carried to its end here. The checks on
    // home and on the gate hold only after that.
    drive(f.lib.clock, *disconnecting);
    EXPECT_EQ(f.current(), home);
    EXPECT_FALSE(f.coordinator().pendingRestore());
    EXPECT_FALSE(f.coordinator().attached());
    EXPECT_FALSE(f.store->gateHeld());
}

TEST(Join, WithoutLocationPermissionTheUserConnectionIsRefusedBeforeAnythingIsTouched) {
    Field::Options o;
    o.location = LocationAuthorization::denied;
    Field f({WiFiNetwork(azulId, -50, false)}, o);
    f.addDash(azulId, 1001, QStringLiteral("Azul"));
    EXPECT_FALSE(drive(f.lib.clock, f.coordinator().connect(azulId)));
    EXPECT_EQ(f.store->autoActivity(), AutoDownloadActivity::needsLocationPermission);
    EXPECT_TRUE(f.wifi->attempts().isEmpty());
    // Not even the name of the current network was read, so the permission is checked before the
    // first step of the connection.
    EXPECT_EQ(f.scanner->currentReads, 0);

    // With the permission denied the system settings are opened, while an undecided one leads to a
    // request. The two calls below cover both branches in turn.
    f.coordinator().requestLocationPermission();
    EXPECT_EQ(f.location->settingsOpened(), 1);
    f.location->setStatus(LocationAuthorization::notDetermined);
    f.coordinator().requestLocationPermission();
    EXPECT_EQ(f.location->requests(), 1);
}

TEST(Join, AStoreClosedWhileTheComputerWaitsToGoBackEndsTheCycleQuietly) {
    Field f({WiFiNetwork(azulId, -50, false)});
    f.addDash(azulId, 1001, QStringLiteral("Azul"));
    f.know(1001, QStringLiteral("Azul"));
    NetLog log;
    // The cycle is started but not driven to its end, so the test can stop it at a chosen point.
    QCoro::Task<QList<DownloadRunSummary>> cycle = f.coordinator().runOnce();
    // The log line marks the moment when the computer has let go of the dash and is waiting to be
    // back. The next check confirms that the cycle is still suspended there.
    ASSERT_TRUE(runUntil(f.lib.clock, [&] {
        return log.count(QStringLiteral("modoA: retorno: disassociate")) == 1;
    }));
    ASSERT_FALSE(cycle.isReady());
    // The store goes away while the cycle is still waiting, so whatever the cycle does on waking
    // has to manage without it.
    f.store.reset();
    // Moves time past the pending wait and lets the events run, so that the suspended cycle wakes
    // up and can end.
    f.lib.clock.advanceSeconds(10);
    spin(10);
    EXPECT_TRUE(cycle.isReady());
    // The cycle finished without claiming a successful return, since it stopped before that check.
    EXPECT_EQ(log.count(QStringLiteral("modoA: retorno ok")), 0);
}
