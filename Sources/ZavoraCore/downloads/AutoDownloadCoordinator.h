// The automatic download as the downloads store sees it. The store owns one coordinator (its
// `autoDownload`), switches it on and off, lets its search loop run a cycle or a Wi-Fi scan when
// one is due, routes the user's connection to a dash access point and the dismissal of a Wi-Fi
// password prompt through it, and asks it to leave a dash network when the user disconnects.
//
// OWNERSHIP: this header is the seam between the store and the coordinator. The store side
// (this interface and every call the store makes through it) belongs to the downloads store; the
// coordinator itself — `AutoDownloadCoordinator::create`, the cycle, joining and leaving dash
// networks, the hop sequence and the dash visits, and the live dash directory — is implemented by
// the engineer of the automatic download, in their own files (AutoDownload*, DashNetworkJoin*,
// HopCycle*, LiveDashDirectory*). Change the interface only together.
//
// The store holds the coordinator through this abstract interface, so the store builds and is
// tested without the coordinator (tests give it a small fake). The coordinator holds its store
// weakly (QPointer) and does nothing once the store is gone. Everything runs on the store's
// thread; time comes from the injected steady clock (`Clock::TimePoint`), never the wall clock.
//
// What the coordinator uses of the store (all public members of DownloadsStore): the dash access
// gate (`acquireGate`, `releaseGate`), `rediscover`, `run`, `syncLocked`, `listLocked`,
// `networkChanged`, `disconnect`, `clientSlots`, `clearDisconnected`, `discoverClients`, the flags
// `autoBusy`, `cancelRequested`, `isDownloading`, `networkPending`, the published fields
// `nearbyNetworks`, `autoActivity`, `connectingDeviceID`, `passwordRequest`, `passwordRejected`,
// `listingError`, `devices`, the static `matches`, and `notifier`.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "downloads/DownloadRecords.h"
#include "support/Clock.h"

namespace zavora {

class DashClient;
class DownloadsStore;
class LocationAuthorizing;
class WiFiPasswordStore;
class WiFiScanner;

enum class AutoDownloadMode { sameNetwork, accessPointHopping };
// The case name ("sameNetwork", "accessPointHopping"), which is also the raw value.
QString caseName(AutoDownloadMode mode);
std::optional<AutoDownloadMode> autoDownloadModeFromRaw(const QString& raw);

// Waits of the hopping mode, in seconds.
struct HopTiming {
    QList<double> joinBackoff{1, 2};  // between attempts to join a dash network
    double reassociateWait = 8;       // after leaving a dash network, before checking the return
    double scanInterval = 20;         // least time between two Wi-Fi scans
    double dashTimeout = 20;          // how long a visit waits for the dash to answer
    double dashPoll = 1;              // interval of those checks
    bool operator==(const HopTiming&) const = default;
};

class AutoDownloadCoordinator {
public:
    // How a visit makes a client for a dash network; absent in the live graph (the store's
    // discovery is used instead).
    using MakeClient = std::function<std::shared_ptr<DashClient>(const WiFiNetwork&)>;

    // The coordinator of `store` (held weakly). With a location authorizer it installs itself as
    // the authorizer's change handler. Not started.
    static std::unique_ptr<AutoDownloadCoordinator> create(
        DownloadsStore& store, AutoDownloadMode mode, double interval,
        std::shared_ptr<WiFiScanner> scanner, std::shared_ptr<LocationAuthorizing> location,
        HopTiming timing, std::shared_ptr<WiFiPasswordStore> passwords, MakeClient makeClient,
        Clock& clock);

    AutoDownloadCoordinator() = default;
    AutoDownloadCoordinator(const AutoDownloadCoordinator&) = delete;
    AutoDownloadCoordinator& operator=(const AutoDownloadCoordinator&) = delete;
    virtual ~AutoDownloadCoordinator() = default;

    virtual AutoDownloadMode mode() const = 0;
    // Least time between the starts of two cycles, in seconds.
    virtual double interval() const = 0;
    virtual bool isRunning() const = 0;

    // Switches automatic download on and starts a first cycle at once (no effect while running).
    virtual void start() = 0;
    // Switches it off and asks the running cycle to stop (sets the store's cancel request).
    virtual void stop() = 0;

    // One cycle now, if admitted: its summaries, or an empty list when skipped.
    virtual QCoro::Task<QList<DownloadRunSummary>> runOnce() = 0;
    // From the search loop while automatic download is on: a cycle when running and due.
    virtual QCoro::Task<> runIfDue(Clock::TimePoint now) = 0;
    // From the search loop while it is off: the Wi-Fi scan for dash networks when due.
    virtual QCoro::Task<> scanIfDue(Clock::TimePoint now) = 0;
    // The computer's network path changed (an interface came or went): a scan that was paused
    // because there was no Wi-Fi interface may run again.
    virtual void networkPathChanged() {}

    // The user's connection to a dash access point (the store's `connect`): joins and lists,
    // staying on the dash network. None when nothing was tried (no scanner, busy, no location
    // permission, or a password is needed: then it raised the store's password prompt).
    virtual QCoro::Task<std::optional<DownloadRunSummary>> connect(QString ssid) = 0;
    // The user dismissed the Wi-Fi password prompt of a connection: give up and go back.
    virtual QCoro::Task<> cancelPasswordRetry() = 0;
    // From the store's disconnect, with the gate held: leaves the device's dash network and
    // returns; true when it left one (the store then drops the device's client slot).
    virtual QCoro::Task<bool> leave(QString deviceID) = 0;
    // From the store's disconnect, before it waits for the gate: a cycle visiting this device
    // stops taking networks.
    virtual void abortVisit(const QString& deviceID) = 0;

    // The network owed a return after a hop (the empty text: no network), if any.
    virtual std::optional<QString> pendingRestore() const = 0;
    // True when the computer is on a network that is not a dash network (clears the debt).
    virtual QCoro::Task<bool> settled(QString previous) = 0;

    virtual WiFiScanner* scanner() const = 0;
    virtual LocationAuthorizing* location() const = 0;
    // Saved dash Wi-Fi passwords, by AiMSSID::passwordAccount of the network name.
    virtual WiFiPasswordStore& passwords() const = 0;
    virtual void requestLocationPermission() = 0;
};

}  // namespace zavora
