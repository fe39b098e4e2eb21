// The driver's state rules, its session, the authenticated call with renewal, and the account
// operations a signed-in user starts from inside the application.
#include "cloud/CloudSync.h"

#include <QCoreApplication>
#include <QUrl>
#include <utility>

#include "cloud/AdminMirror.h"
#include "database/LocalDatabase.h"
#include "support/AsyncGate.h"
#include "support/WiFiPasswordStore.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// Port of an address with the scheme's default filled in.
int portOf(const QUrl& url) {
    // An explicit port wins over the default, so an https address without a port and one with
    // ":443" both give 443, while ":8443" gives 8443.
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
                                                                                           : 80);
}

}  // namespace

CloudSync::Watchers CloudSync::Watchers::live(const QString& backendHost) {
    return {std::make_shared<LiveNetworkReachability>(backendHost),
            std::make_shared<LogindWakeSignal>(), std::make_shared<LiveActivationSignal>()};
}

CloudSync::CloudSync(std::shared_ptr<LocalDatabase> bank, QString root,
                     std::optional<CloudConfig> config, std::shared_ptr<WiFiPasswordStore> secrets,
                     Clock* clock, QNetworkAccessManager* http, QObject* parent)
    : QObject(parent),
      m_bank(std::move(bank)),
      m_root(std::move(root)),
      m_secrets(std::move(secrets)),
      m_http(http ? http : CloudClient::sharedNetwork()),
      m_clock(clock ? clock : &Clock::system()),
      m_renewGate(std::make_shared<AsyncGate>()),
      m_alive(std::make_shared<bool>(true)),
      m_work(std::make_shared<CloudWork>()) {
    const QString version = QCoreApplication::applicationVersion();
    // An application that set no version keeps the initial value of appVersion.
    if (!version.isEmpty()) appVersion = version;
    m_config = std::move(config);
    // Reads m_config, m_secrets and m_clock, so it has to follow the assignment above. It must
    // also come before refreshState, which picks the state from the configuration and the session.
    m_session = readStoredSession();
    refreshState();
}

CloudSync::~CloudSync() {
    stop();
    // Suspended coroutines hold only a weak pointer to this flag. Once it is reset, their check
    // after a wait fails and they leave without touching members of the destroyed object.
    m_alive.reset();
    if (m_cycleStop) m_cycleStop->request_stop();
}

// ---- setters: each notifies only on change ----

void CloudSync::setState(State s) {
    // An equal value returns before the signal, so refreshState can run repeatedly without waking
    // listeners. The field is assigned before the signal, so a slot that reads it back gets the
    // new value. The setters below follow the same pattern.
    if (s == m_state) return;
    m_state = std::move(s);
    emit stateChanged();
}

void CloudSync::setPending(qint64 n) {
    if (n == m_pending) return;
    m_pending = n;
    emit pendingChanged();
}

void CloudSync::setLastSync(std::optional<QDateTime> t) {
    if (t == m_lastSync) return;
    m_lastSync = std::move(t);
    emit lastSyncChanged();
}

void CloudSync::setMissingFiles(qint64 n) {
    if (n == m_missingFiles) return;
    m_missingFiles = n;
    emit missingFilesChanged();
}

void CloudSync::setWaitingFiles(qint64 n) {
    if (n == m_waitingFiles) return;
    m_waitingFiles = n;
    emit waitingFilesChanged();
}

void CloudSync::setProfile(std::optional<Profile> p) {
    if (p == m_profile) return;
    m_profile = std::move(p);
    emit profileChanged();
}

void CloudSync::setNotice(std::optional<QString> n) {
    if (n == m_notice) return;
    m_notice = std::move(n);
    emit noticeChanged();
}

void CloudSync::setFailures(quint32 n) {
    if (n == m_failures) return;
    m_failures = n;
    emit failuresChanged();
}

void CloudSync::setNextAttempt(std::optional<QDateTime> t) {
    if (t == m_nextAttempt) return;
    m_nextAttempt = std::move(t);
    emit nextAttemptChanged();
}

void CloudSync::setOnline(bool online) {
    if (online == m_online) return;
    m_online = online;
    emit onlineChanged();
}

void CloudSync::setDownloadAll(bool all) {
    if (all == m_downloadAll) return;
    m_downloadAll = all;
    emit downloadAllChanged();
}

void CloudSync::setSessionValue(std::optional<CloudSession> s) {
    if (s == m_session) return;
    m_session = std::move(s);
    emit sessionChanged();
}

std::optional<QString> CloudSync::email() const {
    // The session's e-mail wins; the profile's is used only when there is no session or the
    // session carries none.
    if (m_session && m_session->email) return m_session->email;
    if (m_profile && m_profile->email) return m_profile->email;
    return std::nullopt;
}

// ---- configuration ----

std::optional<CloudSession> CloudSync::readStoredSession() const {
    // No configuration, no store, no stored text and a text the core cannot read all give the same
    // result: no session.
    if (!m_config || !m_secrets) return std::nullopt;
    const auto text = m_secrets->get(m_config->base());
    if (!text) return std::nullopt;
    return CloudSession::fromText(*text, nowMs());
}

void CloudSync::configure(std::optional<CloudConfig> config) {
    if (config == m_config) return;
    // The old account is cleared before the address changes, so listeners of configChanged never
    // see the previous session paired with the new backend.
    setSessionValue(std::nullopt);
    setProfile(std::nullopt);
    m_config = std::move(config);
    emit configChanged();
    setSessionValue(readStoredSession());
    // refreshState moves to idle only from off or signedOut. Without this step, a state reached
    // with the previous backend would survive the switch.
    setState(State::off());
    refreshState();
}

void CloudSync::use(std::shared_ptr<WiFiPasswordStore> secrets, std::optional<CloudConfig> config) {
    setSessionValue(std::nullopt);
    if (m_config) {
        // configure returns early when the configuration is unchanged. Emptying it first makes the
        // same address count as a change, so the session is read again from the new store.
        m_config.reset();
        emit configChanged();
    }
    m_secrets = std::move(secrets);
    configure(std::move(config));
}

void CloudSync::setWatchers(Watchers watchers) {
    const bool watching = m_watching;
    if (watching) {
        // The old watchers are disconnected and stopped before they are replaced, so they no
        // longer report to this object. Watching resumes on the new set only if it was running
        // before; otherwise the set is just stored.
        for (const auto& c : std::as_const(m_observers)) disconnect(c);
        m_observers.clear();
        if (m_watchers.network) m_watchers.network->stop();
        if (m_watchers.wake) m_watchers.wake->stop();
        if (m_watchers.activation) m_watchers.activation->stop();
        m_watching = false;
    }
    m_watchers = std::move(watchers);
    if (watching) watchTheSystem();
}

void CloudSync::refreshState() {
    try {
        setPending(m_bank ? m_bank->summary().pending : 0);
    } catch (const std::exception&) {
        setPending(0);
    }
    countWaitingFiles(true);
    if (!m_config) {
        setState(State::off());
    } else if (!m_session) {
        setState(State::signedOut());
    } else if (m_state.kind == State::Kind::off || m_state.kind == State::Kind::signedOut) {
        setState(State::idle());
    }
}

// ---- session ----

QCoro::Task<bool> CloudSync::setSession(std::optional<CloudSession> s) {
    // Compares account ids, not whole sessions: a renewed token for the same user keeps the loaded
    // profile, while another user or a sign-out clears it.
    const std::optional<QString> before =
        m_session ? std::optional(m_session->userID) : std::nullopt;
    const std::optional<QString> after = s ? std::optional(s->userID) : std::nullopt;
    if (before != after) setProfile(std::nullopt);
    // QCoro tasks start running at the call, so the session in memory has already changed when
    // setSession first waits for the store. signOut, loggedOut and deleteAccount rely on this when
    // they refresh the state before awaiting the task.
    setSessionValue(s);
    if (!m_config || !m_secrets) co_return true;
    // The store and account name are copied because the members may change, or the object may go
    // away, during the wait. Nothing after the wait uses a member.
    const auto secrets = m_secrets;
    const QString account = m_config->base();
    if (s) {
        const bool stored = co_await secrets->setAsync(s->text, account);
        if (!stored)
            Log::download().error(QStringLiteral("nuvem: o login não foi guardado no chaveiro"));
        // False means the store refused the write; the session stays installed in memory all the
        // same.
        co_return stored;
    }
    const bool removed = co_await secrets->removeAsync(account);
    if (!removed)
        Log::download().error(QStringLiteral("nuvem: o login não foi apagado do chaveiro"));
    co_return removed;
}

CloudClient CloudSync::client() const {
    if (!m_config) throw CloudError::refused(CloudText::chooseServer);
    return CloudClient(*m_config, m_http, *m_clock, m_work);
}

void CloudSync::cancelRunningCycle() {
    if (m_cycleStop) m_cycleStop->request_stop();
}

void CloudSync::cancelWork(bool wait) {
    cancelRunningCycle();
    // The replacement is in place before the old work is stopped, so clients made from then on
    // belong to the new work and are not cancelled with the old one.
    const std::shared_ptr<CloudWork> work = std::exchange(m_work, std::make_shared<CloudWork>());
    work->stop(wait);
}

QCoro::Task<CloudAccountResult> CloudSync::authed(CloudAction action, QStringList arguments) {
    const std::weak_ptr<bool> alive = m_alive;
    if (!m_session) throw CloudError::unauthorized(CloudText::signInFirst);
    const CloudClient c = client();
    CloudSession s = *m_session;
    // A token with 30 s left is renewed before the call; one with 90 s left is used as it is, and
    // a refusal is handled below.
    if (s.expiring(c.nowMs())) {
        s = co_await renew(s, c);
        if (alive.expired()) throw CloudError::gone();
    }
    try {
        CloudAccountResult first = co_await c.account(action, s, arguments);
        co_return first;
    } catch (const CloudError& e) {
        // Only a refused login leads to a renewal; offline, server and other failures go straight
        // to the caller. The renewal itself stands after the handler because C++ does not allow
        // co_await inside a catch block.
        if (e.kind() != CloudError::Kind::unauthorized) throw;
    }
    if (alive.expired()) throw CloudError::gone();
    // One renewal and one retry; the failure that led here is dropped.
    CloudSession renewed = co_await renew(s, c);
    if (alive.expired()) throw CloudError::gone();
    // A second refusal is thrown to the caller, so one operation cannot loop between renewing and
    // retrying.
    CloudAccountResult second = co_await c.account(action, renewed, arguments);
    co_return second;
}

QCoro::Task<CloudSession> CloudSync::renew(CloudSession session, CloudClient c) {
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<AsyncGate> gate = m_renewGate;
    // The hold lasts until this coroutine ends, which includes installing the new session. If two
    // callers bring text T1, the first installs T2, and the second then finds T2 in m_session and
    // sends no request. The local gate pointer keeps the gate alive if this object goes away.
    GateHold hold = co_await gate->enter();
    if (alive.expired()) throw CloudError::gone();
    // Renewed by another caller while this one waited: that session is the one to use (renewing
    // the old refresh token again would be refused and end the login).
    if (m_session && m_session->userID == session.userID && m_session->text != session.text)
        co_return *m_session;
    // The failure is carried out of the handler because loggedOut has to be awaited, which a catch
    // block does not allow.
    std::optional<CloudError> failure;
    CloudAccountResult result;
    try {
        result = co_await c.account(CloudAction::renew, session, QStringList());
    } catch (const CloudError& e) {
        failure = e;
    }
    if (alive.expired()) throw CloudError::gone();
    if (failure) {
        // Signs out only if the refused session is still the installed one; a session that
        // replaced it during the wait is kept. Failures of other kinds, such as offline, leave the
        // login in place and are only rethrown.
        if (failure->kind() == CloudError::Kind::unauthorized && m_session &&
            m_session->text == session.text) {
            co_await loggedOut(failure->message());
        }
        throw *failure;
    }
    if (result.kind != CloudAccountResult::Kind::signedIn || !result.session)
        throw CloudError::badResponse(QStringLiteral("renovação sem login"));
    // If the user signed out or changed account during the request, the renewed session goes back
    // to the caller but is not installed or stored. A failed store write is only logged by
    // setSession.
    if (m_session && m_session->userID == session.userID) co_await setSession(*result.session);
    co_return *result.session;
}

QCoro::Task<void> CloudSync::loggedOut(QString reason) {
    Log::download().error(QStringLiteral("nuvem: login recusado (") + reason + u')');
    m_soon.reset();
    cancelWork(false);
    // Set before the session is cleared, so a listener of sessionChanged can already read why it
    // ended. The reason given by the backend goes only to the log.
    setNotice(CloudLogin::sessionEnded);
    // The task has already emptied the session when this returns, so refreshState below gives
    // signedOut. Only the deletion from the store is left to await at the end.
    const auto done = setSession(std::nullopt);
    refreshState();
    AdminMirror::purge(AdminMirror::cacheRoot());
    co_await done;
}

// ---- account operations ----

QCoro::Task<void> CloudSync::setPassword(QString password) {
    const QStringList args{password};
    co_await authed(CloudAction::newPassword, args);
}

QCoro::Task<void> CloudSync::loadProfile() {
    const std::weak_ptr<bool> alive = m_alive;
    if (!m_session) co_return;
    std::optional<CloudAccountResult> result;
    try {
        result = co_await authed(CloudAction::profile, QStringList());
    } catch (const std::exception&) {
        co_return;
    }
    if (alive.expired()) co_return;
    if (result->kind != CloudAccountResult::Kind::json) co_return;
    if (auto p = Profile::fromJson(result->json)) setProfile(std::move(*p));
}

QCoro::Task<void> CloudSync::saveName(QString name) {
    const std::weak_ptr<bool> alive = m_alive;
    const QStringList args{name};
    // Unlike in loadProfile, a failure here reaches the caller. On success the reply is read as a
    // profile and replaces the current one without a second request.
    const CloudAccountResult r = co_await authed(CloudAction::saveName, args);
    if (alive.expired()) co_return;
    if (r.kind != CloudAccountResult::Kind::json) co_return;
    if (auto p = Profile::fromJson(r.json)) setProfile(std::move(*p));
}

QCoro::Task<void> CloudSync::signOut() {
    m_soon.reset();
    // Must come before the sign-out request below, which then runs under the fresh work;
    // cancelling afterwards would stop that request too.
    cancelWork(false);
    // Copied before setSession clears it, since the backend request still needs the old session.
    const std::optional<CloudSession> old = m_session;
    const std::optional<CloudConfig> config = m_config;
    const auto done = setSession(std::nullopt);
    setNotice(std::nullopt);
    refreshState();
    AdminMirror::purge(AdminMirror::cacheRoot());
    if (old && config) {
        // Goes out after the local session is gone; its answer is not awaited.
        CloudClient::signOutQuietly(CloudClient(*config, m_http, *m_clock, m_work), *old);
    }
    co_await done;
}

QCoro::Task<void> CloudSync::deleteAccount(QString email) {
    const std::weak_ptr<bool> alive = m_alive;
    const QStringList args{email};
    // A failure throws here, so the local session, profile and stored login stay untouched unless
    // the backend accepted the deletion.
    co_await authed(CloudAction::deleteAccount, args);
    if (alive.expired()) co_return;
    m_soon.reset();
    cancelWork(false);
    // The notice first: whoever sees the session go (the gate) reads it at that moment.
    setNotice(deletedNotice);
    const auto done = setSession(std::nullopt);
    // setSession clears the profile only when the account id changes. If the session was already
    // gone by now, this line is what removes it.
    setProfile(std::nullopt);
    refreshState();
    co_await done;
}

QCoro::Task<QByteArray> CloudSync::rpc(QString name, QString body) {
    const QStringList args{name, body};
    const CloudAccountResult r = co_await authed(CloudAction::rpc, args);
    // A reply of another kind becomes the JSON literal null, so the caller still receives text
    // that parses.
    co_return r.kind == CloudAccountResult::Kind::json ? r.json : QByteArray("null");
}

QCoro::Task<QByteArray> CloudSync::cloudFunction(QString name, QString body) {
    const QStringList args{name, body};
    const CloudAccountResult r = co_await authed(CloudAction::function, args);
    co_return r.kind == CloudAccountResult::Kind::json ? r.json : QByteArray("null");
}

QCoro::Task<std::optional<QByteArray>> CloudSync::downloadSigned(QString address) {
    if (!m_config) co_return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) co_return std::nullopt;
    const QUrl& server = m_config->url;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) co_return std::nullopt;
    // Scheme, host and effective port must all match the configured backend. For an https backend
    // on the default port, an address with ":443" passes, while ":8443" or plain http gives none
    // before any request is made.
    if (scheme != server.scheme().toLower() || url.host().toLower() != server.host().toLower() ||
        portOf(url) != portOf(server))
        co_return std::nullopt;
    const CloudClient c(*m_config, m_http, *m_clock, m_work);
    CloudRequest get;
    get.method = QStringLiteral("GET");
    // The parsed url serves only the checks; the request gets the address text as it was given. No
    // session or header is added here.
    get.url = address;
    // Ten minutes, in place of the 60 s that a timeout of 0 would mean.
    get.timeout = 600;
    const CloudResponse r = co_await c.perform(get);
    // Status 0, meaning no HTTP answer, also falls outside the range and gives none. A successful
    // answer without content gives an empty array, which is distinct from none.
    if (r.status < 200 || r.status > 299) co_return std::nullopt;
    co_return r.body;
}

}  // namespace zavora
