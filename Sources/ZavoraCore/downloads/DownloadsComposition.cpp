// The object graphs the program runs with: the live store on a library folder (Wi-Fi over
// NetworkManager, the keyring, the network path, the local-network probe, Alfano loggers over
// Bluetooth, the cloud sync configured and started) and the demo store over one simulated dash;
// and the staged states of the downloads screen, built over the simulated dash through the
// store's own operations.
//
// Nothing but the cloud driver is started here: the main window starts the network watch, the
// search loop and the local-network check; the user's switch starts the automatic download. The
// caller attaches the system notifier to the live and the demo store.
#include <QCoroTask>

#include "alfano/AlfanoFinder.h"
#include "cloud/CloudConfig.h"
#include "cloud/CloudSync.h"
#include "dash/LocalNetworkProbe.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "downloads/DownloadsStore.h"
#include "downloads/LiveDashDirectory.h"
#include "platform/LocationAuthorizing.h"
#include "platform/NetworkManagerPathMonitor.h"
#include "platform/NetworkManagerScanner.h"
#include "platform/SystemDesktopFiles.h"
#include "support/KeychainPasswordStore.h"
#include "support/MemoryPasswordStore.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// Holds the gate across the whole refresh, so no other user of the dash gets in between. The
// reference must stay valid until the task ends, so each caller awaits it while its own unique_ptr
// keeps the store alive.
QCoro::Task<> listOnce(DownloadsStore& store) {
    co_await store.acquireGate();
    co_await store.refreshLocked();
    store.releaseGate();
}

}  // namespace

// Builds the store first and hangs its collaborators on it afterwards, because several of them
// need the store itself. It starts with no clients; those come later through discoverClients.
std::unique_ptr<DownloadsStore> DownloadsStore::live(const QString& root,
                                                     std::optional<CloudConfig> cloudConfig) {
    DownloadsStore::Options options;
    options.desktopFiles = std::make_shared<SystemDesktopFiles>();
    auto store =
        std::make_unique<DownloadsStore>(SessionStorage(root), Clients{}, options, nullptr);
    store->setDisconnectWhenDone(true);
    store->localNetworkProbe = [] {
        return zavora::LocalNetworkProbe::run(QStringLiteral("10.0.0.1"), 2000, 3);
    };

    // The store keeps discoverClients, which keeps the finder, whose PIN callback leads back to
    // the store. A QPointer breaks that circle: it turns null when the store is destroyed, where a
    // raw pointer would dangle.
    QPointer<DownloadsStore> weak(store.get());
    auto finder = std::make_shared<AlfanoFinder>(
        AlfanoFinder::keyringPins(),
        [weak](QString name, bool wrong,
               std::stop_token stop) -> QCoro::Task<std::optional<QString>> {
            // With the store gone the answer is a finished task holding no PIN. The outer lambda
            // is a plain function that returns a task, and the inner coroutine captures nothing,
            // so neither reads a destroyed closure after a suspension.
            if (!weak)
                return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
            return weak->requestAlfanoPin(name, wrong, stop);
        });
    Clock& clock = Clock::system();
    // One scanner serves both the directory, which asks it for the current SSID, and the automatic
    // download, so both read the Wi-Fi state from the same object.
    auto scanner = std::make_shared<NetworkManagerScanner>(clock);
    auto directory = std::make_shared<LiveDashDirectory>(
        LiveDashDirectory::broadcast(clock),
        [scanner]() -> QCoro::Task<std::optional<QString>> { return scanner->currentSSID(); },
        LiveDashDirectory::aimClients(clock),
        DevDash::fromEnvironment(CloudConfig::isDevelopmentBuild));
    store->discoverClients = LiveDashDirectory::discoverClients(directory, finder);
    store->pathMonitor = std::make_shared<NetworkManagerPathMonitor>();
    auto location = std::make_shared<SystemLocationAuthorizer>();
    auto passwords = std::make_shared<KeychainPasswordStore>(QStringLiteral("com.zavora.wifi"));
    store->setAutoDownloadCoordinator(AutoDownloadCoordinator::create(
        *store, AutoDownloadMode::accessPointHopping, 60, scanner, location, HopTiming(), passwords,
        AutoDownloadCoordinator::MakeClient(), clock));

    // A store without a cloud driver skips this block and still works as a local library.
    if (CloudSync* cloud = store->cloud()) {
        auto secrets = std::make_shared<KeychainPasswordStore>(QStringLiteral("com.zavora.nuvem"));
        // An explicit configuration wins over the loaded one. The argument of value_or is
        // evaluated either way, so the settings and the environment are read even when the caller
        // passed a configuration.
        const CloudConfig config = cloudConfig.value_or(
            CloudConfig::load(Settings::standard(), CloudConfig::processEnvironment(), false));
        // The keyring and the configuration have to be in place before start, which takes no
        // arguments of its own.
        cloud->use(secrets, config);
        cloud->start();
    }
    return store;
}

// Keeps the demo away from the machine's radio, keyring and cloud: sync is off, the scanner and
// the location authorizer are null, and passwords live in memory only. Moving files to the trash
// still uses the real desktop, so root should be a folder meant for the demo.
std::unique_ptr<DownloadsStore> DownloadsStore::mock(const QString& root,
                                                     std::shared_ptr<DashClient> client) {
    DownloadsStore::Options options;
    options.desktopFiles = std::make_shared<SystemDesktopFiles>();
    options.sync = false;
    auto store = std::make_unique<DownloadsStore>(SessionStorage(root), Clients{std::move(client)},
                                                  options, nullptr);
    store->setAutoDownloadCoordinator(
        AutoDownloadCoordinator::create(*store, AutoDownloadMode::sameNetwork, 30, nullptr, nullptr,
                                        HopTiming(), std::make_shared<MemoryPasswordStore>(),
                                        AutoDownloadCoordinator::MakeClient(), Clock::system()));
    return store;
}

// Works in stages: shape the simulated sessions, list them, run a download or fake one, then set
// what the screen shows on top. The root is taken by value because the coroutine suspends and a
// reference could outlive the caller's string.
QCoro::Task<std::unique_ptr<DownloadsStore>> DownloadsStore::scenario(DownloadsScenario scenario,
                                                                      QString root) {
    using S = DownloadsScenario;
    const bool noLogger =
        scenario == S::r6open || scenario == S::r6searching || scenario == S::r6bOfflinePersisted;

    QList<MockSessionSpec> specs = MockDashData::sessions();
    // Takes the best lap away from the first and third sessions, so the valid-laps switch set
    // below has sessions without one to act on. The size check guards index 2.
    if (scenario == S::r6bValidlaps && specs.size() >= 3) {
        specs[0].session.bestLapMs.reset();
        specs[2].session.bestLapMs.reset();
    }
    auto dash = std::make_shared<MockDashClient>(MockDashData::device(), specs, false, 0.0);

    // A first store lists the dash into the folder and is destroyed at the end of this block,
    // before the second store opens the same root. That second store has no client, so it can only
    // show what the folder kept.
    if (scenario == S::r6bOfflinePersisted) {
        auto first = std::make_unique<DownloadsStore>(SessionStorage(root), Clients{dash});
        co_await listOnce(*first);
    }

    auto store = std::make_unique<DownloadsStore>(SessionStorage(root),
                                                  noLogger ? Clients{} : Clients{dash});
    store->refreshOnOpen = false;
    store->setOnlyValidLaps(scenario == S::r6bValidlaps);

    // The searching state has no client either but still goes through a listing, which is what
    // sets it apart from the open state, where none has run.
    if (scenario != S::r6open && scenario != S::r6bOfflinePersisted) co_await listOnce(*store);

    QStringList rowIDs;
    for (const SessionRow& r : store->sessions()) rowIDs << r.id();

    // Both filters are left empty, meaning every slot and every row. They are named locals that
    // live in the coroutine frame while the run is awaited.
    const std::optional<QList<Slot>> every;
    const std::optional<QSet<QString>> all;
    switch (scenario) {
        // Sets a download halfway by hand, with no run behind it: the first row is finished, the
        // second stands at 0.5 and any others are untouched. Nothing will move these values on or
        // clear them.
        case S::progress:
            store->setIsDownloading(true);
            store->setRunRowIDs(rowIDs);
            if (!store->devices().isEmpty()) {
                QList<DeviceEntry> cards = store->devices();
                cards[0].status = ConnectionStatus::downloading;
                store->setDevices(cards);
            }
            if (rowIDs.size() >= 2) {
                store->updateRow(rowIDs[0],
                                 [](SessionRow& r) { r.status = SessionStatus::downloaded; });
                store->updateRow(rowIDs[1], [](SessionRow& r) { r.progress = 0.5; });
            }
            break;
        case S::error:
            // Arms a single failure and falls through to the same full run as the done state, so
            // the error on screen comes from the store's own handling.
            dash->failNextDownloads(1);
            [[fallthrough]];
        case S::done: {
            QCoro::Task<DownloadRunSummary> running = store->run(every, all, false);
            const DownloadRunSummary ignored = co_await running;
            Q_UNUSED(ignored);
            break;
        }
        case S::r6open:
        case S::r6searching:
        case S::r6bOfflinePersisted:
            break;
        // The remaining states start from a partly downloaded library: only rows whose file name
        // is in the reference set are fetched. The filter is set even if no name matches, which
        // keeps it distinct from the absent filter of a full run.
        default: {
            const QSet<QString> reference = MockDashData::referenceDownloadedFiles();
            QSet<QString> chosen;
            for (const SessionRow& r : store->sessions())
                if (reference.contains(r.session.fileName)) chosen.insert(r.id());
            const std::optional<QSet<QString>> only = chosen;
            QCoro::Task<DownloadRunSummary> running = store->run(every, only, false);
            const DownloadRunSummary ignored = co_await running;
            Q_UNUSED(ignored);
            break;
        }
    }

    // States without a logger end here, before any selection, switch or network is staged.
    if (noLogger) co_return store;
    if (scenario == S::r6offline) {
        // No id means every device. This also drops their rows and selection, so there is nothing
        // left to select below.
        store->goOffline(std::nullopt, std::nullopt);
        co_return store;
    }
    // Selects the first session that started at 15:29, whatever its seconds; the break keeps it to
    // one row.
    for (const SessionRow& r : store->sessions())
        if (r.session.time.left(5) == QLatin1String("15:29")) {
            store->toggleSelection(r.id());
            break;
        }
    store->setAutoDownload(
        !(scenario == S::cancelled || scenario == S::r6bConnect || scenario == S::r6cConnecting));
    const WiFiNetwork staged(QStringLiteral("AiM-MYC6-0013124-Azul"), -50, true);
    const WiFiNetwork second(QStringLiteral("AiM-MYC6-0023404-Pit"), -60, false);
    if (scenario == S::r6bConnect) store->setNearbyNetworks({staged, second});
    if (scenario == S::r6cConnecting) {
        store->setNearbyNetworks({staged});
        // The id is derived from the same network that was just listed as nearby, so the two
        // match.
        store->setConnectingDeviceID(AvailableDash::fromNetwork(staged).id);
    }
    if (scenario == S::r6cPassword || scenario == S::r6dPasswordWrong) {
        // The rejected flag goes first, so whatever reacts to the request already finds it set.
        store->setPasswordRejected(scenario == S::r6dPasswordWrong);
        store->setPasswordRequest(AvailableDash::fromNetwork(staged));
    }
    if (scenario == S::scanning) store->setAutoActivity(AutoDownloadActivity::scanning);
    if (scenario == S::permission)
        store->setAutoActivity(AutoDownloadActivity::needsLocationPermission);
    if (scenario == S::localnetwork) store->setLocalNetwork(LocalNetworkState::denied);
    co_return store;
}

// Blocks the caller until the scenario is built. waitFor spins a nested event loop, so other
// events can be handled meanwhile.
std::unique_ptr<DownloadsStore> DownloadsStore::staged(DownloadsScenario scenario,
                                                       const QString& root) {
    QCoro::Task<std::unique_ptr<DownloadsStore>> building =
        DownloadsStore::scenario(scenario, root);
    return QCoro::waitFor(building);
}

}  // namespace zavora
