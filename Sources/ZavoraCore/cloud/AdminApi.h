// The administrator console's access to the backend's administrative procedures and functions,
// with the records they return: account rows, audit rows, invitations and the totals above the
// account list. Each call writes a small JSON body, goes through the signed-in driver's
// authenticated calls (`CloudSync::rpc` / `cloudFunction`) and reads the answer; the client makes
// no role check of its own (the backend decides, and its refusal is the call's error).
//
// Answers are never trusted: a list that is not an array of objects reads as empty. `user(_:)`
// fails when its call fails (a refreshed row that could not be fetched must not blank the row the
// screen shows: the screen keeps its old row and shows the error).
//
// An AdminApi is a small value over a guarded reference to the driver; calls made after the
// driver is gone fail with `CloudText::signInFirst`.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <optional>
#include <variant>

namespace zavora {

class CloudSync;

struct AdminUser {
    QString id;                                // "usuario"
    QString email;                             // "email"
    std::optional<QString> name;               // "nome"
    QString role = QStringLiteral("usuario");  // "papel"
    QString plan = QStringLiteral("gratis");   // "plano"
    std::optional<QString> planUntil;          // "plano_ate"
    std::optional<QString> created;            // "criado"
    std::optional<QString> lastLogin;          // "ultimo_login"
    bool disabled = false;                     // "desativado"
    bool secondFactor = false;                 // "segunda_etapa"
    bool confirmed = true;                     // "confirmado"; a server that omits it: true
    qint64 sessions = 0;                       // "sessoes"
    qint64 records = 0;                        // "registros"
    std::optional<QString> lastSync;           // "ultimo_sync"
    qint64 files = 0;                          // "arquivos"
    qint64 bytes = 0;                          // "bytes"
    qint64 limitBytes = 0;                     // "limite_bytes"

    AdminUser() = default;
    explicit AdminUser(const QJsonObject& o);

    bool isAdmin() const { return role == QLatin1String("admin"); }
    QString planLabel() const;
    // The console's filter: `plan` (when not empty) must equal the row's plan; the query (spaces
    // and tabs trimmed; empty matches all) is looked for in the e-mail, then the name, ignoring
    // case and accents ("conceicao" finds "Conceição").
    bool matches(const QString& query, const QString& plan) const;
    bool operator==(const AdminUser&) const = default;
};

struct AuditEntry {
    qint64 id = 0;                          // "id"
    QString when;                           // "em"
    std::optional<QString> adminEmail;      // "admin_email"
    QString action;                         // "acao"
    std::optional<QString> account;         // "conta"
    std::optional<QString> accountEmail;    // "conta_email"
    QString detail = QStringLiteral("{}");  // "detalhe", as compact JSON with sorted keys

    AuditEntry() = default;
    explicit AuditEntry(const QJsonObject& o);

    QString label() const;  // the user's text of `action`
    bool operator==(const AuditEntry&) const = default;
};

struct InviteRow {
    QString email;
    std::optional<QString> created;
    std::optional<QString> used;
    bool operator==(const InviteRow&) const = default;
};

struct AdminSummary {
    qint64 accounts = 0;
    qint64 pro = 0;
    qint64 disabled = 0;
    qint64 bytes = 0;

    AdminSummary() = default;
    explicit AdminSummary(const QList<AdminUser>& users);
    bool operator==(const AdminSummary&) const = default;
};

class AdminApi {
public:
    // A body value: none is JSON null.
    using Value = std::optional<std::variant<QString, qint64, bool>>;

    explicit AdminApi(CloudSync* cloud);
    CloudSync* cloud() const;

    QCoro::Task<QList<AdminUser>> users() const;
    QCoro::Task<AdminUser> user(QString id) const;
    // `until`: the plan's last day, as planEnd reads it; none or a blank text is no end date.
    // A text planEnd refuses fails the call before anything is sent.
    QCoro::Task<void> setPlan(QString id, QString plan, std::optional<QString> until) const;
    QCoro::Task<void> setRole(QString id, QString role) const;
    QCoro::Task<void> setDisabled(QString id, bool disabled) const;
    // Saves one remote setting, then reloads the profile (only after the save succeeded).
    QCoro::Task<void> saveConfig(QString key, QString value) const;
    QCoro::Task<QList<AuditEntry>> audit(std::optional<QString> account, qint64 limit) const;
    QCoro::Task<QList<InviteRow>> invites() const;
    QCoro::Task<void> invite(QString email) const;
    QCoro::Task<void> cancelInvite(QString email) const;

    // A compact JSON object with sorted keys ("{}" if it cannot be written).
    static QString body(const QMap<QString, Value>& values);
    // A plan's last day as the backend stores it ("AAAA-MM-DD"), from a date written as the
    // console writes dates ("DD/MM/AAAA") or as the backend does. Throws CloudError::refused with
    // the reason for a text that is no calendar date or a day before `today`.
    static QString planEnd(const QString& typed, QDate today);

private:
    QPointer<CloudSync> m_cloud;
};

}  // namespace zavora
