// The model behind the sign-in screens: signs in (password or e-mailed code), creates accounts,
// starts password recovery, sets a new password and the display name, keeps the signed-in session
// in the secrets store (service "com.zavora.nuvem", account name the backend's base address),
// restores it at start and forgets it at sign-out.
//
// Keeping a session is part of signing in: the session is stored first (awaiting the store), and
// only a stored session is installed and returned. When the keychain refuses the write, the flow
// fails with `CloudText::loginNotKept`, installs nothing, drops whatever older login was kept
// (in the store under the address and in `session`: it could be another account's) and ends the
// new backend session. A sign-up's display name is saved with the new session before the session
// is kept, so a keychain that refuses the login does not lose the name typed with it. The
// flows return the session they installed, so the gate decides from that session and never from
// a stored text read afterwards. `forget` clears the session at once and reports a keychain that
// would not delete.
//
// Construction also removes the administrator copies left in the caches folder by an earlier
// run (AdminMirror::purge); `forget` removes them too.
//
// The model's requests run under its own work: destroying the model cancels every flow still
// waiting on the backend and waits until each has ended (failing with `CloudError::gone`), so
// none outlives the clock and the transport it was given.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "cloud/CloudConfig.h"
#include "cloud/CloudSession.h"

class QNetworkAccessManager;

namespace zavora {

class Clock;
class CloudClient;
class CloudWork;
class WiFiPasswordStore;

// The kind of an e-mailed code; the raw text is what the core is sent.
enum class CodeKind { signIn, signUp, recovery };
QString rawValue(CodeKind kind);
std::optional<CodeKind> codeKind(const QString& raw);

class CloudLogin : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<zavora::CloudSession> session READ session NOTIFY sessionChanged)

public:
    static inline const QString keychainService = QStringLiteral("com.zavora.nuvem");
    static inline const QString sessionEnded = QStringLiteral(
        "Sua sessão terminou. Entre de novo; nada do que está neste computador foi apagado.");

    CloudLogin(CloudConfig config, std::shared_ptr<WiFiPasswordStore> secrets,
               QNetworkAccessManager* http = nullptr, Clock* clock = nullptr,
               QObject* parent = nullptr);
    ~CloudLogin() override;

    const CloudConfig& config() const { return m_config; }
    const std::optional<CloudSession>& session() const { return m_session; }
    // The stored session text, read from the store on every call (not cached).
    std::optional<QString> storedSession() const;

    // Each fails with CloudError; see the table of flows in the file comment of CloudLogin.cpp.
    QCoro::Task<CloudSession> signIn(QString email, QString password);
    // True when the account was signed in at once; false when an e-mail confirmation is pending.
    // A `name` (the sign-up's display name) is saved with the new session before it is kept; a
    // name that fails to save is dropped without failing the flow.
    QCoro::Task<bool> createAccount(QString email, QString password, QString name = {});
    QCoro::Task<void> requestCode(QString email);
    QCoro::Task<void> recoverPassword(QString email);
    QCoro::Task<CloudSession> confirm(QString email, QString code, CodeKind kind,
                                      QString name = {});
    QCoro::Task<void> setPassword(QString password);
    QCoro::Task<void> saveName(QString name);
    // Clears the session, then deletes the stored text; a deletion that fails is thrown as
    // CloudError (`CloudText::loginNotForgotten`) after the session is already cleared.
    QCoro::Task<void> forget();

    // The three rules shown beside a new password (the kit's PasswordChecks widget draws them).
    struct PasswordFlags {
        bool length = false;   // at least 8 user-perceived characters
        bool letters = false;  // any letter
        bool digits = false;   // any numeric character
        bool operator==(const PasswordFlags&) const = default;
    };
    static PasswordFlags passwordChecks(const QString& password);
    // The ASCII digits of a typed or pasted code, at most six.
    static QString code(const QString& typed);

signals:
    void sessionChanged();

private:
    void setSessionValue(std::optional<CloudSession> session);
    CloudClient client() const;
    QCoro::Task<CloudSession> keep(CloudSession session);
    // Saves a sign-up's display name with a session not kept yet; a failure is dropped.
    static QCoro::Task<void> nameNewAccount(CloudClient c, CloudSession session, QString name);

    CloudConfig m_config;
    std::shared_ptr<WiFiPasswordStore> m_secrets;
    QNetworkAccessManager* m_http;
    Clock* m_clock;
    std::optional<CloudSession> m_session;
    std::shared_ptr<bool> m_alive;
    std::shared_ptr<CloudWork> m_work;
};

}  // namespace zavora
