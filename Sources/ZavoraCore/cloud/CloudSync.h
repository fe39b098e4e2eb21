// The cloud sync driver: one long-lived object per opened library that holds the visible sync
// state, the signed-in session and the account profile, runs sync cycles (the core plans them,
// this executes each HTTP request and applies each step), keeps them going on its loop and its
// triggers, and offers every account operation a signed-in user can start inside the application.
//
// Sources: CloudSync.cpp (state, session, account calls), CloudSyncFlows.cpp (sign-in and second
// factors), CloudSyncLoop.cpp (loop and triggers), CloudSyncCycle.cpp (cycles), CloudSyncStatus.cpp
// (badge and notices).
//
// Time: every wait and age (the 3 s delay after a local change, the loop's waits, the 60 s rule
// of activation, token expiry) is read from the injected clock.
//
// Sessions: one renewal at a time; a renewal that finds the session already renewed by another
// caller takes that one. A cycle whose session is older than the installed one is cancelled in
// the core and started again with the installed one. A refused renewal ends the login only when
// the refused session is the installed one. Sign-out, account deletion and a lost login cancel a
// running cycle (its request is aborted and the core forgets it) and clear the local session
// before anything goes out; "sair" is sent afterwards with a short time-out and never awaited.
//
// Lifetime: the owner calls stop() before destroying the driver. stop() cancels the running cycle
// (also in the core) and every account call in flight, and waits for them to end, so nothing
// resumes later against a clock, transport or library that went with the owner. Sign-out, a lost
// login and account deletion cancel the account calls in flight without waiting: their answers
// belong to the account that left. Coroutines of the driver still suspended on anything else
// notice at their next resumption that the driver is gone and end quietly.
//
// Everything here runs on the GUI thread; the core's cycle steps run on the thread pool.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "cloud/AccountRecords.h"
#include "cloud/CloudClient.h"
#include "cloud/CloudConfig.h"
#include "cloud/CloudError.h"
#include "cloud/CloudLogin.h"
#include "cloud/CloudSession.h"
#include "cloud/CloudSyncTypes.h"
#include "cloud/SystemSignals.h"
#include "support/Clock.h"

class QNetworkAccessManager;

namespace zavora {

class AsyncGate;
class LocalDatabase;
class WiFiPasswordStore;
struct WaitingRead;

// The cycle in progress: callers that join it wait for `finished`.
class CloudSyncRun : public QObject {
    Q_OBJECT
public:
    bool done = false;
    void finish() {
        done = true;
        emit finished();
    }
signals:
    void finished();
};

class CloudSync : public QObject {
    Q_OBJECT
    Q_PROPERTY(zavora::CloudSyncState state READ state NOTIFY stateChanged)
    Q_PROPERTY(qint64 pending READ pending NOTIFY pendingChanged)
    Q_PROPERTY(std::optional<QDateTime> lastSync READ lastSync NOTIFY lastSyncChanged)
    Q_PROPERTY(qint64 missingFiles READ missingFiles NOTIFY missingFilesChanged)
    Q_PROPERTY(qint64 waitingFiles READ waitingFiles NOTIFY waitingFilesChanged)
    Q_PROPERTY(std::optional<zavora::CloudSession> session READ session NOTIFY sessionChanged)
    Q_PROPERTY(std::optional<zavora::CloudProfile> profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(std::optional<QString> notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(std::optional<zavora::CloudConfig> config READ config NOTIFY configChanged)
    Q_PROPERTY(bool downloadAll READ downloadAll WRITE setDownloadAll NOTIFY downloadAllChanged)
    Q_PROPERTY(quint32 failures READ failures NOTIFY failuresChanged)
    Q_PROPERTY(std::optional<QDateTime> nextAttempt READ nextAttempt NOTIFY nextAttemptChanged)
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)

public:
    using State = CloudSyncState;
    using Badge = CloudSyncBadge;
    using Profile = CloudProfile;
    using Step = CloudSyncStep;
    using End = CloudSyncEnd;
    using CodeKind = zavora::CodeKind;

    static inline const QString deletedNotice =
        QStringLiteral("Conta excluída. Os dados deste computador continuam aqui.");

    // The outside event sources; the live ones unless a test gives its own before start().
    struct Watchers {
        std::shared_ptr<NetworkReachability> network;
        std::shared_ptr<WakeSignal> wake;
        std::shared_ptr<ActivationSignal> activation;
        // The system's sources; the network one judged with the route to `backendHost`.
        static Watchers live(const QString& backendHost);
    };

    // `bank`: the record database of the account's data folder; `root`: the library root.
    // `clock` and `http` default to the system clock and the shared transport.
    CloudSync(std::shared_ptr<LocalDatabase> bank, QString root, std::optional<CloudConfig> config,
              std::shared_ptr<WiFiPasswordStore> secrets, Clock* clock = nullptr,
              QNetworkAccessManager* http = nullptr, QObject* parent = nullptr);
    ~CloudSync() override;

    // ---- configuration
    void configure(std::optional<CloudConfig> config);
    void use(std::shared_ptr<WiFiPasswordStore> secrets, std::optional<CloudConfig> config);
    void setWatchers(Watchers watchers);

    // ---- observed state
    const State& state() const { return m_state; }
    qint64 pending() const { return m_pending; }
    const std::optional<QDateTime>& lastSync() const { return m_lastSync; }
    qint64 missingFiles() const { return m_missingFiles; }
    // Recorded sessions of this library whose file is not on the backend yet: the session row
    // has no digest while its file is here, or the file row is still waiting to be sent (the
    // cycle uploads a file before it sends its row). "Em dia" only when there is none. Counted
    // off the GUI thread after every change of the database: a change made by this program reads
    // again only the rows it wrote; the whole database is read at the start and at the end of
    // each sync cycle (which changes the queue wholesale). The figure is that of the last count,
    // and a count runs again when the database changed while it ran.
    qint64 waitingFiles() const { return m_waitingFiles; }
    // True while a count of waitingFiles runs.
    bool countingWaitingFiles() const { return m_counting; }
    // How many counts of waitingFiles read the whole database.
    quint64 wholeWaitingCounts() const { return m_wholeCounts; }
    const std::optional<CloudSession>& session() const { return m_session; }
    const std::optional<Profile>& profile() const { return m_profile; }
    const std::optional<QString>& notice() const { return m_notice; }
    const std::optional<CloudConfig>& config() const { return m_config; }
    bool downloadAll() const { return m_downloadAll; }
    void setDownloadAll(bool all);
    quint32 failures() const { return m_failures; }
    const std::optional<QDateTime>& nextAttempt() const { return m_nextAttempt; }
    bool online() const { return m_online; }
    // The session's e-mail, else the profile's.
    std::optional<QString> email() const;

    // ---- replaceable from outside
    std::function<void()> onRemoteChange;  // called on the GUI thread after remote changes
    // Why this window may not write in its library now (another window holds it, or its folder
    // refuses writes), in words for the user; none when it may. A cycle writes in the library
    // folder (records, session files), so none runs while there is a reason: the state fails
    // with it instead. Unset: cycles always run.
    std::function<std::optional<QString>()> libraryRefusal;
    double interval() const { return m_interval; }
    void setInterval(double seconds) { m_interval = seconds; }
    std::optional<QString> appVersion;  // the application's version (QCoreApplication's)

    // ---- account operations (fail with CloudError unless said otherwise)
    QCoro::Task<void> setPassword(QString password);
    QCoro::Task<void> loadProfile();  // never fails
    QCoro::Task<void> saveName(QString name);
    QCoro::Task<void> signOut();  // never fails
    QCoro::Task<void> deleteAccount(QString email);
    QCoro::Task<QByteArray> rpc(QString name, QString body);
    QCoro::Task<QByteArray> cloudFunction(QString name, QString body);
    // A signed address on the backend's own scheme, host and port; none otherwise, on a non-2xx
    // answer or a transport failure. Never fails.
    QCoro::Task<std::optional<QByteArray>> downloadSigned(QString address);

    // ---- second factors and the driver's own sign-in flows
    QCoro::Task<QList<CloudFactor>> factors();
    QCoro::Task<TotpEnrollment> enrollTotp(QString name);
    QCoro::Task<void> verifyTotp(QString factorID, QString code);
    QCoro::Task<void> removeFactor(QString factorID);
    QCoro::Task<void> signIn(QString email, QString password);
    QCoro::Task<bool> createAccount(QString email, QString password);
    QCoro::Task<void> requestCode(QString email);
    QCoro::Task<void> recoverPassword(QString email);
    QCoro::Task<void> confirm(QString email, QString code, CodeKind kind);

    // ---- loop and triggers
    void start();
    void stop();
    void wake();
    void syncSoon();
    void network(bool online);
    // The wait after the cycle that just ended, from the core's retry schedule; none means
    // `interval`.
    std::optional<double> nextWait();
    // Runs a full cycle now, or joins the one in progress. Never fails.
    QCoro::Task<void> syncNow();
    // One cycle (a file cycle when `onlyFile` names a file's SHA-256); the end report, or none
    // when no report was reached. Never fails.
    QCoro::Task<std::optional<End>> cycle(std::optional<QString> onlyFile);
    // Runs a file cycle for one file once no cycle runs; true when the file is now present.
    QCoro::Task<bool> ensureFile(QString sha);
    bool isLoopRunning() const { return m_loopStop.has_value(); }

    // ---- status for the screens
    Badge badge() const;
    QString badgeTooltip() const;
    bool updateRequired() const;
    std::optional<GeneralNotice> generalNotice() const;

signals:
    void stateChanged();
    void pendingChanged();
    void lastSyncChanged();
    void missingFilesChanged();
    void waitingFilesChanged();
    void sessionChanged();
    void profileChanged();
    void noticeChanged();
    void configChanged();
    void downloadAllChanged();
    void failuresChanged();
    void nextAttemptChanged();
    void onlineChanged();

private:
    struct CycleOutcome;

    // state
    void setState(State s);
    void setPending(qint64 n);
    void setLastSync(std::optional<QDateTime> t);
    void setMissingFiles(qint64 n);
    void setWaitingFiles(qint64 n);
    // Counts waitingFiles again from the record database, on the thread pool: from every row
    // with `whole`, else from the rows written since the last count.
    void countWaitingFiles(bool whole);
    // Takes what a count read into m_tally and the figure.
    void applyWaiting(const WaitingRead& read);
    void setProfile(std::optional<Profile> p);
    void setNotice(std::optional<QString> n);
    void setFailures(quint32 n);
    void setNextAttempt(std::optional<QDateTime> t);
    void setOnline(bool online);
    void setSessionValue(std::optional<CloudSession> s);
    void refreshState();
    std::optional<CloudSession> readStoredSession() const;

    // sessions and account calls
    QCoro::Task<bool> setSession(std::optional<CloudSession> s);
    CloudClient client() const;  // throws CloudError when unconfigured
    QCoro::Task<CloudAccountResult> authed(CloudAction action, QStringList arguments);
    QCoro::Task<CloudSession> renew(CloudSession session, CloudClient client);
    QCoro::Task<void> loggedOut(QString reason);
    QCoro::Task<void> installSignedIn(CloudSession session);
    void cancelRunningCycle();
    // Cancels the running cycle and every account call in flight (their answers do not land);
    // with `wait`, returns once they have all ended. Later calls run under a fresh work.
    void cancelWork(bool wait);
    qint64 nowMs() const { return m_clock->wallNow().toMSecsSinceEpoch(); }

    // loop
    QCoro::Task<void> runLoop(std::stop_token stop);
    QCoro::Task<void> sleep(double seconds, std::stop_token loopStop);
    void watchTheSystem();
    void activated();

    // cycles
    QCoro::Task<CycleOutcome> runCycle(std::optional<QString> onlyFile);
    QCoro::Task<std::optional<End>> applyEnd(End end, bool full);
    void applyFailure(const CloudError& error, bool full);

    // fields in the order of the model
    State m_state = State::off();
    qint64 m_pending = 0;
    std::optional<QDateTime> m_lastSync;
    qint64 m_missingFiles = 0;
    qint64 m_waitingFiles = 0;
    bool m_counting = false;    // a count of waitingFiles runs
    bool m_countAgain = false;  // the database changed while it ran
    bool m_countWhole = true;   // the next count reads every row
    quint64 m_wholeCounts = 0;
    // What the count of waitingFiles knows of the rows, from its last whole count and the rows
    // written since: the digest of each recorded session that has one, the sessions without one
    // whose file is here, the file rows waiting to go up, and how many sessions name each digest.
    struct WaitingTally {
        QHash<QString, QString> digests;
        QSet<QString> here;
        QSet<QString> unsent;
        QHash<QString, qint64> named;
    };
    WaitingTally m_tally;
    std::optional<CloudSession> m_session;
    std::optional<Profile> m_profile;
    std::optional<QString> m_notice;
    std::optional<CloudConfig> m_config;
    bool m_downloadAll = true;
    std::shared_ptr<LocalDatabase> m_bank;
    QString m_root;
    std::shared_ptr<WiFiPasswordStore> m_secrets;
    QNetworkAccessManager* m_http;
    Clock* m_clock;
    double m_interval = 30.0;
    std::shared_ptr<CloudSyncRun> m_running;
    bool m_again = false;
    std::optional<std::stop_source> m_loopStop;
    std::unique_ptr<ClockTimer> m_soon;
    QMetaObject::Connection m_observer;
    QList<QMetaObject::Connection> m_observers;
    std::optional<std::stop_source> m_nap;
    quint64 m_napSerial = 0;
    std::optional<std::uint8_t> m_lastEnd;
    quint32 m_failures = 0;
    std::optional<QDateTime> m_nextAttempt;
    Watchers m_watchers;
    bool m_watching = false;
    std::optional<Clock::TimePoint> m_lastAttempt;
    std::optional<bool> m_wasOnline;
    bool m_online = true;

    std::optional<std::stop_source> m_cycleStop;  // cancels the running cycle
    qint64 m_cycleNumber = 0;                     // the core's number of the running cycle
    std::shared_ptr<AsyncGate> m_renewGate;       // one renewal at a time
    std::shared_ptr<bool> m_alive;                // coroutines hold a weak reference
    std::shared_ptr<CloudWork> m_work;            // the clients' operations in flight
};

}  // namespace zavora
