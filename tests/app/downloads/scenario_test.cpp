// The staged states of the downloads screen: their names, and that every one builds the state
// the screen is reviewed in, over the simulated dash in an empty folder.
#include <QFileInfo>

#include "Harness.h"
#include "dash/MockDashData.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Owns one scenario's folder and the store built in it. The folder is declared before the store,
// so it exists before the store is staged and is removed only after the destructor body has let go
// of everything inside it.
struct Staged {
    QTemporaryDir dir;
    std::unique_ptr<DownloadsStore> store;
    explicit Staged(DownloadsScenario s) { store = DownloadsStore::staged(s, dir.path()); }
    // The order matters: the store goes first, then the database opened under this path is closed,
    // and only then does the temporary folder delete itself. Closing earlier would pull the
    // database from under a live store.
    ~Staged() {
        store.reset();
        LocalDatabase::close(dir.path());
    }
    // Each comparison adds 0 or 1, so the result is the number of visible rows with that status.
    int count(SessionStatus status) const {
        int n = 0;
        for (const SessionRow& r : store->sessions()) n += r.status == status;
        return n;
    }
    // Matches on the start of the time text, so "15:29" finds the row at "15:29:40". The first
    // match is returned as a copy, and nothing when no visible row fits, which callers must check.
    std::optional<SessionRow> rowAt(const QString& hhmm) const {
        for (const SessionRow& r : store->sessions())
            if (r.session.time.startsWith(hhmm)) return r;
        return std::nullopt;
    }
};

}  // namespace

TEST(StagedScenarios, NamesReadBackExactlyAndListTwentyThreeCases) {
    EXPECT_EQ(DownloadsScenarios::fromRaw("r6-open"), DownloadsScenario::r6open);
    EXPECT_EQ(DownloadsScenarios::fromRaw("r6d-password-wrong"),
              DownloadsScenario::r6dPasswordWrong);
    // The raw name is not the enumerator's spelling: the hyphen counts, and so does the case in
    // the next check.
    EXPECT_FALSE(DownloadsScenarios::fromRaw("r6open").has_value());
    EXPECT_FALSE(DownloadsScenarios::fromRaw("IDLE").has_value());
    const auto& all = DownloadsScenarios::allCases();
    // Stops the test here on a wrong size, since front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(all.size(), 23u);
    EXPECT_EQ(DownloadsScenarios::rawValue(all.front()), "idle");
    EXPECT_EQ(DownloadsScenarios::rawValue(all.back()), "r6d-password-wrong");
    // The round trip also catches two cases sharing one name, as one of them would read back as
    // the other.
    for (DownloadsScenario s : all)
        EXPECT_EQ(DownloadsScenarios::fromRaw(DownloadsScenarios::rawValue(s)), s);
}

// Scenarios are checked in tiers: those without a live logger and the offline one end early with
// continue, and the rest share the row and selection checks before their own case in the switch. A
// failed ASSERT leaves the whole test, so later scenarios are then not tried.
TEST(StagedScenarios, EveryScenarioBuildsItsState) {
    using S = DownloadsScenario;
    for (DownloadsScenario s : DownloadsScenarios::allCases()) {
        SCOPED_TRACE(DownloadsScenarios::rawValue(s).toStdString());
        // A fresh folder and store per pass, so nothing one scenario writes can reach the next.
        Staged st(s);
        DownloadsStore& store = *st.store;
        EXPECT_FALSE(store.refreshOnOpen);
        EXPECT_FALSE(store.gateHeld());
        const bool noLogger = s == S::r6open || s == S::r6searching || s == S::r6bOfflinePersisted;
        if (noLogger) {
            EXPECT_TRUE(store.sessions().isEmpty());
            EXPECT_TRUE(store.clientSlots().isEmpty());
            EXPECT_FALSE(store.autoDownloadEnabled());
            // The one case of this group that still lists a device: known, but offline and without
            // sessions.
            if (s == S::r6bOfflinePersisted) {
                ASSERT_EQ(store.devices().size(), 1);
                EXPECT_EQ(store.devices().first().status, ConnectionStatus::offline);
                EXPECT_EQ(store.devices().first().info.id(), MockDashData::device().id());
            } else {
                EXPECT_TRUE(store.devices().isEmpty());
            }
            continue;
        }
        ASSERT_EQ(store.devices().size(), 1);
        if (s == S::r6offline) {
            EXPECT_EQ(store.devices().first().status, ConnectionStatus::offline);
            EXPECT_FALSE(store.devices().first().message.has_value());
            EXPECT_TRUE(store.sessions().isEmpty());
            EXPECT_TRUE(store.selectedSessionIDs().isEmpty());
            EXPECT_FALSE(store.autoDownloadEnabled());
            continue;
        }
        // Holds only for scenarios that get this far; the ones above have already been checked as
        // off.
        const bool autoOff = s == S::cancelled || s == S::r6bConnect || s == S::r6cConnecting;
        EXPECT_EQ(store.autoDownloadEnabled(), !autoOff);
        // Stays optional because the valid-laps filter below cuts the list to two rows.
        const auto selected = st.rowAt("15:29");
        if (s == S::r6bValidlaps) {
            EXPECT_TRUE(store.onlyValidLaps());
            EXPECT_EQ(store.sessions().size(), 2);
            for (const SessionRow& r : store.sessions())
                EXPECT_TRUE(DownloadsStore::hasValidLap(r.session));
        } else {
            EXPECT_EQ(store.sessions().size(), 4);
        }
        if (selected) {
            EXPECT_EQ(store.selectedSessionIDs(), QStringList{selected->id()});
        }

        switch (s) {
            // A run caught midway: with four rows, the first is finished, the second is at 0.5,
            // and the run covers all of them in list order.
            case S::progress: {
                EXPECT_TRUE(store.isDownloading());
                QStringList ids;
                for (const SessionRow& r : store.sessions()) ids << r.id();
                EXPECT_EQ(store.runRowIDs(), ids);
                EXPECT_EQ(store.devices().first().status, ConnectionStatus::downloading);
                EXPECT_EQ(store.sessions()[0].session.time, "16:00:12");
                EXPECT_EQ(store.sessions()[0].status, SessionStatus::downloaded);
                EXPECT_EQ(store.sessions()[1].session.time, "15:29:40");
                EXPECT_EQ(store.sessions()[1].progress, std::optional<double>(0.5));
                // The finished row is not backed by an index record. value() gives an empty entry
                // for an unknown device, so this also passes when the device is not indexed at
                // all.
                EXPECT_TRUE(
                    store.index().devices.value(MockDashData::device().id()).sessions.isEmpty());
                break;
            }
            case S::done:
                EXPECT_EQ(st.count(SessionStatus::downloaded), 4);
                break;
            case S::error: {
                EXPECT_EQ(st.count(SessionStatus::downloaded), 3);
                int errors = 0;
                // Counts rows carrying an error rather than a status: 3 downloaded and 1 failed
                // make up the four.
                for (const SessionRow& r : store.sessions()) errors += r.error.has_value();
                EXPECT_EQ(errors, 1);
                break;
            }
            case S::r6cConnecting:
                EXPECT_EQ(store.nearbyNetworks().size(), 1);
                // The expected id is derived from the listed network itself, so the card being
                // connected must be the one on screen.
                EXPECT_EQ(store.connectingDeviceID(),
                          std::optional<QString>(
                              AvailableDash::fromNetwork(store.nearbyNetworks()[0]).id));
                break;
            case S::r6cPassword:
            case S::r6dPasswordWrong:
                ASSERT_TRUE(store.passwordRequest().has_value());
                EXPECT_EQ(store.passwordRequest()->origin.network, "AiM-MYC6-0013124-Azul");
                // One line covers both cases: true for the wrong password, false for the first
                // request.
                EXPECT_EQ(store.passwordRejected(), s == S::r6dPasswordWrong);
                break;
            case S::r6bConnect:
                ASSERT_EQ(store.nearbyNetworks().size(), 2);
                // Compared as optionals, so a network whose security is unknown fails too.
                EXPECT_EQ(store.nearbyNetworks()[0].secured, std::optional<bool>(true));
                EXPECT_EQ(store.nearbyNetworks()[1].secured, std::optional<bool>(false));
                break;
            case S::scanning:
                EXPECT_EQ(store.autoActivity(), AutoDownloadActivity::scanning);
                break;
            case S::permission:
                EXPECT_EQ(store.autoActivity(), AutoDownloadActivity::needsLocationPermission);
                break;
            case S::localnetwork:
                EXPECT_EQ(store.localNetwork(), LocalNetworkState::denied);
                break;
            default:
                break;
        }
        // The excluded scenarios have their own counts or a filtered list. For the others the four
        // rows split into 3 downloaded and 1 new.
        if (s != S::progress && s != S::done && s != S::error && s != S::r6bValidlaps) {
            // The reference files are downloaded, the "15:29" session is new and selected.
            EXPECT_EQ(st.count(SessionStatus::downloaded), 3);
            ASSERT_TRUE(selected.has_value());
            EXPECT_EQ(selected->status, SessionStatus::new_);
        }
    }
}
