// The automatic download: the coordinator behind the store's `autoDownload`. Once per interval
// while it is switched on, a cycle takes the store's dash access gate, downloads what is new on
// the dashes of the current network and, in the hopping mode, joins each dash access point within
// reach in turn (its saved password when it has one), waits for the dash at 10.0.0.1, downloads
// its new sessions, leaves the computer back on the network it was on and tells the user what
// arrived. While it is off, the hopping mode keeps the list of nearby dash networks fresh for the
// downloads screen; the user's own connection to a dash access point runs through it too.
//
// The work is split by subject: admission, start and stop, the scan (AutoDownloader.cpp);
// joining, staying, leaving and returning (DashNetworkJoin.cpp); the cycle body, the hop over the
// dash networks and the visit of one dash (HopCycle.cpp).
//
// Only networks the user already trusts are joined by a cycle: the network of a known device
// (one of the store's remembered loggers) or one whose password the user saved. Anyone can
// broadcast an open network named like a dash; joining it would move the computer off its own
// network every minute.
//
// Everything runs on the store's thread. The coordinator holds its store weakly and every
// coroutine checks, after each wait, that the store and the coordinator still exist; waits run on
// the injected clock. A cycle is cancelled through its stop token (the kickoff's), `abortHop`, or
// the store's cancel request; every long operation polls `cancelled()`.
#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "downloads/AutoDownloadCoordinator.h"
#include "platform/LocationAuthorizing.h"
#include "platform/WiFiNetwork.h"

namespace zavora {

class AutoDownloader final : public AutoDownloadCoordinator {
public:
    AutoDownloader(DownloadsStore& store, AutoDownloadMode mode, double interval,
                   std::shared_ptr<WiFiScanner> scanner,
                   std::shared_ptr<LocationAuthorizing> location, HopTiming timing,
                   std::shared_ptr<WiFiPasswordStore> passwords, MakeClient makeClient,
                   Clock& clock);
    ~AutoDownloader() override;

    AutoDownloadMode mode() const override { return m_mode; }
    double interval() const override { return m_interval; }
    void setInterval(double seconds) { m_interval = seconds; }
    const HopTiming& timing() const { return m_timing; }
    void setTiming(HopTiming timing) { m_timing = std::move(timing); }
    bool isRunning() const override { return m_running; }
    // When the body of the last cycle began.
    std::optional<Clock::TimePoint> lastRun() const { return m_lastRun; }
    // The dash network the computer stays on after the user connected to it.
    const std::optional<WiFiNetwork>& attached() const { return m_attached; }
    // The dash network of a user connection whose password the dash refused.
    const std::optional<WiFiNetwork>& awaitingPassword() const { return m_awaitingPassword; }

    void start() override;
    void stop() override;
    QCoro::Task<QList<DownloadRunSummary>> runOnce() override;
    QCoro::Task<> runIfDue(Clock::TimePoint now) override;
    QCoro::Task<> scanIfDue(Clock::TimePoint now) override;
    void networkPathChanged() override { m_scanWaitsForInterface = false; }

    QCoro::Task<std::optional<DownloadRunSummary>> connect(QString ssid) override;
    QCoro::Task<> cancelPasswordRetry() override;
    QCoro::Task<bool> leave(QString deviceID) override;
    void abortVisit(const QString& deviceID) override;

    std::optional<QString> pendingRestore() const override { return m_pendingRestore; }
    QCoro::Task<bool> settled(QString previous) override;

    WiFiScanner* scanner() const override { return m_scanner.get(); }
    LocationAuthorizing* location() const override { return m_location.get(); }
    WiFiPasswordStore& passwords() const override { return *m_passwords; }
    void requestLocationPermission() override;

    // The text of a failure in the logs: "domain/code description [own text]".
    static QString describe(const std::exception_ptr& error);
    // The key of a network within one hop: the serial of a dash network name, else the name.
    static QString networkKey(const QString& ssid);
    // Whether a dash's identity is that of the dash network joined (serial, else name).
    static bool identityMatches(const DeviceInfo& info, const QString& ssid);
    // A location status in the logs: its case name.
    static QString statusName(LocationAuthorization status);
    // A network's security in the logs: "🔒", "aberta" or "segurança ?".
    static QString securityMark(const WiFiNetwork& network);
    // A network to return to in the logs: its name, or "(nenhuma)" for the empty text.
    static QString shown(const QString& previous);

private:
    using Summaries = QList<DownloadRunSummary>;
    using Body = std::function<QCoro::Task<Summaries>()>;

    // True while this coordinator and its store exist (checked after every wait).
    class Alive {
    public:
        explicit Alive(const AutoDownloader& c) : m_life(c.m_life), m_store(c.m_store) {}
        explicit operator bool() const { return !m_life.expired() && m_store; }

    private:
        std::weak_ptr<const int> m_life;
        QPointer<DownloadsStore> m_store;
    };

    // ---- Admission, start and stop, the scan
    void onLocationChange();
    void kickoff();
    QCoro::Task<Summaries> runCycle(std::stop_token stop);
    QCoro::Task<std::optional<Summaries>> exclusive(Body body, std::stop_token stop);
    void release(qint64 token);
    QCoro::Task<QList<WiFiNetwork>> scanDashes();
    bool cancelled() const;

    // ---- Joining and leaving
    QCoro::Task<Summaries> hop(QList<WiFiNetwork> networks, bool stay);
    QCoro::Task<bool> restore(QString previous, bool interruptible);
    bool refers(const QString& id, const WiFiNetwork& network) const;

    // ---- The cycle and the visits
    QCoro::Task<Summaries> cycleBody();
    QCoro::Task<Summaries> hopAll();
    bool trusted(const WiFiNetwork& network, bool hasPassword) const;
    // The body after a dismissed password prompt: the owed return, nothing downloaded.
    QCoro::Task<Summaries> restoreOwed();
    QCoro::Task<DownloadRunSummary> visit(WiFiNetwork network, bool download);
    QCoro::Task<std::shared_ptr<DashClient>> waitForDash(WiFiNetwork network);
    QCoro::Task<QList<std::shared_ptr<DashClient>>> candidates(WiFiNetwork network);
    // None when the operation succeeded, else its last failure.
    QCoro::Task<std::optional<std::exception_ptr>> retry(
        QList<double> delays, QString what, std::function<bool(const std::exception_ptr&)> stopIf,
        std::function<QCoro::Task<>()> operation);
    // Waits the seconds (none when not positive); a cancelled cycle cuts it short when
    // `interruptible`.
    QCoro::Task<> pause(double seconds, bool interruptible = true);

    const AutoDownloadMode m_mode;
    double m_interval;
    HopTiming m_timing;
    bool m_running = false;
    std::optional<Clock::TimePoint> m_lastRun;
    const std::shared_ptr<LocationAuthorizing> m_location;
    const std::shared_ptr<WiFiPasswordStore> m_passwords;
    const QPointer<DownloadsStore> m_store;
    const std::shared_ptr<WiFiScanner> m_scanner;
    const MakeClient m_makeClient;
    QHash<QString, std::shared_ptr<DashClient>> m_clientsBySSID;
    std::shared_ptr<std::stop_source> m_kickoff;
    bool m_inFlight = false;
    std::optional<QString> m_pendingRestore;
    std::optional<Clock::TimePoint> m_lastScan;
    // The failure of the last scan, logged once until the scans' state changes.
    std::optional<QString> m_scanFailure;
    // The last scan found no Wi-Fi interface: the periodic scan waits for a change of the
    // network path before it tries again.
    bool m_scanWaitsForInterface = false;
    qint64 m_cycleToken = 0;
    qint64 m_stopEpoch = 0;
    std::optional<QString> m_rejected;
    std::optional<WiFiNetwork> m_visiting;
    bool m_abortHop = false;
    std::optional<WiFiNetwork> m_attached;
    std::optional<WiFiNetwork> m_awaitingPassword;
    // The stop token of the admitted cycle (empty for a user connection).
    std::stop_token m_cycleStop;
    Clock& m_clock;
    const std::shared_ptr<const int> m_life = std::make_shared<const int>(0);
};

}  // namespace zavora
