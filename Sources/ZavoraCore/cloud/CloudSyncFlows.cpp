// The driver's second-factor flows (authenticator app: list, enrol, verify, remove) and its own
// sign-in flows, which install the session in the driver and then run a cycle. Every second-factor
// request is an authenticated call, so a missing session, the renewal of an expiring one and the
// single retry after a refused token apply to each.
//
// A challenge id that is not a UUID ends the verification before anything more is sent.
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud/AccountRecords.h"
#include "cloud/CloudSync.h"
#include "support/WiFiPasswordStore.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

const QString kNoChallenge = QStringLiteral("Desafio da segunda etapa sem resposta.");

}  // namespace

QCoro::Task<QList<CloudFactor>> CloudSync::factors() {
    const CloudAccountResult r = co_await authed(CloudAction::factors, QStringList());
    if (r.kind != CloudAccountResult::Kind::json) co_return QList<CloudFactor>{};
    co_return CloudFactor::list(r.json);
}

QCoro::Task<TotpEnrollment> CloudSync::enrollTotp(QString name) {
    const std::weak_ptr<bool> alive = m_alive;
    const QList<CloudFactor> list = co_await factors();
    for (const CloudFactor& f : list) {
        if (f.verified()) continue;
        if (alive.expired()) throw CloudError::gone();
        try {
            const QStringList args{f.id};
            co_await authed(CloudAction::factorRemove, args);
        } catch (const std::exception&) {
            // An unconfirmed enrolment that would not go is no reason to stop.
        }
    }
    if (alive.expired()) throw CloudError::gone();
    const QStringList args{name};
    const CloudAccountResult r = co_await authed(CloudAction::factorCreate, args);
    if (r.kind == CloudAccountResult::Kind::json) {
        if (auto e = TotpEnrollment::fromJson(r.json)) co_return *e;
    }
    throw CloudError::badResponse(QStringLiteral("Cadastro do app autenticador sem QR."));
}

QCoro::Task<void> CloudSync::verifyTotp(QString factorID, QString code) {
    const std::weak_ptr<bool> alive = m_alive;
    const QStringList challengeArgs{factorID};
    const CloudAccountResult challenge =
        co_await authed(CloudAction::factorChallenge, challengeArgs);
    if (challenge.kind != CloudAccountResult::Kind::json)
        throw CloudError::badResponse(kNoChallenge);
    QString challengeID;
    const QJsonDocument doc = QJsonDocument::fromJson(challenge.json);
    if (doc.isObject()) {
        const QJsonValue id = doc.object().value(QLatin1String("id"));
        if (id.isString()) challengeID = id.toString();
    }
    // Nothing that is not a challenge id is sent on (a server could otherwise choose the path).
    if (!CloudId::valid(challengeID)) throw CloudError::badResponse(kNoChallenge);
    if (alive.expired()) throw CloudError::gone();
    const QStringList verifyArgs{factorID, challengeID, code};
    const CloudAccountResult r = co_await authed(CloudAction::factorVerify, verifyArgs);
    if (alive.expired()) throw CloudError::gone();
    if (r.kind != CloudAccountResult::Kind::signedIn || !r.session)
        throw CloudError::badResponse(QStringLiteral("Segunda etapa sem login."));
    co_await setSession(*r.session);
    if (alive.expired()) co_return;
    co_await loadProfile();
}

QCoro::Task<void> CloudSync::removeFactor(QString factorID) {
    const QStringList args{factorID};
    co_await authed(CloudAction::factorRemove, args);
}

// ---- sign-in ----

QCoro::Task<void> CloudSync::installSignedIn(CloudSession session) {
    const std::weak_ptr<bool> alive = m_alive;
    const auto secrets = m_secrets;
    const std::optional<CloudConfig> config = m_config;
    if (config && secrets) {
        // Stored first: a login the keychain refused is not a signed-in success.
        const bool stored = co_await secrets->setAsync(session.text, config->base());
        if (!stored) {
            co_await secrets->removeAsync(config->base());
            CloudClient::signOutQuietly(CloudClient(*config, m_http, *m_clock, m_work), session);
            throw CloudError::badResponse(CloudText::loginNotKept);
        }
        if (alive.expired()) throw CloudError::gone();
    }
    setNotice(std::nullopt);
    if (!m_session || m_session->userID != session.userID) setProfile(std::nullopt);
    setSessionValue(session);
    refreshState();
    co_await loadProfile();
    if (alive.expired()) co_return;
    co_await syncNow();
}

QCoro::Task<void> CloudSync::signIn(QString email, QString password) {
    const CloudClient c = client();
    const QStringList args{email, password};
    const CloudAccountResult r = co_await c.account(CloudAction::signIn, std::nullopt, args);
    if (r.kind != CloudAccountResult::Kind::signedIn || !r.session)
        throw CloudError::badResponse(CloudText::noLogin);
    co_await installSignedIn(*r.session);
}

QCoro::Task<bool> CloudSync::createAccount(QString email, QString password) {
    const CloudClient c = client();
    const QStringList args{email, password};
    const CloudAccountResult r = co_await c.account(CloudAction::createAccount, std::nullopt, args);
    if (r.kind != CloudAccountResult::Kind::signedIn || !r.session) co_return false;
    co_await installSignedIn(*r.session);
    co_return true;
}

QCoro::Task<void> CloudSync::requestCode(QString email) {
    const CloudClient c = client();
    const QStringList args{email, QStringLiteral("1")};
    co_await c.account(CloudAction::requestCode, std::nullopt, args);
}

QCoro::Task<void> CloudSync::recoverPassword(QString email) {
    const CloudClient c = client();
    const QStringList args{email};
    co_await c.account(CloudAction::recoverPassword, std::nullopt, args);
}

QCoro::Task<void> CloudSync::confirm(QString email, QString code, CodeKind kind) {
    const CloudClient c = client();
    const QStringList args{email, code, rawValue(kind)};
    const CloudAccountResult r = co_await c.account(CloudAction::confirmCode, std::nullopt, args);
    if (r.kind != CloudAccountResult::Kind::signedIn || !r.session)
        throw CloudError::badResponse(CloudText::noLogin);
    co_await installSignedIn(*r.session);
}

}  // namespace zavora
