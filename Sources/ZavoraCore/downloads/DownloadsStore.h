// The downloads store: one object per opened library, on the GUI thread, that the downloads and
// database screens read. It keeps the device cards, the remembered devices ("dispositivos.json"),
// the session rows of the connected loggers and the user's selection; lets one task at a time talk
// to the loggers through its dash access gate; finds loggers with its search loop and its watch
// of the network path; runs downloads (preparation, one transfer at a time under a watchdog,
// storing into the library, the download index, the goodbye); imports and exports session files;
// and carries the Wi-Fi password and logger PIN prompts. It owns the session library, the record
// database client, the client slots and the automatic-download coordinator.
//
// Every observed field is a Q_PROPERTY with its own change signal, emitted only when a new value
// differs from the old. Every wait (loops, deadlines, watchdogs, prompt deadlines) runs on the
// injected clock. File work (importing, exporting, storing a transfer with its inflated copy)
// runs on a worker thread; its results are applied here. Operations ending in `Locked` run inside
// a holder of the gate and never take it; the gate is not re-entrant.
//
// The members are grouped as the work is: records and start-up (DownloadsStore.cpp), registry
// and cards (DownloadsRegistry.cpp), rows and derived views (DownloadsRows.cpp), gate and
// connection state (DownloadsGate.cpp), listing (DownloadsListing.cpp), the search loop
// (DownloadsSearch.cpp), runs (DownloadsRun.cpp), transfers and folders (DownloadsTransfer.cpp),
// prompts and connecting (DownloadsPrompts.cpp), bookkeeping (DownloadsBookkeeping.cpp), import
// (DownloadsImport.cpp), export (DownloadsExport.cpp), composition (DownloadsComposition.cpp).
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "cloud/CloudConfig.h"
#include "devices/DashClient.h"
#include "devices/DeviceState.h"
#include "downloads/AutoDownloadCoordinator.h"
#include "downloads/DashAccessGate.h"
#include "downloads/DownloadRecords.h"
#include "downloads/DownloadTimeouts.h"
#include "downloads/DownloadsScenario.h"
#include "downloads/Latch.h"
#include "library/DownloadIndex.h"
#include "library/LibraryBank.h"
#include "library/LibraryRows.h"
#include "library/SessionDatabase.h"
#include "library/SessionStorage.h"
#include "support/AsyncGate.h"
#include "support/Clock.h"

namespace zavora {

class CloudSync;
class LibraryLock;
class DesktopFiles;
class DownloadNotifier;
class NetworkPathMonitoring;

// What removing sessions from the library did: the ids removed, and per file the reason it was
// kept (the trash refused, or the stored path lies outside the library); kept files keep their
// record.
struct RemovalSummary {
    QStringList removed;
    QMap<QString, QString> kept;  // entry id -> reason
    // One line for the user; empty when everything was removed.
    QString text() const;
    bool operator==(const RemovalSummary&) const = default;
};

struct ExportResult {
    QStringList exported;           // paths written, in entry order
    QMap<QString, QString> failed;  // session file name -> message
    // Every failed session by its library key: two sessions may share a file name.
    QMap<QString, QString> failedByID;  // entry id -> message
};

class DownloadsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<zavora::DeviceEntry> devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QList<zavora::SessionRow> sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool hasSearched READ hasSearched NOTIFY hasSearchedChanged)
    Q_PROPERTY(QSet<QString> doneDeviceIDs READ doneDeviceIDs NOTIFY doneDeviceIDsChanged)
    Q_PROPERTY(QStringList runRowIDs READ runRowIDs NOTIFY runRowIDsChanged)
    Q_PROPERTY(zavora::LocalNetworkState localNetwork READ localNetwork NOTIFY localNetworkChanged)
    Q_PROPERTY(std::optional<QString> listingError READ listingError NOTIFY listingErrorChanged)
    Q_PROPERTY(bool dashNotFound READ dashNotFound NOTIFY dashNotFoundChanged)
    Q_PROPERTY(bool autoBusy READ autoBusy NOTIFY autoBusyChanged)
    Q_PROPERTY(bool indexDirty READ indexDirty NOTIFY indexDirtyChanged)
    Q_PROPERTY(bool cancelRequested READ cancelRequested NOTIFY cancelRequestedChanged)
    Q_PROPERTY(bool autoDownloadEnabled READ autoDownloadEnabled NOTIFY autoDownloadEnabledChanged)
    Q_PROPERTY(
        zavora::AutoDownloadActivity autoActivity READ autoActivity NOTIFY autoActivityChanged)
    Q_PROPERTY(bool onlyNew READ onlyNew WRITE setOnlyNew NOTIFY onlyNewChanged)
    Q_PROPERTY(
        bool onlyValidLaps READ onlyValidLaps WRITE setOnlyValidLaps NOTIFY onlyValidLapsChanged)
    Q_PROPERTY(
        QList<zavora::WiFiNetwork> nearbyNetworks READ nearbyNetworks NOTIFY nearbyNetworksChanged)
    Q_PROPERTY(std::optional<QString> connectingDeviceID READ connectingDeviceID NOTIFY
                   connectingDeviceIDChanged)
    Q_PROPERTY(std::optional<QString> disconnectingDeviceID READ disconnectingDeviceID NOTIFY
                   disconnectingDeviceIDChanged)
    Q_PROPERTY(std::optional<zavora::AvailableDash> passwordRequest READ passwordRequest NOTIFY
                   passwordRequestChanged)
    Q_PROPERTY(quint64 passwordRequestID READ passwordRequestID NOTIFY passwordRequestChanged)
    Q_PROPERTY(bool passwordRejected READ passwordRejected NOTIFY passwordRejectedChanged)
    Q_PROPERTY(std::optional<zavora::AlfanoPinRequest> alfanoPinRequest READ alfanoPinRequest NOTIFY
                   alfanoPinRequestChanged)
    Q_PROPERTY(QSet<QString> disconnectedDeviceIDs READ disconnectedDeviceIDs NOTIFY
                   disconnectedDeviceIDsChanged)
    Q_PROPERTY(
        QStringList selectedSessionIDs READ selectedSessionIDs NOTIFY selectedSessionIDsChanged)
    Q_PROPERTY(qint64 indexRevision READ indexRevision NOTIFY indexRevisionChanged)
    Q_PROPERTY(int fileWork READ fileWork NOTIFY fileWorkChanged)
    Q_PROPERTY(QList<zavora::KnownDevice> known READ known NOTIFY knownChanged)
    Q_PROPERTY(bool disconnectWhenDone READ disconnectWhenDone WRITE setDisconnectWhenDone NOTIFY
                   disconnectWhenDoneChanged)
    Q_PROPERTY(std::optional<QString> loggerRefusal READ loggerRefusal NOTIFY loggerRefusalChanged)

public:
    // One logger client known to the store; shared by the slot list and running operations.
    struct Expected {
        std::optional<QString> name;
        std::optional<QString> serial;
        bool operator==(const Expected&) const = default;
    };
    struct ClientSlot {
        std::shared_ptr<DashClient> client;
        std::optional<DeviceInfo> info;
        std::optional<Expected> expected;
    };
    using Slot = std::shared_ptr<ClientSlot>;

    // One device's share of a run.
    struct Plan {
        Slot slot;
        DeviceInfo info;
        QList<SessionRow> targets;
    };

    using Clients = QList<std::shared_ptr<DashClient>>;
    using DiscoverClients = std::function<QCoro::Task<Clients>()>;
    using LocalNetworkProbe = std::function<QCoro::Task<LocalNetworkState>()>;

    // What a test or a composition may put in place of the defaults.
    struct Options {
        Clock* clock = nullptr;  // the system clock when absent
        // The record database: absent opens the library's own "banco"; a null pointer means none.
        std::optional<std::shared_ptr<LibraryBank>> bank;
        std::shared_ptr<DesktopFiles> desktopFiles;  // the system's trash when absent
        // Whether the store keeps a sync driver over its record database; the demo graph has
        // none (it runs without a backend, and its account section says so).
        bool sync = true;
    };

    DownloadsStore(SessionStorage storage, Clients clients, Options options, QObject* parent);
    DownloadsStore(SessionStorage storage, Clients clients = {});
    ~DownloadsStore() override;

    // ---- Composition (the live and demo graphs; the staged states of the downloads screen)
    // `cloud` is the backend the user signed in to; without it, the program's built-in one.
    static std::unique_ptr<DownloadsStore> live(const QString& root,
                                                std::optional<CloudConfig> cloud = std::nullopt);
    static std::unique_ptr<DownloadsStore> mock(const QString& root,
                                                std::shared_ptr<DashClient> client);
    static QCoro::Task<std::unique_ptr<DownloadsStore>> scenario(DownloadsScenario scenario,
                                                                 QString root);
    // The same, waited for: for hosts that build a state before showing it.
    static std::unique_ptr<DownloadsStore> staged(DownloadsScenario scenario, const QString& root);

    // ---- Observed state
    const QList<DeviceEntry>& devices() const { return m_devices; }
    const QList<SessionRow>& sessions() const { return m_sessions; }
    bool isDownloading() const { return m_isDownloading; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool hasSearched() const { return m_hasSearched; }
    const QSet<QString>& doneDeviceIDs() const { return m_doneDeviceIDs; }
    const QStringList& runRowIDs() const { return m_runRowIDs; }
    LocalNetworkState localNetwork() const { return m_localNetwork; }
    const std::optional<QString>& listingError() const { return m_listingError; }
    bool dashNotFound() const { return m_dashNotFound; }
    bool autoBusy() const { return m_autoBusy; }
    bool indexDirty() const { return m_indexDirty; }
    bool cancelRequested() const { return m_cancelRequested; }
    bool autoDownloadEnabled() const { return m_autoDownloadEnabled; }
    AutoDownloadActivity autoActivity() const { return m_autoActivity; }
    bool onlyNew() const { return m_onlyNew; }
    bool onlyValidLaps() const { return m_onlyValidLaps; }
    const QList<WiFiNetwork>& nearbyNetworks() const { return m_nearbyNetworks; }
    const std::optional<QString>& connectingDeviceID() const { return m_connectingDeviceID; }
    const std::optional<QString>& disconnectingDeviceID() const { return m_disconnectingDeviceID; }
    const std::optional<AvailableDash>& passwordRequest() const { return m_passwordRequest; }
    quint64 passwordRequestID() const { return m_passwordRequestID; }
    bool passwordRejected() const { return m_passwordRejected; }
    const std::optional<AlfanoPinRequest>& alfanoPinRequest() const { return m_alfanoPinRequest; }
    const QSet<QString>& disconnectedDeviceIDs() const { return m_disconnectedDeviceIDs; }
    const QStringList& selectedSessionIDs() const { return m_selectedSessionIDs; }
    qint64 indexRevision() const { return m_indexRevision; }
    const QList<KnownDevice>& known() const { return m_known; }
    bool disconnectWhenDone() const { return m_disconnectWhenDone; }
    // Why this window leaves the loggers alone (see `mayUseLoggers`), in words for the user: the
    // refusal of `writeRefusal` while this window does not hold the library; none while it does.
    const std::optional<QString>& loggerRefusal() const { return m_loggerRefusal; }

    // Setters of the observed state (equal values are stored silently). The screens set the
    // filters; the coordinator, the staged scenarios and the run set the rest.
    void setDevices(const QList<DeviceEntry>& v);
    void setSessions(const QList<SessionRow>& v);
    void setIsDownloading(bool v);
    void setIsRefreshing(bool v);
    void setHasSearched(bool v);
    void setDoneDeviceIDs(const QSet<QString>& v);
    void setRunRowIDs(const QStringList& v);
    void setLocalNetwork(LocalNetworkState v);
    void setListingError(const std::optional<QString>& v);
    void setDashNotFound(bool v);
    void setAutoBusy(bool v);
    void setIndexDirty(bool v);
    void setCancelRequested(bool v);
    void setAutoActivity(AutoDownloadActivity v);
    void setOnlyNew(bool v);
    // Stores the flag (notifying only on a change) and rebuilds every device's rows, always.
    void setOnlyValidLaps(bool v);
    void setNearbyNetworks(const QList<WiFiNetwork>& v);
    void setConnectingDeviceID(const std::optional<QString>& v);
    void setDisconnectingDeviceID(const std::optional<QString>& v);
    // A new present request gets a new request id; clearing keeps the id of the last one.
    void setPasswordRequest(const std::optional<AvailableDash>& v);
    void setPasswordRejected(bool v);
    void setDisconnectedDeviceIDs(const QSet<QString>& v);
    // Empties the set of devices the user disconnected (an automatic cycle begins).
    void clearDisconnected() { setDisconnectedDeviceIDs({}); }
    void setSelectedSessionIDs(const QStringList& v);
    void setKnown(const QList<KnownDevice>& v);
    void setDisconnectWhenDone(bool v);

    // ---- Plain state
    const SessionStorage& storage() const { return m_storage; }
    SessionDatabase& database() const { return *m_database; }
    LibraryBank* bank() const { return m_bank.get(); }
    // The sync driver of the library's record database (none without one); not started here.
    CloudSync* cloud() const { return m_cloud.get(); }
    Clock& clock() const { return *m_clock; }
    const DownloadIndex& index() const { return m_index; }
    // The index as views read it (follow `indexRevision`).
    DownloadIndex downloadIndex() const { return m_index; }
    QList<DatabaseEntry> databaseEntries() const;
    // The entries of the sessions named by their ids (device id, "#", session id) only: a few
    // looked up without checking the files of the whole library.
    QList<DatabaseEntry> databaseEntries(const QSet<QString>& ids) const;
    qint64 bankGeneration() const { return m_bankGeneration; }
    const QList<Slot>& clientSlots() const { return m_slots; }
    DownloadTimeouts timeouts;
    Clock::Duration searchInterval = std::chrono::seconds(5);
    Clock::Duration connectedInterval = std::chrono::seconds(15);
    int missLimit = 2;
    Clock::Duration farewellBefore = std::chrono::milliseconds(1500);
    Clock::Duration farewellAfter = std::chrono::seconds(1);
    // How long a PIN prompt waits for the user before it gives up (the logger's attempt fails).
    Clock::Duration pinTimeout = std::chrono::minutes(2);
    bool refreshOnOpen = true;
    bool networkPending = false;
    std::shared_ptr<DownloadNotifier> notifier;
    DiscoverClients discoverClients;
    LocalNetworkProbe localNetworkProbe;
    std::shared_ptr<NetworkPathMonitoring> pathMonitor;
    AutoDownloadCoordinator* autoDownload() const { return m_autoDownload.get(); }
    void setAutoDownloadCoordinator(std::unique_ptr<AutoDownloadCoordinator> coordinator);
    const QMap<QString, QList<DashSession>>& rawLists() const { return m_rawLists; }
    const QHash<QString, int>& misses() const { return m_misses; }

    // ---- Device names and bookkeeping
    std::optional<QString> alias(const QString& id) const;
    QString title(const DeviceEntry& entry) const;
    QString titleOfDeviceID(const QString& id) const;
    void rename(const QString& id, const std::optional<QString>& alias);
    QCoro::Task<DownloadRunSummary> redownload(QSet<QString> rowIDs);
    // Fetches the selected rows (again, for those already downloaded). With `within`, only the
    // selected rows whose id is in it (the rows a screen shows); the other marks stay as they are.
    QCoro::Task<DownloadRunSummary> downloadSelected(
        std::optional<QSet<QString>> within = std::nullopt);
    RemovalSummary forgetDownloads(const QString& id, bool deleteFiles);
    RemovalSummary removeFromDatabase(const QSet<QString>& ids, bool deleteFiles);

    // ---- Cards
    DeviceCardStatus cardStatus(const DeviceEntry& entry) const;
    DeviceCardStatus cardStatus(const AvailableDash& dash) const;

    // ---- Import and export
    static const DeviceInfo& importDevice();
    static const QSet<QString>& importExtensions();
    // Files and folders; the file work runs on a worker thread.
    QCoro::Task<ImportSummary> importFiles(QStringList paths);
    void refreshImported();
    // At start-up: finishes or removes what stores cut short left in the library (the temporary
    // files SessionStorage::leftovers found).
    void recoverInterruptedStores(const QStringList& leftovers);
    // Recorded sessions whose row lacks the digest of their file in place get it in the
    // background: the files are hashed off the GUI thread, then the index is saved once (saves
    // meanwhile write those rows as they are). Until then they count as files waiting to go up.
    // The main window starts it once it shows; the store's end stops it.
    void startCompletingDigests();
    bool completingDigests() const { return !m_digestsLater.isEmpty(); }
    QStringList exportConflicts(const QSet<QString>& ids, const QString& folder) const;
    QCoro::Task<ExportResult> exportFiles(QSet<QString> ids, QString folder, bool replacing);

    // ---- Registry and joinable dashes
    static bool isIPLike(const QString& text);
    static bool matches(const AvailableDash& dash, const DeviceInfo& info);
    void remember(const DeviceInfo& info);
    void forget(const QString& id);
    void dropState(const QString& id);
    QList<AvailableDash> availableDashes() const;
    std::optional<AvailableDash> availableDash(const DeviceEntry& entry) const;
    QList<AvailableDash> unlistedDashes() const;
    QList<SessionRow> visibleSessions() const;
    void upsertDevice(const DeviceInfo& info, ConnectionStatus status,
                      const std::optional<QString>& message);

    // ---- Rows and selection
    void replaceRows(const QString& deviceID, const QList<DashSession>& list);
    void updateRow(const QString& rowID, const std::function<void(SessionRow&)>& change);
    void toggleSelection(const QString& rowID);
    QList<SessionRow> selectedRows() const;
    QCoro::Task<DownloadRunSummary> downloadNew();
    QCoro::Task<DownloadRunSummary> download(QSet<QString> rowIDs);
    QCoro::Task<> refresh();
    // Completes a session from its file: date and time from the file's header, the driver and
    // track it carries where the session has none, laps, best lap. False (session unchanged) when
    // the file cannot be read or parsed.
    static bool fill(DashSession& session, const std::optional<QString>& path);

    // ---- Derived views
    static bool hasValidLap(const DashSession& session);
    bool includes(const DashSession& session) const;
    int newSessionCount() const;
    std::optional<OverallProgress> overallProgress() const;
    std::optional<SessionRow> row(const QString& id) const;
    QList<double> lapTimes(const SessionRow& row) const;
    QList<double> lapTimesForRowID(const QString& id) const;
    static std::optional<double> deltaBestLap(const QList<double>& a, const QList<double>& b);
    QList<SessionRow> chartSessions() const;
    static QStringList selectAllTargets(const QList<SessionRow>& rows);
    void toggleSelectAll(const QStringList& ids);
    void cancelDownload();
    QCoro::Task<> toggleAutoDownload(bool on);

    // ---- Gate and connection state
    QCoro::Task<> acquireGate();
    void releaseGate();
    bool gateHeld() const { return m_gate.held(); }
    // Takes the gate only when it is free; never waits.
    bool tryTakeGate();
    QCoro::Task<DownloadRunSummary> syncLocked(std::shared_ptr<DashClient> client,
                                               std::optional<Expected> expected);
    QCoro::Task<DownloadRunSummary> listLocked(std::shared_ptr<DashClient> client,
                                               std::optional<Expected> expected);
    DeviceState state(const DeviceEntry& entry) const;
    bool isAvailable(const DeviceEntry& entry) const;
    void goOffline(const std::optional<QString>& id, const std::optional<QString>& message);
    void setAutoDownload(bool on);
    // `staged`: files prepared for the records just added, not yet renamed into place (their
    // digests are read from the prepared files).
    void saveIndex(const QList<PreparedSession>& staged = {});
    void reloadFromBank();
    // After a reload: the sessions the reload no longer holds because their records were deleted
    // (not those whose records no longer read) leave the library by the rule of a deletion here;
    // returns their entry ids.
    QStringList trashFilesOfRemovedSessions(const DownloadIndex& before);
    // Why the library cannot take a new session now, in words for the user: another window holds
    // the library, its folder went or refuses writes, or its database refuses them. None when it
    // can. Asks no file of the folder while this window holds it (see LibraryLock.h).
    std::optional<QString> writeRefusal() const;
    // Whether this window holds the library (its lock, see LibraryLock.h): only the holder
    // writes in the library folder.
    bool holdsLibrary() const;
    // Whether this window may talk to the loggers now: only the window that holds the library
    // searches for them, lists their sessions, connects to them or runs the automatic download.
    // Another window on the same library would list sessions it cannot store, with marks gone
    // stale, and take a dash's only connection from the holder's download in flight. Asks the lock
    // again (a folder that came back is held from then on) and keeps the answer in
    // `loggerRefusal`.
    bool mayUseLoggers();
    // Whether the database holds a record of that entry id that this version cannot read (and
    // must not write over by storing the session again), and what a store refused for it says.
    bool hasUnreadableRecord(const QString& entryID) const;
    static inline const QString unreadableRecordText = QStringLiteral(
        "a biblioteca já tem um registro desta sessão que esta versão do Velmora não consegue "
        "ler; ele fica como está");
    void saveKnown();

    // ---- Listing and rediscovery
    QCoro::Task<bool> refreshSlot(Slot slot, bool quiet, bool silentFail);
    QCoro::Task<> refreshLocked();
    QCoro::Task<> rediscover(bool markOffline);
    Slot addClient(std::shared_ptr<DashClient> client);

    // ---- Search loop and network watch
    void startSearching();
    void stopSearching();
    bool isSearching() const { return m_searchStop != nullptr; }
    void shutDown();
    // Quitting: stops what would start new work (the search loop, automatic downloads, the
    // cloud's loop) and cancels a running download, whose transfer removes its temporary file;
    // file work that already started (a transfer's storing, an import, an export) goes on until
    // its files are in place and recorded. `quitSettled()` is true once nothing is left;
    // `fileWorkChanged` and `isDownloadingChanged` tell when that may have changed.
    void prepareToQuit();
    bool quitSettled() const { return m_fileWork == 0 && !m_isDownloading; }
    // Stopping never resumes a waiting coroutine inline: a stop request wakes it through a queued
    // call of the event loop. The owner that tears stores down where no event-loop turn follows
    // (the program after its loop returned, a test that ends) calls this once they are gone: the
    // posted events of this thread run until the work they stopped has ended and freed what it
    // held (its frames, its timers).
    static void endStoppedWork();
    // Pieces of file work running now: storing a transfer, an import, an export.
    int fileWork() const { return m_fileWork; }
    QCoro::Task<Clock::Duration> searchStep();
    QCoro::Task<> searchTick();
    void startNetworkMonitoring();
    QCoro::Task<> networkChanged();
    QCoro::Task<> checkLocalNetwork();
    void allowLocation();
    bool showsSearching() const;
    bool isConnecting(const DeviceEntry& entry) const;

    // ---- Runs
    QCoro::Task<DownloadRunSummary> run(std::optional<QList<Slot>> chosen,
                                        std::optional<QSet<QString>> only, bool automatic);
    QCoro::Task<> farewellLocked(QString id);
    QCoro::Task<> disconnect(QString id);
    QString chooseFolder(const DeviceInfo& info) const;
    void migrateFolder(const DeviceInfo& info);
    void persistIndex(const QList<PreparedSession>& staged = {});  // throws the write failure
    // Notes a device's row, and one of its session records, as changed since the last write.
    void noteIndexChange(const QString& deviceID, const std::optional<QString>& sessionKey = {});

    // ---- Connecting and prompts
    QCoro::Task<DownloadRunSummary> connect(QString id);
    // Answers the password prompt `requestID`; a stale id (another prompt replaced it) is ignored.
    QCoro::Task<DownloadRunSummary> submitPassword(QString password, AvailableDash dash,
                                                   quint64 requestID);
    // Dismisses the password prompt `requestID`; another prompt is left alone.
    void cancelPasswordRequest(quint64 requestID);
    // The Alfano client's PIN prompt. Shown only while an operation the user started runs (a
    // quiet search step or an automatic cycle never asks); gives up after `pinTimeout` or when
    // `stop` is requested. None when dismissed, replaced, timed out or not shown.
    QCoro::Task<std::optional<QString>> requestAlfanoPin(QString name, bool wrong,
                                                         std::stop_token stop = {});
    void submitAlfanoPin(const QString& pin, quint64 requestID);
    void cancelAlfanoPin(quint64 requestID);
    // True while an operation the user started talks to the loggers.
    bool userOperationRunning() const { return m_userOperations > 0; }

signals:
    void devicesChanged();
    void sessionsChanged();
    void isDownloadingChanged();
    void isRefreshingChanged();
    void hasSearchedChanged();
    void doneDeviceIDsChanged();
    void runRowIDsChanged();
    void localNetworkChanged();
    void listingErrorChanged();
    void dashNotFoundChanged();
    void autoBusyChanged();
    void indexDirtyChanged();
    void cancelRequestedChanged();
    void autoDownloadEnabledChanged();
    void autoActivityChanged();
    void onlyNewChanged();
    void onlyValidLapsChanged();
    void nearbyNetworksChanged();
    void connectingDeviceIDChanged();
    void disconnectingDeviceIDChanged();
    void passwordRequestChanged();
    void passwordRejectedChanged();
    void alfanoPinRequestChanged();
    void disconnectedDeviceIDsChanged();
    void selectedSessionIDsChanged();
    void indexRevisionChanged();
    void fileWorkChanged();
    void knownChanged();
    void disconnectWhenDoneChanged();
    void loggerRefusalChanged();
    // Sessions left the library: removed here, or (`elsewhere`) deleted on another computer and
    // gone at a reload. Entry ids.
    void sessionsRemoved(const QStringList& ids, bool elsewhere);

private:
    // The one transfer in flight of a logger: its stop, and the end a disconnection waits for.
    struct Transfer {
        std::stop_source stop;
        Latch done;
    };
    struct PinWait;
    class UserOperation;
    friend class UserOperation;
    class FileWork;
    friend class FileWork;

    template <typename T, typename Signal>
    void assign(T& field, const T& value, Signal signal);
    void bumpIndexRevision();
    void loadKnown();
    void applyAfterListing(const DeviceInfo& info, const QList<DashSession>& list);
    bool prefersRedownload(const QString& rowID) const;
    std::optional<QString> slotDeviceID(const Slot& slot) const;

    QCoro::Task<std::optional<Plan>> prepare(Slot slot, std::optional<QSet<QString>> only,
                                             DownloadRunSummary& summary);
    void block(const std::optional<QString>& deviceID, const std::optional<QSet<QString>>& only,
               const QString& reason);
    QCoro::Task<> downloadPlan(Plan plan, DownloadRunSummary& summary);
    enum class TransferOutcome { stored, failed, cancelled, gone };
    QCoro::Task<TransferOutcome> transferOne(Plan plan, SessionRow target,
                                             DownloadRunSummary& summary);
    QCoro::Task<> leaveFinished(QStringList candidates, bool automatic);
    QCoro::Task<> searchLoop(QPointer<DownloadsStore> self, std::stop_token stop);
    void completeDigests(const QList<LibraryRows::MissingDigest>& missing);
    void scheduleLocalNetworkRecheck();
    void finishPin(quint64 requestID, std::optional<QString> pin);
    QStringList libraryPaths(const QList<DatabaseEntry>& entries) const;
    // The one rule of both deletions (here, and made on another computer): the files a recorded
    // session uses (besides the sessions `leaving`, entry ids) never go to the trash; `trashable`
    // gives a record's files that may go (inside the library, there, not in `used`); a day folder
    // the trash left empty inside the library goes too.
    QSet<QString> filesInUse(const QSet<QString>& leaving) const;
    QStringList trashable(const DownloadRecord& record, const QSet<QString>& used) const;
    void removeEmptyDayFolders(const QStringList& trashed);
    // Marks the rows a run was asked for (every new row without `only`) with the reason it did
    // not start.
    void refuseRows(const std::optional<QSet<QString>>& only, const QString& reason);

    SessionStorage m_storage;
    Clock* m_clock;
    std::shared_ptr<LibraryBank> m_bank;
    std::unique_ptr<SessionDatabase> m_database;
    std::unique_ptr<CloudSync> m_cloud;
    std::shared_ptr<DesktopFiles> m_desktopFiles;
    std::unique_ptr<LibraryLock> m_lock;
    DownloadIndex m_index;
    // What changed in m_index since it was last written: every change to it is noted here, and
    // a write takes only these rows.
    LibraryRows::IndexChanges m_indexChanges;
    QList<Slot> m_slots;
    DashAccessGate m_gate;
    // One import at a time (each numbers names against the last); shared so that an import
    // still running keeps it after the store is gone.
    std::shared_ptr<AsyncGate> m_importGate = std::make_shared<AsyncGate>();
    std::unique_ptr<AutoDownloadCoordinator> m_autoDownload;

    QList<DeviceEntry> m_devices;
    QList<SessionRow> m_sessions;
    bool m_isDownloading = false;
    bool m_isRefreshing = false;
    bool m_hasSearched = false;
    QSet<QString> m_doneDeviceIDs;
    QStringList m_runRowIDs;
    LocalNetworkState m_localNetwork = LocalNetworkState::ok;
    std::optional<QString> m_listingError;
    bool m_dashNotFound = false;
    bool m_autoBusy = false;
    bool m_indexDirty = false;
    bool m_cancelRequested = false;
    bool m_autoDownloadEnabled = false;
    AutoDownloadActivity m_autoActivity = AutoDownloadActivity::idle;
    bool m_onlyNew = false;
    bool m_onlyValidLaps = false;
    QList<WiFiNetwork> m_nearbyNetworks;
    std::optional<QString> m_connectingDeviceID;
    std::optional<QString> m_disconnectingDeviceID;
    std::optional<AvailableDash> m_passwordRequest;
    quint64 m_passwordRequestID = 0;
    bool m_passwordRejected = false;
    std::optional<AlfanoPinRequest> m_alfanoPinRequest;
    QSet<QString> m_disconnectedDeviceIDs;
    QStringList m_selectedSessionIDs;
    qint64 m_indexRevision = 0;
    QList<KnownDevice> m_known;
    QList<QJsonValue> m_knownUnreadable;  // elements of the file that did not decode, kept as read
    bool m_disconnectWhenDone = false;
    std::optional<QString> m_loggerRefusal;

    QMap<QString, QList<DashSession>> m_rawLists;
    QHash<QString, int> m_misses;
    QHash<QString, std::shared_ptr<Transfer>> m_transfers;
    QSet<QString> m_redownloadRowIDs;  // rows fetched again: new until the new file is stored
    qint64 m_bankGeneration = 0;
    qint64 m_localNetworkGeneration = 0;
    bool m_monitoring = false;
    bool m_localNetworkRecheck = false;
    std::unique_ptr<std::stop_source> m_searchStop;
    std::shared_ptr<PinWait> m_pinWait;
    quint64 m_nextPinRequestID = 0;
    int m_userOperations = 0;
    int m_fileWork = 0;
    QSet<QString> m_digestsLater;  // hash keys of the files being hashed in the background
    std::stop_source m_digestsStop;
};

template <typename T, typename Signal>
void DownloadsStore::assign(T& field, const T& value, Signal signal) {
    if (field == value) return;
    field = value;
    emit(this->*signal)();
}

// Marks an operation the user started for as long as it lives (prompts may be shown meanwhile).
class DownloadsStore::UserOperation {
public:
    explicit UserOperation(DownloadsStore* store) : m_store(store) { ++store->m_userOperations; }
    UserOperation(const UserOperation&) = delete;
    UserOperation& operator=(const UserOperation&) = delete;
    ~UserOperation() {
        if (m_store) --m_store->m_userOperations;
    }

private:
    QPointer<DownloadsStore> m_store;
};

// Counts one piece of file work (see fileWork()) for as long as it lives.
class DownloadsStore::FileWork {
public:
    explicit FileWork(DownloadsStore* store) : m_store(store) {
        ++store->m_fileWork;
        emit store->fileWorkChanged();
    }
    FileWork(const FileWork&) = delete;
    FileWork& operator=(const FileWork&) = delete;
    ~FileWork() {
        if (!m_store) return;
        --m_store->m_fileWork;
        emit m_store->fileWorkChanged();
    }

private:
    QPointer<DownloadsStore> m_store;
};

}  // namespace zavora

Q_DECLARE_METATYPE(std::optional<zavora::AvailableDash>)
Q_DECLARE_METATYPE(std::optional<zavora::AlfanoPinRequest>)
