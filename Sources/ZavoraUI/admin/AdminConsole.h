// The administration console's state and its operations, apart from any widget: the chosen
// section, the gate of the second login step, the accounts, the search and plan filter, the
// selected account, the audit rows and their account filter, the invitations, the settings being
// edited, the authenticator enrolment and code, and the busy, error and confirmation slots. The
// console's widgets (AdminView and its pages) read it and call its operations.
//
// Every administrator call is one operation run through `attempt`: the busy text while it runs,
// then either no error or the failure's text; an operation stores what it read itself, so a
// failure leaves what was shown in place. `run` starts such an operation and returns at once;
// operations may overlap (the busy slot shows the last started and is cleared by the first to
// end). Behind the gate nothing is loaded and no administrator call is made.
//
// The section is loaded when the console starts and whenever the section or the gate changes;
// a load overtaken by a newer one stores nothing. Changes to an account are confirmed first
// (`confirmation`), then read back: an account that cannot be read back is kept as it was and the
// error shown, so no action ever works on an empty account. The account read back replaces its row
// in the list too, so the table and the totals show the change without a new read.
//
// A setting saved says so beside its field until the field is edited again; a minimum version
// above this app's own is asked about first, since it stops this copy too.
//
// The TOTP secret and the enrolment answer live only here and on screen; nothing logs them.
// Operations hold the console and the driver weakly: either may be gone when they resume.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "ZavoraUI/admin/AdminRules.h"
#include "cloud/AccountRecords.h"
#include "cloud/AdminApi.h"

namespace zavora {

class CloudSync;

class AdminConsole : public QObject {
    Q_OBJECT
public:
    using Operation = std::function<QCoro::Task<void>()>;
    struct Confirmation {
        QString title;
        Operation action;
    };
    // Opens a read-only copy: the account's id, its e-mail and the copy's folder.
    using OnView = std::function<void(const QString&, const QString&, const QString&)>;

    AdminConsole(CloudSync& cloud, AdminSection section, OnView onView, QObject* parent = nullptr);

    CloudSync* cloud() const;
    // Where the read-only copies go (asked when a copy is opened); none, or no answer: the user's
    // caches folder.
    std::function<std::optional<QString>()> cacheRoot;

    AdminSection section() const { return m_section; }
    // Clears the selection and the error line; the new section loads.
    void setSection(AdminSection section);
    bool gatePassed() const;
    QString title() const;

    const QList<AdminUser>& users() const { return m_users; }
    const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    const QString& planFilter() const { return m_planFilter; }
    void setPlanFilter(const QString& plan);
    const std::optional<AdminUser>& selected() const { return m_selected; }
    void setSelected(const std::optional<AdminUser>& user);
    const QList<AuditEntry>& audit() const { return m_audit; }
    const std::optional<QString>& auditAccount() const { return m_auditAccount; }
    const QList<InviteRow>& invites() const { return m_invites; }
    const QString& inviteEmail() const { return m_inviteEmail; }
    void setInviteEmail(const QString& text);
    const QMap<QString, QString>& configValues() const { return m_configValues; }
    void setConfigValue(const QString& key, const QString& value);
    // The setting saved last, while its field was not edited since nor the section loaded again
    // (at most one).
    const QSet<QString>& savedSettings() const { return m_saved; }
    const std::optional<TotpEnrollment>& enrollment() const { return m_enrollment; }
    const QString& code() const { return m_code; }
    void setCode(const QString& code);
    const std::optional<QString>& busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<Confirmation>& confirmation() const { return m_confirm; }

    // ---- operations
    // Loads the chosen section (nothing behind the gate).
    QCoro::Task<void> load();
    // Starts a load of its own (the refresh buttons).
    void refresh();
    QCoro::Task<void> attempt(QString busy, Operation operation);
    void run(QString busy, Operation operation);

    void enrol();
    // Sends the code when it has exactly six ASCII digits; a second request for the code being
    // checked does nothing.
    void verify();

    // Asks before changing the account (plan, role or login), as the account is now.
    void ask(AdminRules::Change change, const AdminUser& user);
    // The question's answers; both clear it.
    void confirm();
    void dismiss();

    // Downloads the account's read-only copy and opens it.
    void openMirror(const AdminUser& user);

    void saveSetting(const QString& key);
    // The value the signed-in profile holds for a setting (empty when none).
    QString storedSetting(const QString& key) const;
    void sendInvite();
    void cancelInvite(const QString& email);
    void chooseAuditAccount(const std::optional<QString>& account);
    // The audit filter's choices: the accounts, read quietly when none were loaded yet.
    void readAuditChoices();

signals:
    void sectionChanged();
    void gateChanged();
    void usersChanged();
    void filterChanged();
    void selectedChanged();
    void auditChanged();
    void invitesChanged();
    void inviteEmailChanged();
    void configValuesChanged();
    void savedChanged();
    void enrollmentChanged();
    void codeChanged();
    void busyChanged();
    void errorChanged();
    void confirmationChanged();

private:
    void keyChanged();
    void setUsers(const QList<AdminUser>& users);
    // Puts an account read back in place of its row (by id).
    void replaceUser(const AdminUser& user);
    void setSaved(const QString& key, bool saved);
    void setAudit(const QList<AuditEntry>& rows);
    void setAuditAccount(const std::optional<QString>& account);
    void setInvites(const QList<InviteRow>& rows);
    void setConfigValues(const QMap<QString, QString>& values);
    void setEnrollment(const std::optional<TotpEnrollment>& enrollment);
    void setBusy(const std::optional<QString>& text);
    void setError(const std::optional<QString>& text);
    void setConfirmation(std::optional<Confirmation> confirmation);
    QString mirrorRoot() const;

    QPointer<CloudSync> m_cloud;
    OnView m_onView;
    AdminSection m_section;
    bool m_gate = false;
    QString m_loadKey;
    quint64 m_generation = 0;
    std::optional<QString> m_checking;  // the code being checked

    QList<AdminUser> m_users;
    QString m_search;
    QString m_planFilter;
    std::optional<AdminUser> m_selected;
    QList<AuditEntry> m_audit;
    std::optional<QString> m_auditAccount;
    QList<InviteRow> m_invites;
    QString m_inviteEmail;
    QMap<QString, QString> m_configValues;
    QSet<QString> m_saved;
    std::optional<TotpEnrollment> m_enrollment;
    QString m_code;
    std::optional<QString> m_busy;
    std::optional<QString> m_error;
    std::optional<Confirmation> m_confirm;
};

}  // namespace zavora
