// The automatic cycle in the hopping mode: which dash networks it joins, the download on each,
// the return to the home network, the notifications, and the release of the dashes.
#include "Field.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// The number inside each name is the serial of the dash behind it. The tests use the same number
// to mark a dash as known and, as text, to file its password.
const QString azul = QStringLiteral("AiM-MYC6-1001-Azul");
const QString verde = QStringLiteral("AiM-MYC6-1002-Verde");
const QString livre = QStringLiteral("AiM-MYC6-7777-Livre");

}  // namespace

TEST(Hop, ACycleFromHomeDownloadsFromAKnownOpenDashAndASavedPasswordDashAndComesBack) {
    // The arguments are name, signal strength and whether the network is protected. The unknown
    // network is the strongest at -30 and open, so strength and ease of joining alone would put it
    // first.
    Field f({WiFiNetwork(livre, -30, false), WiFiNetwork(azul, -50, false),
             WiFiNetwork(verde, -60, true)});
    f.addDash(azul, 1001, QStringLiteral("Azul"));
    f.addDash(verde, 1002, QStringLiteral("Verde"));
    const auto stranger = f.addDash(livre, 7777, QStringLiteral("Livre"));
    f.know(1001, QStringLiteral("Azul"));
    // The password is filed under the serial and not under the network name, so the cycle has to
    // get 1002 out of the name to find it.
    f.passwords->set(QStringLiteral("verde-123"), QStringLiteral("1002"));
    // The password makes this dash trusted without being marked as known, while Azul is trusted
    // only for being known. The two ways are tested in one cycle.
    f.wifi->requirePassword(QStringLiteral("verde-123"), verde);
    NetLog log;

    const QList<DownloadRunSummary> summaries = f.cycle();

    // Joined the two trusted networks, strongest first, straight from one to the other.
    EXPECT_EQ(f.wifi->attempts(), QStringList({azul, verde}));
    // The "-" entry is a disconnection. It appears once and at the end, so the move from Azul to
    // Verde had none in between, and home is never joined explicitly.
    EXPECT_EQ(f.wifi->joinHistory(), QStringList({azul, verde, QStringLiteral("-")}));
    EXPECT_EQ(f.wifi->joinPasswords(),
              (QList<std::optional<QString>>{std::nullopt, QStringLiteral("verde-123")}));
    EXPECT_EQ(f.current(), home);
    EXPECT_FALSE(f.coordinator().pendingRestore());
    // The unknown dash received no command at all, which is stronger than merely having nothing
    // downloaded from it.
    EXPECT_TRUE(stranger->receivedCommands().isEmpty());
    EXPECT_EQ(log.count(livre + QStringLiteral(" não é de um dispositivo conhecido")), 1);

    ASSERT_EQ(summaries.size(), 2);
    // A simulated dash holds three sessions here, so two visits give the six stored files checked
    // below.
    EXPECT_EQ(summaries[0].downloaded.size(), 3);
    EXPECT_EQ(summaries[0].deviceNames, QStringList{QStringLiteral("Azul")});
    EXPECT_EQ(summaries[1].deviceNames, QStringList{QStringLiteral("Verde")});
    const QList<RecordingNotifier::Notification> expected{
        {QStringLiteral("Velmora"), QStringLiteral("3 sessões baixadas de Azul")},
        {QStringLiteral("Velmora"), QStringLiteral("3 sessões baixadas de Verde")}};
    // There is one notification per dash, in the order of the visits, not one total for the cycle.
    EXPECT_EQ(f.notifier->notifications(), expected);

    const QStringList stored = f.storedSessions();
    EXPECT_EQ(stored.size(), 6);
    // A stored path is made of a folder named after the dash, a folder for the day and the file
    // name.
    EXPECT_TRUE(stored.contains(QStringLiteral("MyChron - Azul/2025-03-01/a_0001.xrz")));
    EXPECT_TRUE(stored.contains(QStringLiteral("MyChron - Verde/2025-03-03/a_0003.xrz")));

    // The dashes are free again.
    EXPECT_FALSE(f.store->gateHeld());
    EXPECT_FALSE(f.store->autoBusy());
    EXPECT_FALSE(f.store->cancelRequested());
    EXPECT_FALSE(f.store->isDownloading());
    EXPECT_FALSE(f.store->connectingDeviceID());
    EXPECT_TRUE(f.coordinator().lastRun());
}

// A network name can be chosen freely, so a name that looks right is not enough for an open
// network. The test runs the same cycle before and after the user's own connection to show what
// changes.
TEST(Hop, AnOpenNetworkNamedLikeADashIsNotJoinedUnlessItsDashIsKnownOrTheUserConnectedToIt) {
    Field f({WiFiNetwork(livre, -30, false)});
    const auto dash = f.addDash(livre, 7777, QStringLiteral("Livre"));

    EXPECT_TRUE(f.cycle().isEmpty());
    EXPECT_TRUE(f.wifi->attempts().isEmpty());
    // An empty history means no disconnection either: the computer never left home, instead of
    // leaving and coming back.
    EXPECT_EQ(f.wifi->joinHistory(), QStringList());
    EXPECT_EQ(f.current(), home);
    EXPECT_TRUE(dash->receivedCommands().isEmpty());
    EXPECT_TRUE(f.notifier->notifications().isEmpty());

    // The user connects to it once: the dash is listed and remembered ...
    const std::optional<DownloadRunSummary> listed =
        drive(f.lib.clock, f.coordinator().connect(livre));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->unreachable.isEmpty());
    // The test never marks this dash as known, so the entry can only come from the connection the
    // user made.
    EXPECT_EQ(f.store->known().size(), 1);
    // A user connection stays on the dash network, so it must be ended before the cycle, or the
    // cycle would not start from home. The task has a name so that it lives while it is driven.
    QCoro::Task<> leaving = f.store->disconnect(QStringLiteral("7777"));
    drive(f.lib.clock, leaving);
    EXPECT_EQ(f.current(), home);

    // ... and from then on the cycle visits it.
    f.lib.clock.advanceSeconds(60);
    const QList<DownloadRunSummary> summaries = f.cycle();
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0].downloaded.size(), 3);
    // The first attempt is the user's connection and the second is the cycle's. The refused cycle
    // added none.
    EXPECT_EQ(f.wifi->attempts(), QStringList({livre, livre}));
    EXPECT_EQ(f.current(), home);
}

TEST(Hop, ASecuredDashWithoutASavedPasswordIsNeverJoinedByTheCycle) {
    // The missing value means that the scan could not tell whether the network is protected, which
    // is a different case from open. Verde is stronger, so it is passed over for its password and
    // not for its place in the order.
    Field f({WiFiNetwork(verde, -60, true), WiFiNetwork(azul, -70, std::nullopt)});
    f.addDash(verde, 1002, QStringLiteral("Verde"));
    f.addDash(azul, 1001, QStringLiteral("Azul"));
    f.know(1002, QStringLiteral("Verde"));
    f.know(1001, QStringLiteral("Azul"));
    NetLog log;

    const QList<DownloadRunSummary> summaries = f.cycle();
    // Known but protected without a password: passed over. Unknown security: joined without one.
    EXPECT_EQ(f.wifi->attempts(), QStringList{azul});
    EXPECT_EQ(f.wifi->joinPasswords(), QList<std::optional<QString>>{std::nullopt});
    EXPECT_EQ(log.count(verde + QStringLiteral(" tem senha e nenhuma está salva: pulado")), 1);
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0].deviceNames, QStringList{QStringLiteral("Azul")});
}

// Retrying can help when a join fails for a passing reason, but the same wrong password will fail
// again, so that case gets one attempt.
TEST(Hop, AJoinFailingOtherwiseIsTriedThreeTimesOverThreeSecondsAWrongPasswordOnce) {
    // The span runs from the first attempt to the last: three attempts cover 3 seconds, and a
    // single attempt is both first and last, giving 0.
    struct Case {
        bool wrongPassword;
        int tries;
        double spanSeconds;
    };
    for (const Case c : {Case{false, 3, 3.0}, Case{true, 1, 0.0}}) {
        SCOPED_TRACE(c.wrongPassword ? "wrong password" : "other failure");
        Field f({WiFiNetwork(verde, -60, true)});
        f.addDash(verde, 1002, QStringLiteral("Verde"));
        // Both cases have a saved password, since a protected network without one would be skipped
        // before any join.
        f.passwords->set(QStringLiteral("velha"), QStringLiteral("1002"));
        if (c.wrongPassword)
            f.wifi->requirePassword(QStringLiteral("nova"), verde);
        else
            f.wifi->failJoins(verde, std::numeric_limits<qint64>::max());
        NetLog log;

        const QList<DownloadRunSummary> summaries = f.cycle();
        EXPECT_EQ(f.wifi->attempts().size(), c.tries);
        // This has to stop the test on failure, because the next check reads the first and last
        // elements and an empty list has neither.
        ASSERT_EQ(f.scanner->joinTimes.size(), c.tries);
        EXPECT_DOUBLE_EQ(
            Clock::toSeconds(f.scanner->joinTimes.last() - f.scanner->joinTimes.first()),
            c.spanSeconds);
        EXPECT_EQ(log.count(QStringLiteral("senha incorreta: sem novas tentativas")),
                  c.wrongPassword ? 1 : 0);
        // The network is reported by its name; the cycle sends nothing and comes home.
        ASSERT_EQ(summaries.size(), 1);
        EXPECT_EQ(summaries[0].unreachable, QStringList{verde});
        EXPECT_TRUE(f.notifier->notifications().isEmpty());
        EXPECT_EQ(f.current(), home);
        // An automatic cycle never deletes a saved password.
        EXPECT_EQ(f.passwords->get(QStringLiteral("1002")), QStringLiteral("velha"));
    }
}

TEST(Hop, TwoNetworksOfOneDashAreVisitedOnceWhenTheFirstAnswers) {
    // Both names lead to serial 13124 once the leading zeros of 0013124 are dropped, so they count
    // as one dash although the texts differ.
    const QString named = QStringLiteral("AiM-MYC6-0013124-Azul");
    const QString bare = QStringLiteral("AiM-M6-13124");
    for (const bool firstAnswers : {true, false}) {
        SCOPED_TRACE(firstAnswers ? "first answers" : "first silent");
        HopTiming quick;
        // A silent network is waited on until this limit, so a short one keeps the second case
        // brief.
        quick.dashTimeout = 2;
        Field::Options o;
        o.timing = quick;
        Field f({WiFiNetwork(named, -50, false), WiFiNetwork(bare, -60, false)}, o);
        // In the second case the stronger network can be joined but has no dash behind it. It must
        // not use up the visit, so the weaker network is still tried.
        if (firstAnswers) f.addDash(named, 13124, QStringLiteral("Azul"));
        f.addDash(bare, 13124, QStringLiteral("Azul"));
        f.know(13124, QStringLiteral("Azul"));

        const QList<DownloadRunSummary> summaries = f.cycle();
        EXPECT_EQ(f.wifi->attempts(),
                  firstAnswers ? QStringList{named} : QStringList({named, bare}));
        // With a silent first network there are two summaries, one listing it as unreachable and
        // one with the three downloads. Otherwise the only summary is the download.
        ASSERT_EQ(summaries.size(), firstAnswers ? 1 : 2);
        if (!firstAnswers) {
            EXPECT_EQ(summaries[0].unreachable, QStringList{named});
        }
        EXPECT_EQ(summaries.last().downloaded.size(), 3);
        EXPECT_EQ(f.current(), home);
    }
}

TEST(Hop, ADashThatIsNotTheOneTheNetworkNamesIsNotAccepted) {
    // The access point of 1001 answers with the identity of another dash.
    HopTiming quick;
    // The same value appears in the expected log line below, so changing it here means changing
    // the text there.
    quick.dashTimeout = 3;
    Field::Options o;
    o.timing = quick;
    Field f({WiFiNetwork(azul, -50, false)}, o);
    // The network name promises serial 1001 but the dash behind it says 5005. Accepting it would
    // file its sessions under a dash it is not.
    const auto impostor = f.addDash(azul, 5005, QStringLiteral("Outro"));
    f.know(1001, QStringLiteral("Azul"));
    NetLog log;

    const QList<DownloadRunSummary> summaries = f.cycle();
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0].unreachable, QStringList{azul});
    EXPECT_TRUE(summaries[0].downloaded.isEmpty());
    // A dash did reply, but a wrong identity counts as silence: the wait goes on to the limit and
    // the log reports no answer.
    EXPECT_EQ(log.count(QStringLiteral("modoA: HELLO erro (dash não respondeu em 3 s)")), 1);
    EXPECT_TRUE(f.storedSessions().isEmpty());
    EXPECT_EQ(f.current(), home);
    Q_UNUSED(impostor);
}

TEST(Hop, WaitingForADashPollsTheCurrentNetworkAboutOnceASecondUntilTheTimeout) {
    Field f({WiFiNetwork(azul, -50, false)});
    f.addDash(azul, 1001, QStringLiteral("Azul"));
    f.know(1001, QStringLiteral("Azul"));
    f.scanner->joinsNowhere = true;  // the join "succeeds" but the computer stays home
    const Clock::TimePoint t0 = f.lib.clock.now();

    const int readsBefore = f.scanner->currentReads;
    const QList<DownloadRunSummary> summaries = f.cycle();
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0].unreachable, QStringList{azul});
    // 21 polls over 20 s, plus the reads of the scan, the hop and the return.
    const int reads = f.scanner->currentReads - readsBefore;
    // Polling at second 0 and then once per second up to second 20 gives 21 reads. The upper bound
    // leaves room for 6 others, so a loop that polled twice as often would fail.
    EXPECT_GE(reads, 21);
    EXPECT_LE(reads, 21 + 6);
    // The lower bound shows that the wait is not cut short, the upper one that the join and the
    // return add less than 2 seconds.
    EXPECT_GE(Clock::toSeconds(f.lib.clock.now() - t0), 20.0);
    EXPECT_LT(Clock::toSeconds(f.lib.clock.now() - t0), 22.0);
}

TEST(Hop, ASameNetworkCycleNeverScansOrJoins) {
    Field::Options o;
    o.mode = AutoDownloadMode::sameNetwork;
    Field f({WiFiNetwork(azul, -50, false)}, o);
    f.addDash(azul, 1001, QStringLiteral("Azul"));
    f.know(1001, QStringLiteral("Azul"));
    EXPECT_TRUE(f.cycle().isEmpty());
    EXPECT_EQ(f.wifi->scanCount(), 0);
    EXPECT_TRUE(f.wifi->attempts().isEmpty());
    // Nothing was joined, so there is no dash network to leave and the call answers false.
    EXPECT_FALSE(drive(f.lib.clock, f.coordinator().leave(QStringLiteral("1001"))));
}

TEST(Hop, WithoutLocationPermissionTheCycleAsksForItAndDoesNotHop) {
    Field::Options o;
    o.location = LocationAuthorization::notDetermined;
    Field f({WiFiNetwork(azul, -50, false)}, o);
    f.addDash(azul, 1001, QStringLiteral("Azul"));
    f.know(1001, QStringLiteral("Azul"));

    EXPECT_TRUE(f.cycle().isEmpty());
    // The permission is requested once and the cycle ends without waiting for the answer. The
    // activity keeps the reason after the cycle is over, and the gate is not left held.
    EXPECT_EQ(f.location->requests(), 1);
    EXPECT_EQ(f.store->autoActivity(), AutoDownloadActivity::needsLocationPermission);
    EXPECT_EQ(f.wifi->scanCount(), 0);
    EXPECT_TRUE(f.wifi->attempts().isEmpty());
    EXPECT_FALSE(f.store->gateHeld());
}

TEST(Hop, AClientMadePerNetworkIsMadeOnceAndReused) {
    Field::Options o;
    o.perNetworkClients = true;
    Field f({WiFiNetwork(azul, -50, false), WiFiNetwork(verde, -60, false)}, o);
    f.addDash(azul, 1001, QStringLiteral("Azul"));
    f.addDash(verde, 1002, QStringLiteral("Verde"));
    f.know(1001, QStringLiteral("Azul"));
    f.know(1002, QStringLiteral("Verde"));

    QList<DownloadRunSummary> first = f.cycle();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].downloaded.size() + first[1].downloaded.size(), 6);
    // One client for each of the two networks. The count must stay at 2 after the next cycle, or
    // clients would pile up with every visit.
    EXPECT_EQ(f.madeClients, 2);
    f.lib.clock.advanceSeconds(60);
    // Nothing new the second time: the summaries record no download, and no notification.
    QList<DownloadRunSummary> second = f.cycle();
    EXPECT_EQ(f.madeClients, 2);
    for (const DownloadRunSummary& s : second) EXPECT_TRUE(s.downloaded.isEmpty());
    // Both notifications date from the first cycle, so a visit that finds nothing new stays
    // silent.
    EXPECT_EQ(f.notifier->notifications().size(), 2);
    EXPECT_EQ(f.current(), home);
}
