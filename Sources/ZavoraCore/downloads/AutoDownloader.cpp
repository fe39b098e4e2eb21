// The coordinator's state and its admission: switching on and off, when a cycle is due, how a
// cycle gets the dashes (the store's dash access gate) and gives them back, the periodic Wi-Fi
// scan for nearby dash networks, and the start of a cycle when the location permission arrives.
//
// At most one cycle is admitted at a time. A cycle is tested twice: at once (another cycle, a
// manual download) and again after the gate, because the gate may have been held by a manual run
// or by a cycle that `stop()` asked to end. The cycle token and the stop epoch make a late release
// or a cycle that outlived a `stop()` harmless: a release whose token is no longer current does
// nothing, and a cycle that waited for the gate across a `stop()` gives it back unused.
#include "downloads/AutoDownloader.h"

#include <QCoreApplication>
#include <cmath>

#include "dash/AiMSSID.h"
#include "devices/DashError.h"
#include "downloads/DownloadsStore.h"
#include "downloads/ErrorText.h"
#include "platform/LocationAuthorizing.h"
#include "platform/WiFiError.h"
#include "platform/WiFiScanner.h"
#include "support/Cancelled.h"
#include "support/WiFiPasswordStore.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

QString wifiKindName(WiFiError::Kind kind) {
    switch (kind) {
        case WiFiError::Kind::networkNotFound:
            return QStringLiteral("networkNotFound");
        case WiFiError::Kind::joinFailed:
            return QStringLiteral("joinFailed");
        case WiFiError::Kind::associationFailed:
            return QStringLiteral("associationFailed");
        case WiFiError::Kind::noInterface:
            return QStringLiteral("noInterface");
    }
    // Reached only by a value outside the enum. With no default case, a compiler that checks enum
    // switches can point out a kind added later.
    return QStringLiteral("?");
}

}  // namespace

std::unique_ptr<AutoDownloadCoordinator> AutoDownloadCoordinator::create(
    DownloadsStore& store, AutoDownloadMode mode, double interval,
    std::shared_ptr<WiFiScanner> scanner, std::shared_ptr<LocationAuthorizing> location,
    HopTiming timing, std::shared_ptr<WiFiPasswordStore> passwords, MakeClient makeClient,
    Clock& clock) {
    // The caller gets the concrete class as the abstract interface, so code that includes only
    // that header never depends on AutoDownloader.
    return std::make_unique<AutoDownloader>(store, mode, interval, std::move(scanner),
                                            std::move(location), std::move(timing),
                                            std::move(passwords), std::move(makeClient), clock);
}

AutoDownloader::AutoDownloader(DownloadsStore& store, AutoDownloadMode mode, double interval,
                               std::shared_ptr<WiFiScanner> scanner,
                               std::shared_ptr<LocationAuthorizing> location, HopTiming timing,
                               std::shared_ptr<WiFiPasswordStore> passwords, MakeClient makeClient,
                               Clock& clock)
    : m_mode(mode),
      m_interval(interval),
      m_timing(std::move(timing)),
      m_location(std::move(location)),
      m_passwords(std::move(passwords)),
      m_store(&store),
      m_scanner(std::move(scanner)),
      m_makeClient(std::move(makeClient)),
      m_clock(clock) {
    if (m_location) {
        // The authorizer is shared and may outlive this coordinator, and the handler is not
        // uninstalled. The weak reference to m_life tells the handler that `this` is gone before
        // it touches a member.
        const std::weak_ptr<const int> life = m_life;
        m_location->setOnChange([this, life] {
            if (!life.expired()) onLocationChange();
        });
    }
}

AutoDownloader::~AutoDownloader() {
    // A cycle from the last kickoff holds a token of this source, which stays valid after the
    // coordinator is gone, so the cycle can still see that it should end.
    if (m_kickoff) m_kickoff->request_stop();
}

QString AutoDownloader::statusName(LocationAuthorization status) {
    switch (status) {
        case LocationAuthorization::notDetermined:
            return QStringLiteral("notDetermined");
        case LocationAuthorization::denied:
            return QStringLiteral("denied");
        case LocationAuthorization::authorized:
            return QStringLiteral("authorized");
    }
    return QStringLiteral("?");
}

QString AutoDownloader::securityMark(const WiFiNetwork& network) {
    // `secured` is an optional bool, so this tests whether the security is known, not whether the
    // network is secured. An empty value gives "segurança ?", and a known false gives "aberta".
    if (!network.secured) return QStringLiteral("segurança ?");
    return *network.secured ? QStringLiteral("🔒") : QStringLiteral("aberta");
}

QString AutoDownloader::shown(const QString& previous) {
    return previous.isEmpty() ? QStringLiteral("(nenhuma)") : previous;
}

QString AutoDownloader::describe(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so a missing error gets a text of
    // its own.
    if (!error) return QStringLiteral("?");
    // Rethrowing is the way to get back the type held by an exception_ptr. The specific handlers
    // stand before std::exception because the first matching handler wins, and a base class placed
    // earlier would hide the details of the types derived from it.
    try {
        std::rethrow_exception(error);
    } catch (const WiFiError& e) {
        // A failed association is logged with the code it carries; the other kinds carry their
        // position in the enum instead. The kind's name follows in the brackets, so the two sorts
        // of number can be told apart.
        const qint64 code =
            e.kind() == WiFiError::Kind::associationFailed ? e.code() : qint64(e.kind());
        QString own = wifiKindName(e.kind());
        if (!e.text().isEmpty()) own += u'(' + e.text() + u')';
        // An associationFailed with code 5 and the text "abc" reads "WiFiError/5 <description>
        // [associationFailed(abc)]"; without a text the parentheses are left out. scanDashes
        // compares this whole text to recognise a repeated failure, so a part that varies from
        // call to call would defeat that check.
        return QStringLiteral("WiFiError/") + QString::number(code) + u' ' + e.errorDescription() +
               QStringLiteral(" [") + own + u']';
    } catch (const DashError& e) {
        QString own = QStringLiteral("DashError");
        if (!e.detail().isEmpty()) own += u'(' + e.detail() + u')';
        return QStringLiteral("DashError/") + QString::number(int(e.kind())) + u' ' +
               e.errorDescription() + QStringLiteral(" [") + own + u']';
    } catch (const Cancelled& e) {
        return QStringLiteral("Cancelled/0 ") + QString::fromUtf8(e.what()) +
               QStringLiteral(" [Cancelled]");
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        return QStringLiteral("erro/0 ") + text + QStringLiteral(" [") + text + u']';
    } catch (...) {
        return QStringLiteral("erro/0 desconhecido [?]");
    }
}

// ---- Start and stop -----------------------------------------------------------------------

void AutoDownloader::start() {
    if (m_running) return;
    m_running = true;
    Log::net().info(QStringLiteral("modoA: download automático iniciado (modo ") +
                    caseName(m_mode) + QStringLiteral(", intervalo ") +
                    QString::number(qint64(std::trunc(m_interval))) + QStringLiteral(" s)"));
    // If a cycle from before a `stop()` is still winding down, exclusive() skips this one, and the
    // next cycle comes from runIfDue.
    kickoff();
}

void AutoDownloader::stop() {
    Log::net().info(QStringLiteral("modoA: download automático parado"));
    if (m_kickoff) {
        m_kickoff->request_stop();
        m_kickoff.reset();
    }
    // Reaches a cycle still waiting for the gate. It has not set autoBusy yet, so the cancel
    // request below passes it by, and one begun by runOnce or runIfDue has no stop token either.
    // Such a cycle noted epoch 3, say, finds 4 after its wait and gives up.
    ++m_stopEpoch;
    m_running = false;
    DownloadsStore* store = m_store;
    // The request is raised only while a cycle is admitted, because release() is what clears it.
    // Raised with no cycle running, it would stay set and make exclusive() refuse the next one.
    if (store && store->autoBusy() && !store->cancelRequested()) store->setCancelRequested(true);
}

// A cycle in a task of its own, started from the event loop; a later kickoff or `stop()` cancels
// it through its stop source.
void AutoDownloader::kickoff() {
    // Each kickoff has its own source, so stopping the earlier one leaves the new cycle's token
    // untouched.
    if (m_kickoff) m_kickoff->request_stop();
    auto source = std::make_shared<std::stop_source>();
    m_kickoff = source;
    const std::weak_ptr<const int> life = m_life;
    // The call is queued on the application object, not on the coordinator, so it still arrives
    // after the coordinator is destroyed; hence the check of `life` first. The lambda shares
    // ownership of the source, which `stop()` may already have dropped from m_kickoff.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, life, source] {
            if (life.expired() || source->stop_requested()) return;
            // The task is dropped at the end of the lambda, but a QCoro coroutine goes on without
            // its Task object. The summaries are not needed here.
            QCoro::Task<Summaries> cycle = runCycle(source->get_token());
        },
        Qt::QueuedConnection);
}

void AutoDownloader::onLocationChange() {
    if (!m_location) return;
    const LocationAuthorization status = m_location->status();
    Log::net().info(QStringLiteral("modoA: Localização mudou para ") + statusName(status));
    // Permission alone starts nothing: automatic download must also be switched on.
    if (m_running && status == LocationAuthorization::authorized) kickoff();
}

void AutoDownloader::requestLocationPermission() {
    if (!m_location) return;
    // A user who has refused is taken to the system settings; the other statuses go through a
    // request.
    if (m_location->status() == LocationAuthorization::denied)
        m_location->openSystemSettings();
    else
        m_location->requestAuthorization();
}

// ---- Cycles -------------------------------------------------------------------------------

QCoro::Task<QList<DownloadRunSummary>> AutoDownloader::runOnce() {
    // The empty token never reports a stop, so this cycle ends early only through abortHop or the
    // store's cancel request.
    QCoro::Task<Summaries> cycle = runCycle({});
    Summaries summaries = co_await cycle;
    co_return summaries;
}

QCoro::Task<QList<DownloadRunSummary>> AutoDownloader::runCycle(std::stop_token stop) {
    if (!m_store) co_return Summaries{};
    const Body body = [this] { return cycleBody(); };
    QCoro::Task<std::optional<Summaries>> admitted = exclusive(body, stop);
    const std::optional<Summaries> result = co_await admitted;
    // exclusive() returns nothing for a skipped cycle and an empty list for one that ran without
    // results; callers of runCycle see an empty list for both.
    Summaries summaries = result.value_or(Summaries{});
    co_return summaries;
}

QCoro::Task<> AutoDownloader::runIfDue(Clock::TimePoint now) {
    if (!m_running) co_return;
    // Due at once when no cycle has run. With an interval of 60 s and a last run at 100 s, calls
    // before 160 s do nothing. Admission does not set m_lastRun, so a cycle skipped there leaves
    // the next call due again.
    const bool due = !m_lastRun || now - *m_lastRun >= Clock::fromSeconds(m_interval);
    if (!due) co_return;
    QCoro::Task<Summaries> cycle = runCycle({});
    const Summaries ignored = co_await cycle;
    Q_UNUSED(ignored);
}

// Polled during long operations. It joins the three ways to end a cycle: the kickoff's stop token,
// an aborted visit and the store's cancel request.
bool AutoDownloader::cancelled() const {
    if (m_cycleStop.stop_requested() || m_abortHop) return true;
    const DownloadsStore* store = m_store;
    return store && store->cancelRequested();
}

// Runs the body with the gate held and autoBusy set. Returns nothing when the body was not
// admitted or when the coordinator or store vanished before it ended.
QCoro::Task<std::optional<QList<DownloadRunSummary>>> AutoDownloader::exclusive(
    Body body, std::stop_token stop) {
    // Lives in the coroutine frame with its own weak references, so it can be asked even when
    // `this` is destroyed. After each co_await it must be tested before a member or `store` is
    // used.
    const Alive alive(*this);
    DownloadsStore* store = m_store;
    if (!store) co_return std::nullopt;
    if (m_inFlight || store->isDownloading() || store->autoBusy()) {
        const QString reason = m_inFlight || store->autoBusy()
                                   ? QStringLiteral("outro ciclo em andamento")
                                   : QStringLiteral("download manual em andamento");
        Log::net().info(QStringLiteral("modoA: ciclo pulado (") + reason + u')');
        co_return std::nullopt;
    }
    // Set before the wait, since autoBusy stays false until the gate is obtained; without it a
    // second cycle could queue behind this one. Each later way out with the coordinator alive must
    // clear it.
    m_inFlight = true;
    const qint64 epoch = m_stopEpoch;
    co_await store->acquireGate();
    if (!alive) co_return std::nullopt;

    if (store->isDownloading() || store->autoBusy() || stop.stop_requested() || m_abortHop ||
        store->cancelRequested() || m_stopEpoch != epoch) {
        Log::net().info(
            QStringLiteral("modoA: ciclo pulado depois da trava (download manual, "
                           "outro ciclo ou cancelado)"));
        m_inFlight = false;
        store->releaseGate();
        co_return std::nullopt;
    }

    const qint64 token = ++m_cycleToken;
    store->setAutoBusy(true);
    if (store->cancelRequested()) store->setCancelRequested(false);
    // Stored only after admission, so cancelled() answers for the cycle that holds the gate.
    m_cycleStop = stop;

    Summaries summaries;
    // A failure of the body ends here as a log line. The release below is then still reached, and
    // the caller gets an empty list instead of an exception.
    try {
        QCoro::Task<Summaries> running = body();
        Summaries got = co_await running;
        summaries = std::move(got);
    } catch (...) {
        if (alive)
            Log::net().error(QStringLiteral("modoA: ciclo terminou com erro ") +
                             describe(std::current_exception()));
    }
    if (!alive) co_return std::nullopt;

    release(token);
    // Handled after the release, so that networkChanged does not run under this cycle's hold on
    // the gate. The summaries are already complete and are returned even if the coordinator goes
    // away during this wait.
    if (store->networkPending) {
        co_await store->networkChanged();
        if (!alive) co_return summaries;
    }
    release(token);
    co_return summaries;
}

// Gives back the gate once per cycle. With m_cycleToken at 5, a release for token 4 returns at the
// test, and so does a second release for 5 once autoBusy is false. Without these tests it could
// free a gate that someone else has taken.
void AutoDownloader::release(qint64 token) {
    DownloadsStore* store = m_store;
    if (!store || m_cycleToken != token || !store->autoBusy()) return;
    m_inFlight = false;
    m_cycleStop = {};
    store->setAutoBusy(false);
    // A request left over from `stop()` belongs to the cycle that just ended; kept, it would make
    // exclusive() turn down the next one.
    if (store->cancelRequested()) store->setCancelRequested(false);
    // Comes last, so whoever gets the gate next finds the flags already cleared.
    store->releaseGate();
}

// ---- The scan -----------------------------------------------------------------------------

QCoro::Task<> AutoDownloader::scanIfDue(Clock::TimePoint now) {
    if (m_mode != AutoDownloadMode::accessPointHopping || !m_scanner) co_return;
    const DownloadsStore* store = m_store;
    if (!store || store->autoBusy() || store->isDownloading()) co_return;
    // Without an authorizer the scan goes ahead; with one, it needs the permission.
    if (m_location && m_location->status() != LocationAuthorization::authorized) co_return;
    // With the default scanInterval of 20 s, a scan begun at 100 s blocks the next until 120 s.
    if (m_lastScan && now - *m_lastScan < Clock::fromSeconds(m_timing.scanInterval)) co_return;
    if (m_scanWaitsForInterface) co_return;
    QCoro::Task<QList<WiFiNetwork>> scanning = scanDashes();
    const QList<WiFiNetwork> ignored = co_await scanning;
    Q_UNUSED(ignored);
}

QCoro::Task<QList<WiFiNetwork>> AutoDownloader::scanDashes() {
    const Alive alive(*this);
    std::shared_ptr<WiFiScanner> scanner = m_scanner;
    if (!scanner) co_return QList<WiFiNetwork>{};
    // Noted before the scan starts, so a failed scan also counts and is not repeated on every pass
    // of the search loop.
    m_lastScan = m_clock.now();
    Log::net().info(QStringLiteral("modoA: início do scan"));

    QList<WiFiNetwork> seen;
    std::exception_ptr failed;
    try {
        QCoro::Task<QList<WiFiNetwork>> scanning = scanner->scan();
        QList<WiFiNetwork> scanned = co_await scanning;
        seen = std::move(scanned);
    } catch (...) {
        // The failure is kept for later because a catch handler cannot contain co_await, and the
        // method still has to wait for the current network name.
        failed = std::current_exception();
    }
    if (!alive) co_return QList<WiFiNetwork>{};
    // A failure that repeats (no Wi-Fi interface, every scan) is logged once, and again only when
    // it changes or after scans worked again.
    if (failed) {
        const QString text = describe(failed);
        if (m_scanFailure != text) Log::net().warning(QStringLiteral("modoA: scan erro ") + text);
        m_scanFailure = text;
        try {
            std::rethrow_exception(failed);
        } catch (const WiFiError& e) {
            // A noInterface failure pauses scanIfDue until networkPathChanged() or a working scan
            // clears the flag. Another WiFiError clears it too, while other exceptions leave it as
            // it was.
            m_scanWaitsForInterface = e.kind() == WiFiError::Kind::noInterface;
        } catch (...) {
        }
    } else {
        if (m_scanFailure) Log::net().info(QStringLiteral("modoA: scan voltou a funcionar"));
        m_scanFailure.reset();
        m_scanWaitsForInterface = false;
    }
    QStringList names;
    for (const WiFiNetwork& n : seen) names << n.ssid;
    Log::net().info(QStringLiteral("modoA: SSIDs vistos [") + names.join(QStringLiteral(", ")) +
                    u']');

    QCoro::Task<std::optional<QString>> reading = scanner->currentSSID();
    const std::optional<QString> current = co_await reading;
    if (!alive) co_return QList<WiFiNetwork>{};

    QList<WiFiNetwork> nearby;
    QStringList items;
    // After a failed scan `seen` is empty, so the published list of nearby networks is emptied and
    // does not keep old entries.
    for (const WiFiNetwork& n : AiMSSID::dashNetworks(seen)) {
        // The network the computer is already on is not offered as nearby. When the current name
        // is unknown, nothing is left out.
        if (current && n.ssid == *current) continue;
        nearby.append(n);
        items << n.ssid + u' ' + securityMark(n);
    }
    Log::net().info(QStringLiteral("modoA: redes AiM [") + items.join(QStringLiteral(", ")) + u']');
    if (DownloadsStore* store = m_store) store->setNearbyNetworks(nearby);
    co_return nearby;
}

}  // namespace zavora
