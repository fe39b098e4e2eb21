// The administration console's two halves. `AdminSidebar` is the sidebar column: the "Admin"
// heading and one row per section once the login passed the second step (the chosen section's
// row leads back to its start: "Usuários" from an account's detail to the list), else the single
// locked row "Segunda etapa" (a click on it changes nothing). `AdminView` is the detail: the title
// (the section's, the chosen account's e-mail, or "Segunda etapa de login" behind the gate), a
// rule, the red error line and the busy line with its spinner, and the page of the moment: the
// second step behind the gate, else the accounts list or an account's detail, the app settings, the
// audit log or the invitations. A change waiting for confirmation is asked in a window-modal
// question ("Confirmar", or "Cancelar", the default). A title cut at the console's width (a long
// e-mail) has its whole text as tooltip.
//
// The keyboard on a page that goes away moves to the control that continues the task on the page
// that comes (see `focusTarget`); never to whatever the stack remembered of that page.
//
// Both read the console's state (AdminConsole) and call its operations; the root view keeps the
// chosen section, which the console follows.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QStackedWidget;

namespace zavora {

class AccountDetail;
class AdminConsole;
class AppSettingsPage;
class AuditPage;
class InvitesPage;
class SecondFactorPage;
class SidebarItem;
class Spinner;
class ElidedLabel;
class ToneLabel;
class UsersPage;

class AdminSidebar : public QWidget {
    Q_OBJECT
public:
    // `choose` sets the root view's section.
    AdminSidebar(AdminConsole& console, std::function<void(int)> choose, QWidget* parent = nullptr);
    QList<SidebarItem*> items() const { return m_items; }
    bool unlocked() const { return m_unlocked; }

private:
    void rebuild();

    AdminConsole& m_console;
    std::function<void(int)> m_choose;
    QList<SidebarItem*> m_items;
    bool m_unlocked = false;
};

class AdminView : public QWidget {
    Q_OBJECT
public:
    explicit AdminView(AdminConsole& console, QWidget* parent = nullptr);

    AdminConsole& console() const { return m_console; }
    QString titleText() const;
    ToneLabel* errorLine() const { return m_error; }
    // The busy text while one shows, else empty.
    QString busyText() const;
    QWidget* currentPage() const;
    SecondFactorPage* secondFactor() const { return m_secondFactor; }
    UsersPage* usersPage() const { return m_users; }
    AccountDetail* detail() const { return m_detail; }
    AppSettingsPage* settingsPage() const { return m_settings; }
    AuditPage* auditPage() const { return m_audit; }
    InvitesPage* invitesPage() const { return m_invites; }
    // The confirmation question while it is shown.
    QMessageBox* question() const;
    // The control of the page shown that takes the keyboard when the page changes under it or the
    // pane is given it: an account's "Abrir na Análise" (its way back to the list while that is
    // disabled), the accounts table (its current row the account last seen), the code, the first
    // setting, the audit's account filter, the invitation's e-mail.
    QWidget* focusTarget() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void refresh();
    void refreshStatus();
    void askConfirmation();
    // A title cut at the window's width (a long e-mail) has its whole text as tooltip.
    void refreshTitleTip();

    AdminConsole& m_console;
    ElidedLabel* m_title;
    ToneLabel* m_error;
    QWidget* m_busyRow;
    Spinner* m_spinner;
    ToneLabel* m_busy;
    QStackedWidget* m_pages;
    SecondFactorPage* m_secondFactor;
    UsersPage* m_users;
    AccountDetail* m_detail;
    AppSettingsPage* m_settings;
    AuditPage* m_audit;
    InvitesPage* m_invites;
    QPointer<QMessageBox> m_question;
    std::optional<QString> m_seen;  // the id of the account whose detail was shown last
};

}  // namespace zavora
