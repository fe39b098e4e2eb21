// The working half of the automatic download: the body of one cycle (the dashes of the current
// network, then in the hopping mode every trusted dash access point in reach, then one
// notification per summary that downloaded something), the choice of networks for the hop, the
// visit of one dash network (join with bounded retries, wait for the dash at 10.0.0.x, list or
// download through the store), and the dismissal of a password prompt.
//
// A cycle joins only networks the user already trusts: the network of a known device (a logger
// the store remembers, matched by serial or name, or recorded with that network name) or one the
// user saved a password for when connecting. An open network that merely carries a dash-like name
// is passed over; anyone can broadcast one, and joining it would take the computer off its own
// network at every cycle. Secured networks still need their saved password.
//
// The dash found on a joined network must prove it is the dash the network name promises: an
// address on the access point's own subnet, a protocol version from its greeting, and its serial
// (or, without one, its name) matching the network name.
#include "dash/AiMSSID.h"
#include "downloads/AutoDownloader.h"
#include "downloads/DownloadsStore.h"
#include "platform/DownloadNotifier.h"
#include "platform/LocationAuthorizing.h"
#include "platform/WiFiError.h"
#include "platform/WiFiScanner.h"
#include "support/WiFiPasswordStore.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// A visit that never gets a usable dash is reported as a summary holding just the network's name
// in `unreachable`. `visit` returns the same shape when the store or scanner is absent and when
// the downloader goes away during its early waits.
DownloadRunSummary unreachableSummary(const WiFiNetwork& network) {
    DownloadRunSummary s;
    s.unreachable.append(network.ssid);
    return s;
}

// Calls the setter on a change alone, so repeating the current activity does not reach the store's
// setter again.
void setActivity(DownloadsStore& store, AutoDownloadActivity activity) {
    if (store.autoActivity() != activity) store.setAutoActivity(activity);
}

// Two failures read as `["a": "timeout", "b": "refused"]`. The map iterates in key order, so the
// log line is the same whatever order the failures came in. An empty map would give `[]`, but
// `visit` asks for the text just when something failed.
QString failureList(const QMap<QString, QString>& failed) {
    QStringList items;
    for (auto it = failed.cbegin(); it != failed.cend(); ++it)
        items << u'"' + it.key() + QStringLiteral("\": ") + u'"' + it.value() + u'"';
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

}  // namespace

// ---- The cycle body -----------------------------------------------------------------------

QCoro::Task<QList<DownloadRunSummary>> AutoDownloader::cycleBody() {
    // Taken before the first wait and tested after each one below: the downloader may be destroyed
    // while the coroutine is suspended, and its members may be touched again only when the test
    // holds.
    const Alive alive(*this);
    DownloadsStore* store = m_store;
    if (!store) co_return Summaries{};
    // Stamped before the first wait, so it marks the start of the cycle and not its end, and a
    // cycle that finds nothing still counts as a run.
    m_lastRun = m_clock.now();
    store->clearDisconnected();

    QCoro::Task<> finding = store->rediscover(true);
    co_await finding;
    if (!alive) co_return Summaries{};

    // Collects results in the order they are produced: the current network first, then what the
    // hop returns. Later exits return whatever has been gathered so far.
    Summaries kept;
    const std::optional<QList<DownloadsStore::Slot>> allSlots;
    const std::optional<QSet<QString>> allRows;
    QCoro::Task<DownloadRunSummary> running = store->run(allSlots, allRows, true);
    const DownloadRunSummary here = co_await running;
    if (!alive) co_return kept;
    // An empty summary of the current network is dropped here; the hop's list is appended as it
    // comes.
    if (!here.isEmpty()) kept.append(here);

    // The hop comes after the run on the current network because joining an access point takes the
    // computer off that network. It needs the hopping mode, a scanner and a cycle that has not
    // been cancelled meanwhile.
    if (m_mode == AutoDownloadMode::accessPointHopping && m_scanner && !cancelled()) {
        QCoro::Task<Summaries> hopping = hopAll();
        const Summaries hopped = co_await hopping;
        if (!alive) co_return kept;
        kept.append(hopped);
    }

    // Notifications wait until the networks are done. A summary without a notification body is
    // passed over. The notifier is read from the store on each turn and held by a shared pointer,
    // so it stays alive through the wait even if the store's own is replaced.
    for (const DownloadRunSummary& summary : kept) {
        const std::optional<QString> body = summary.notificationBody();
        std::shared_ptr<DownloadNotifier> notifier = store->notifier;
        if (!body || !notifier) continue;
        QCoro::Task<> posting = notifier->notify(QStringLiteral("Velmora"), *body);
        co_await posting;
        if (!alive) co_return kept;
    }
    co_return kept;
}

// ---- Choosing the networks ----------------------------------------------------------------

QCoro::Task<QList<DownloadRunSummary>> AutoDownloader::hopAll() {
    const Alive alive(*this);
    DownloadsStore* store = m_store;
    if (!store || !m_scanner) co_return Summaries{};

    // Without a location object the permission check is skipped and the scan goes ahead.
    if (m_location) {
        Log::net().info(QStringLiteral("modoA: Localização=") + statusName(m_location->status()));
        if (m_location->status() == LocationAuthorization::notDetermined)
            m_location->requestAuthorization();
        // The status is read again right after the request. Unless it already says authorized,
        // this cycle gives up the hop, and a permission granted later takes effect when a
        // following cycle reads the status.
        if (m_location->status() != LocationAuthorization::authorized) {
            Log::net().error(QStringLiteral(
                "modoA: sem autorização de Localização (SSIDs vêm vazios): só a rede atual"));
            // This exit does not pass through the reset to `idle` further down, so the permission
            // state stays in the store after the hop has ended.
            setActivity(*store, AutoDownloadActivity::needsLocationPermission);
            co_return Summaries{};
        }
    }

    setActivity(*store, AutoDownloadActivity::scanning);
    QCoro::Task<QList<WiFiNetwork>> scanning = scanDashes();
    const QList<WiFiNetwork> scanned = co_await scanning;
    if (!alive) co_return Summaries{};
    // Back to `idle` as soon as the scan ends, before the password lookups, which may wait as
    // well. The `alive` test comes first because this line reaches the store again.
    setActivity(*store, AutoDownloadActivity::idle);

    QList<WiFiNetwork> joinable;
    // One password lookup serves two tests: a saved password makes the network trusted, and it is
    // what a secured network needs to be joined. So a remembered device on a secured network
    // without a saved password passes the first test and is skipped by the second, while an open
    // network of a remembered device passes both.
    for (const WiFiNetwork& network : scanned) {
        std::shared_ptr<WiFiPasswordStore> passwords = m_passwords;
        QCoro::Task<std::optional<QString>> reading =
            passwords->getAsync(AiMSSID::passwordAccount(network.ssid));
        const std::optional<QString> saved = co_await reading;
        if (!alive) co_return Summaries{};
        if (!trusted(network, saved.has_value())) {
            Log::net().info(QStringLiteral("modoA: ") + network.ssid +
                            QStringLiteral(" não é de um dispositivo conhecido nem de uma rede já "
                                           "conectada: pulado"));
            continue;
        }
        // Skips only when `secured` equals true; another value goes on to the join. `visit` tests
        // `secured != false` and so looks the password up again for itself.
        if (network.secured == true && !saved) {
            Log::net().info(QStringLiteral("modoA: ") + network.ssid +
                            QStringLiteral(" tem senha e nenhuma está salva: pulado"));
            continue;
        }
        joinable.append(network);
    }

    // With something to join, the answer is `hop`'s and the step below for an owed network is not
    // reached. With nothing to join, or after a cancellation, that step runs instead.
    if (!joinable.isEmpty() && !cancelled()) {
        QCoro::Task<Summaries> hopping = hop(joinable, false);
        Summaries summaries = co_await hopping;
        co_return summaries;
    }
    Log::net().info(QStringLiteral("modoA: nenhuma rede AiM") +
                    (cancelled() ? QStringLiteral(" (cancelado)") : QString()));
    // An earlier cycle may have left a network to return to, and no hop will do it this time. The
    // name is copied first, so the restore has a string of its own even if the member changes
    // while it runs. Its outcome does not alter the result, which is empty either way.
    if (m_pendingRestore) {
        const QString owed = *m_pendingRestore;
        QCoro::Task<bool> returning = restore(owed, true);
        const bool back = co_await returning;
        Q_UNUSED(back);
    }
    co_return Summaries{};
}

// A network of a device the store remembers (by the network name it was met on, or by serial or
// name), or one whose password the user saved.
bool AutoDownloader::trusted(const WiFiNetwork& network, bool hasPassword) const {
    // Decided before the store is consulted, so a saved password is enough even when there is no
    // store. Without either, nothing is trusted.
    if (hasPassword) return true;
    const DownloadsStore* store = m_store;
    if (!store) return false;
    // The network is turned into a dash record so that it can go through the store's own
    // `matches`. The exact comparison of network names comes first for each known device.
    const AvailableDash dash = AvailableDash::fromNetwork(network);
    for (const KnownDevice& known : store->known()) {
        if (known.ssid == network.ssid) return true;
        if (DownloadsStore::matches(dash, known.info)) return true;
    }
    return false;
}

// ---- One visit ----------------------------------------------------------------------------

QCoro::Task<DownloadRunSummary> AutoDownloader::visit(WiFiNetwork network, bool download) {
    // `network` is taken by value, so the coroutine owns its copy across the waits. The order is
    // fixed: join, wait for the dash, then list or download, each step relying on the one before.
    const Alive alive(*this);
    DownloadsStore* store = m_store;
    // Holding the scanner by shared pointer keeps it alive during the join, even if the downloader
    // drops its own.
    std::shared_ptr<WiFiScanner> scanner = m_scanner;
    if (!store || !scanner) co_return unreachableSummary(network);

    Log::net().info(QStringLiteral("modoA: escolhido ") + network.ssid + QStringLiteral(" (RSSI ") +
                    QString::number(network.rssi) + QStringLiteral(", ") + securityMark(network) +
                    u')');
    const QString dashID = AvailableDash::fromNetwork(network).id;
    store->setConnectingDeviceID(dashID);
    m_visiting = network;
    // Ends the visit on the paths where the downloader still exists. The connecting ID is cleared
    // only if it is still this dash's, so an ID set by someone else in the meantime is left alone.
    const auto finish = [&] {
        if (!alive) return;
        if (store->connectingDeviceID() == dashID) store->setConnectingDeviceID(std::nullopt);
        m_visiting.reset();
    };

    std::optional<QString> saved;
    // The lookup is skipped just for a network reported as not secured. Otherwise it is made, and
    // an absent password leaves `saved` empty for the join.
    if (network.secured != false) {
        std::shared_ptr<WiFiPasswordStore> passwords = m_passwords;
        QCoro::Task<std::optional<QString>> reading =
            passwords->getAsync(AiMSSID::passwordAccount(network.ssid));
        std::optional<QString> got = co_await reading;
        if (!alive) co_return unreachableSummary(network);
        saved = std::move(got);
    }

    const QString what = QStringLiteral("associação ") + network.ssid +
                         (saved ? QStringLiteral(" (com senha salva)") : QString());
    const std::function<bool(const std::exception_ptr&)> wrongPassword =
        [](const std::exception_ptr& e) { return WiFiError::isWrongPassword(e); };
    // `retry` needs a new coroutine for each attempt, so it gets a function that makes one. The
    // captures are copies, which lets every attempt start from the same scanner, network and
    // password.
    const std::function<QCoro::Task<>()> joining = [scanner, network, saved] {
        return scanner->join(network, saved);
    };
    QCoro::Task<std::optional<std::exception_ptr>> trying =
        retry(m_timing.joinBackoff, what, wrongPassword, joining);
    const std::optional<std::exception_ptr> joinError = co_await trying;
    if (!alive) co_return unreachableSummary(network);
    // An empty optional means the join succeeded; a value carries the last failure.
    if (joinError) {
        if (saved) {
            // A network is marked as rejected only if a saved password was used and the failure
            // may come from it. For another failure the password is kept and only a log line is
            // written. This test is separate from `isWrongPassword`, which decides whether `retry`
            // stops early.
            if (WiFiError::mayBeWrongPassword(*joinError))
                m_rejected = network.ssid;
            else
                Log::net().info(QStringLiteral("modoA: ") + network.ssid +
                                QStringLiteral(" falhou sem ser senha: senha salva mantida"));
        }
        finish();
        co_return unreachableSummary(network);
    }

    QCoro::Task<std::shared_ptr<DashClient>> waiting = waitForDash(network);
    const std::shared_ptr<DashClient> client = co_await waiting;
    if (!alive) co_return unreachableSummary(network);
    if (!client) {
        Log::net().error(QStringLiteral("modoA: HELLO erro (dash não respondeu em ") +
                         QString::number(qint64(m_timing.dashTimeout)) + QStringLiteral(" s)"));
        finish();
        co_return unreachableSummary(network);
    }
    Log::net().info(QStringLiteral("modoA: HELLO ok"));
    // The dash has answered, so it no longer counts as connecting while the transfer runs.
    // `m_visiting` stays set until `finish`, which then usually finds no connecting ID of its own
    // to clear.
    store->setConnectingDeviceID(std::nullopt);

    // The identity promised by the network name goes to the store with the client. The serial is
    // filled in only when the name carries a numeric one; otherwise the expected name stands
    // alone.
    DownloadsStore::Expected expected;
    expected.name = AiMSSID::name(network.ssid);
    if (AiMSSID::numericSerial(network.ssid)) expected.serial = AiMSSID::serial(network.ssid);
    DownloadRunSummary summary;
    if (download) {
        QCoro::Task<DownloadRunSummary> syncing = store->syncLocked(client, expected);
        DownloadRunSummary got = co_await syncing;
        summary = std::move(got);
    } else {
        QCoro::Task<DownloadRunSummary> listing = store->listLocked(client, expected);
        DownloadRunSummary got = co_await listing;
        summary = std::move(got);
    }
    if (!alive) co_return summary;

    // A name in `unreachable` marks a failed listing, and the text comes from the store's last
    // listing error, or `?` when it has none. This holds for both the download and the list-only
    // branch.
    if (!summary.unreachable.isEmpty())
        Log::net().error(QStringLiteral("modoA: LIST erro ") +
                         store->listingError().value_or(QStringLiteral("?")));
    else
        Log::net().info(QStringLiteral("modoA: LIST ok"));
    // The second figure is the files tried: three downloaded and one failed logs `3/4`, followed
    // by the failed file and its error.
    if (download) {
        QString line = QStringLiteral("modoA: download ") +
                       QString::number(summary.downloaded.size()) + u'/' +
                       QString::number(summary.downloaded.size() + summary.failed.size());
        if (!summary.failed.isEmpty())
            line += QStringLiteral(" falhas: ") + failureList(summary.failed);
        Log::net().info(line);
    } else if (summary.unreachable.isEmpty()) {
        Log::net().info(QStringLiteral("modoA: conectado (só lista)"));
    }
    finish();
    co_return summary;
}

// Judges whether the dash that answered is the one the network name promises. A serial in the
// network name takes precedence. Missing information on either side is often accepted, but
// information present on both sides must agree.
bool AutoDownloader::identityMatches(const DeviceInfo& info, const QString& ssid) {
    const std::optional<QString> ssidSerial =
        AiMSSID::numericSerial(ssid) ? AiMSSID::serial(ssid) : std::nullopt;
    const std::optional<QString> ssidName = AiMSSID::name(ssid);
    std::optional<QString> infoName;
    // A name that looks like an IP address says nothing about identity, so it is treated as no
    // name.
    if (!info.name.isEmpty() && !DownloadsStore::isIPLike(info.name)) infoName = info.name;
    const auto sameName = [&] {
        return infoName && ssidName && infoName->compare(*ssidName, Qt::CaseInsensitive) == 0;
    };
    // When both sides have a serial, the serials decide and an equal name cannot rescue a
    // mismatch. A dash serial of 0 counts as none; then the name must match, or be absent from the
    // dash.
    if (ssidSerial) {
        if (info.serial != 0) return AiMSSID::serialMatches(*ssidSerial, info.serial);
        return !infoName || sameName();
    }
    // Here the network name gives no numeric serial. A dash with neither serial nor name passes,
    // and so does any dash if the network name yields no name. A dash with serial 1234 and no
    // name, met on a network that names a dash, is refused, because `sameName` needs both names.
    if (info.serial == 0 && !infoName) return true;
    if (!ssidName) return true;
    return sameName();
}

// Polls until a candidate passes all checks. A null client means that the deadline passed, the
// cycle was cancelled, or the scanner or downloader is gone.
QCoro::Task<std::shared_ptr<DashClient>> AutoDownloader::waitForDash(WiFiNetwork network) {
    const Alive alive(*this);
    std::shared_ptr<WiFiScanner> scanner = m_scanner;
    if (!scanner) co_return std::shared_ptr<DashClient>();
    // The deadline covers the whole wait but is tested at the end of a round. Even a timeout of 0
    // gives one round unless the cycle is already cancelled, and a round begun just before the
    // deadline is allowed to finish.
    const Clock::TimePoint deadline = m_clock.now() + Clock::fromSeconds(m_timing.dashTimeout);
    while (!cancelled()) {
        QCoro::Task<std::optional<QString>> reading = scanner->currentSSID();
        const std::optional<QString> current = co_await reading;
        if (!alive) co_return std::shared_ptr<DashClient>();
        // Candidates are sought only while the computer is really on the wanted network; before
        // that, a dash of another network could answer. An unknown current network compares as
        // different.
        if (current == network.ssid) {
            QCoro::Task<QList<std::shared_ptr<DashClient>>> finding = candidates(network);
            const QList<std::shared_ptr<DashClient>> found = co_await finding;
            if (!alive) co_return std::shared_ptr<DashClient>();
            for (const std::shared_ptr<DashClient>& client : found) {
                std::optional<DeviceInfo> info;
                // A candidate that throws leaves `info` empty and is passed over. The next one is
                // tried, and the following round may ask the same one again.
                try {
                    QCoro::Task<DeviceInfo> asking = client->deviceInfo(m_cycleStop);
                    DeviceInfo got = co_await asking;
                    info = std::move(got);
                } catch (...) {
                }
                if (!alive) co_return std::shared_ptr<DashClient>();
                if (!info || !info->stcpVersion || !info->host.startsWith(QLatin1String("10.0.0.")))
                    continue;
                if (identityMatches(*info, network.ssid)) co_return client;
            }
        }
        if (m_clock.now() >= deadline) co_return std::shared_ptr<DashClient>();
        QCoro::Task<> waiting = pause(m_timing.dashPoll);
        co_await waiting;
        if (!alive) co_return std::shared_ptr<DashClient>();
    }
    co_return std::shared_ptr<DashClient>();
}

QCoro::Task<QList<std::shared_ptr<DashClient>>> AutoDownloader::candidates(WiFiNetwork network) {
    using Clients = QList<std::shared_ptr<DashClient>>;
    // A client factory, when set, replaces discovery. The client is kept per network name, so the
    // polling rounds of `waitForDash` and later visits reuse the same one.
    if (m_makeClient) {
        std::shared_ptr<DashClient> client = m_clientsBySSID.value(network.ssid);
        if (!client) {
            client = m_makeClient(network);
            m_clientsBySSID.insert(network.ssid, client);
        }
        co_return Clients{client};
    }
    DownloadsStore* store = m_store;
    if (!store || !store->discoverClients) co_return Clients{};
    // The function is copied into the coroutine, so what it captured stays alive while its task is
    // awaited, even if the store's own is replaced.
    const DownloadsStore::DiscoverClients discover = store->discoverClients;
    try {
        QCoro::Task<Clients> finding = discover();
        Clients found = co_await finding;
        co_return found;
    } catch (...) {
        // A failed discovery is logged and becomes an empty list, so `waitForDash` simply tries
        // again until its deadline.
        Log::net().error(QStringLiteral("modoA: descoberta erro ") +
                         describe(std::current_exception()));
    }
    co_return Clients{};
}

// ---- Utilities ----------------------------------------------------------------------------

QCoro::Task<std::optional<std::exception_ptr>> AutoDownloader::retry(
    QList<double> delays, QString what, std::function<bool(const std::exception_ptr&)> stopIf,
    std::function<QCoro::Task<>()> operation) {
    const Alive alive(*this);
    QList<double> schedule = delays;
    // The -1 marks the last attempt, which has no pause after it. Delays of 1 and 3 give the
    // schedule 1, 3, -1: three attempts with pauses of 1 s and 3 s between them. An empty list
    // gives a single attempt.
    schedule.append(-1);
    std::exception_ptr last;
    for (const double d : schedule) {
        // The failure is carried out of the handler because C++ does not allow `co_await` inside a
        // `catch` block, and the pause below needs one.
        std::exception_ptr failure;
        try {
            QCoro::Task<> attempt = operation();
            co_await attempt;
        } catch (...) {
            failure = std::current_exception();
        }
        // With the downloader gone, the result says nothing about success: the optional is set
        // even if the attempt worked. Callers must test their own `alive` before reading it, as
        // `visit` does.
        if (!alive) co_return std::optional<std::exception_ptr>(failure);
        if (!failure) {
            Log::net().info(QStringLiteral("modoA: ") + what + QStringLiteral(" ok"));
            co_return std::nullopt;
        }
        last = failure;
        Log::net().error(QStringLiteral("modoA: ") + what + QStringLiteral(" erro ") +
                         describe(failure));
        // Some failures will not improve with repetition. When the caller's test recognises one,
        // the remaining attempts and their pauses are skipped.
        if (stopIf(failure)) {
            Log::net().info(QStringLiteral("modoA: senha incorreta: sem novas tentativas"));
            co_return std::optional<std::exception_ptr>(failure);
        }
        if (d < 0) co_return std::optional<std::exception_ptr>(failure);
        QCoro::Task<> waiting = pause(d);
        co_await waiting;
        if (!alive) co_return std::optional<std::exception_ptr>(failure);
    }
    co_return std::optional<std::exception_ptr>(last);
}

QCoro::Task<> AutoDownloader::pause(double seconds, bool interruptible) {
    // Written as a negation so that NaN returns at once too, along with zero and negative values.
    if (!(seconds > 0)) co_return;
    // A default stop token never reports a stop, so a pause that is not interruptible runs its
    // full time even if the cycle is cancelled. The caller is not told how the sleep ended;
    // `waitForDash` learns of a stop by testing `cancelled()` at the head of its loop.
    const std::stop_token stop = interruptible ? m_cycleStop : std::stop_token();
    Clock& clock = m_clock;
    const bool waited = co_await clock.sleep(Clock::fromSeconds(seconds), stop);
    Q_UNUSED(waited);
}

QCoro::Task<> AutoDownloader::cancelPasswordRetry() {
    if (!m_awaitingPassword || !m_store || !m_scanner) co_return;
    // Cleared before the first wait, so a second call made while the restore is running returns at
    // once.
    m_awaitingPassword.reset();
    Log::net().info(QStringLiteral("modoA: pedido de senha cancelado; volta à rede anterior"));
    // `exclusive` takes a body that returns summaries, which is why `restoreOwed` has that return
    // type although its list is always empty. The body is a named local, so it lives until the
    // awaited task ends.
    const Body body = [this] { return restoreOwed(); };
    QCoro::Task<std::optional<Summaries>> admitted = exclusive(body, {});
    const std::optional<Summaries> ignored = co_await admitted;
    Q_UNUSED(ignored);
}

// Does nothing when no network is owed. The name is copied out of the member before the wait, as
// in `hopAll`, and the outcome of the restore is not passed on.
QCoro::Task<QList<DownloadRunSummary>> AutoDownloader::restoreOwed() {
    if (m_pendingRestore) {
        const QString owed = *m_pendingRestore;
        QCoro::Task<bool> returning = restore(owed, false);
        const bool back = co_await returning;
        Q_UNUSED(back);
    }
    co_return Summaries{};
}

}  // namespace zavora
