// The sign-in flows. Each makes a client, runs its action through the core and applies the
// result back on the GUI thread:
//
//   signIn           "entrar"            [trimmed e-mail, password]           keeps the session
//   createAccount    "criar_conta"       [trimmed e-mail, password]           keeps it, or false
//                    then "salvar_nome" with the new session before keeping it, given a name
//   requestCode      "pedir_codigo"      [trimmed e-mail, "0"]                 (never creates)
//   recoverPassword  "recuperar_senha"   [trimmed e-mail]
//   confirm          "confirmar_codigo"  [trimmed e-mail, code digits, kind]   keeps the session
//                    (a name given is saved first, as for createAccount)
//   setPassword      "nova_senha"        [password]          with the current session
//   saveName         "salvar_nome"       [trimmed name]      with the current session
//
// Passwords travel as typed. The model does not stop two flows from running at once; the entry
// screens keep a busy flag. Every coroutine checks, after each wait, that the model still exists.
#include "cloud/CloudLogin.h"

#include <QTextBoundaryFinder>

#include "cloud/AdminMirror.h"
#include "cloud/CloudClient.h"
#include "cloud/CloudError.h"
#include "support/Clock.h"
#include "support/WiFiPasswordStore.h"
#include "support/ZVLogger.h"

namespace zavora {

QString rawValue(CodeKind kind) {
    switch (kind) {
        case CodeKind::signIn:
            return QStringLiteral("email");
        case CodeKind::signUp:
            return QStringLiteral("signup");
        case CodeKind::recovery:
            return QStringLiteral("recovery");
    }
    return QStringLiteral("email");
}

std::optional<CodeKind> codeKind(const QString& raw) {
    if (raw == QLatin1String("email")) return CodeKind::signIn;
    if (raw == QLatin1String("signup")) return CodeKind::signUp;
    if (raw == QLatin1String("recovery")) return CodeKind::recovery;
    return std::nullopt;
}

CloudLogin::CloudLogin(CloudConfig config, std::shared_ptr<WiFiPasswordStore> secrets,
                       QNetworkAccessManager* http, Clock* clock, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_secrets(std::move(secrets)),
      m_http(http ? http : CloudClient::sharedNetwork()),
      m_clock(clock ? clock : &Clock::system()),
      m_alive(std::make_shared<bool>(true)),
      m_work(std::make_shared<CloudWork>()) {
    AdminMirror::purge(AdminMirror::cacheRoot());
    if (const auto text = m_secrets->get(m_config.base()))
        m_session = CloudSession::fromText(*text, m_clock->wallNow().toMSecsSinceEpoch());
}

CloudLogin::~CloudLogin() {
    m_alive.reset();
    m_work->stop();
}

std::optional<QString> CloudLogin::storedSession() const { return m_secrets->get(m_config.base()); }

void CloudLogin::setSessionValue(std::optional<CloudSession> session) {
    if (session == m_session) return;
    m_session = std::move(session);
    emit sessionChanged();
}

CloudClient CloudLogin::client() const { return CloudClient(m_config, m_http, *m_clock, m_work); }

QCoro::Task<CloudSession> CloudLogin::keep(CloudSession session) {
    const std::weak_ptr<bool> alive = m_alive;
    const auto secrets = m_secrets;
    const QString account = m_config.base();
    const bool stored = co_await secrets->setAsync(session.text, account);
    if (!stored) {
        // Whatever is stored under the address is older than this sign-in and may be another
        // account's: it must not outlive the failed one.
        const bool removed = co_await secrets->removeAsync(account);
        if (!removed) Log::download().error(QStringLiteral("nuvem: login antigo não apagado"));
        if (alive.expired()) throw CloudError::gone();
        setSessionValue(std::nullopt);
        CloudClient::signOutQuietly(client(), session);
        throw CloudError::badResponse(CloudText::loginNotKept);
    }
    if (alive.expired()) throw CloudError::gone();
    setSessionValue(session);
    co_return session;
}

QCoro::Task<CloudSession> CloudLogin::signIn(QString email, QString password) {
    const std::weak_ptr<bool> alive = m_alive;
    const CloudClient c = client();
    const QStringList args{email.trimmed(), password};
    const CloudAccountResult r = co_await c.account(CloudAction::signIn, std::nullopt, args);
    if (alive.expired()) throw CloudError::gone();
    if (r.kind != CloudAccountResult::Kind::signedIn || !r.session)
        throw CloudError::badResponse(CloudText::noLogin);
    CloudSession kept = co_await keep(*r.session);
    co_return kept;
}

QCoro::Task<bool> CloudLogin::createAccount(QString email, QString password, QString name) {
    const std::weak_ptr<bool> alive = m_alive;
    const CloudClient c = client();
    const QStringList args{email.trimmed(), password};
    const CloudAccountResult r = co_await c.account(CloudAction::createAccount, std::nullopt, args);
    if (alive.expired()) throw CloudError::gone();
    if (r.kind != CloudAccountResult::Kind::signedIn || !r.session) co_return false;
    co_await nameNewAccount(c, *r.session, name);
    if (alive.expired()) throw CloudError::gone();
    co_await keep(*r.session);
    co_return true;
}

QCoro::Task<void> CloudLogin::requestCode(QString email) {
    const CloudClient c = client();
    const QStringList args{email.trimmed(), QStringLiteral("0")};
    co_await c.account(CloudAction::requestCode, std::nullopt, args);
}

QCoro::Task<void> CloudLogin::recoverPassword(QString email) {
    const CloudClient c = client();
    const QStringList args{email.trimmed()};
    co_await c.account(CloudAction::recoverPassword, std::nullopt, args);
}

QCoro::Task<CloudSession> CloudLogin::confirm(QString email, QString typedCode, CodeKind kind,
                                              QString name) {
    const std::weak_ptr<bool> alive = m_alive;
    const CloudClient c = client();
    const QStringList args{email.trimmed(), code(typedCode), rawValue(kind)};
    const CloudAccountResult r = co_await c.account(CloudAction::confirmCode, std::nullopt, args);
    if (alive.expired()) throw CloudError::gone();
    if (r.kind != CloudAccountResult::Kind::signedIn || !r.session)
        throw CloudError::badResponse(CloudText::noLogin);
    co_await nameNewAccount(c, *r.session, name);
    if (alive.expired()) throw CloudError::gone();
    CloudSession kept = co_await keep(*r.session);
    co_return kept;
}

QCoro::Task<void> CloudLogin::setPassword(QString password) {
    if (!m_session) throw CloudError::unauthorized(CloudText::signInFirst);
    const CloudClient c = client();
    const QStringList args{password};
    co_await c.account(CloudAction::newPassword, m_session, args);
}

QCoro::Task<void> CloudLogin::saveName(QString name) {
    if (!m_session) throw CloudError::unauthorized(CloudText::signInFirst);
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) co_return;
    const CloudClient c = client();
    const QStringList args{trimmed};
    co_await c.account(CloudAction::saveName, m_session, args);
}

QCoro::Task<void> CloudLogin::nameNewAccount(CloudClient c, CloudSession session, QString name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) co_return;
    const QStringList args{trimmed};
    bool saved = true;
    try {
        co_await c.account(CloudAction::saveName, session, args);
    } catch (...) {
        saved = false;
    }
    if (!saved) Log::download().error(QStringLiteral("nuvem: nome da conta nova não salvo"));
}

QCoro::Task<void> CloudLogin::forget() {
    const std::weak_ptr<bool> alive = m_alive;
    const auto secrets = m_secrets;
    setSessionValue(std::nullopt);
    AdminMirror::purge(AdminMirror::cacheRoot());
    const bool removed = co_await secrets->removeAsync(m_config.base());
    if (!removed) throw CloudError::badResponse(CloudText::loginNotForgotten);
}

CloudLogin::PasswordFlags CloudLogin::passwordChecks(const QString& password) {
    PasswordFlags out;
    int graphemes = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, password);
    while (finder.toNextBoundary() != -1) ++graphemes;
    out.length = graphemes >= 8;
    for (const char32_t c : password.toUcs4()) {
        if (QChar::isLetter(c)) out.letters = true;
        if (QChar::isNumber(c)) out.digits = true;
    }
    return out;
}

QString CloudLogin::code(const QString& typed) {
    QString out;
    for (const QChar c : typed) {
        if (c >= u'0' && c <= u'9') out.append(c);
        if (out.size() == 6) break;
    }
    return out;
}

}  // namespace zavora
