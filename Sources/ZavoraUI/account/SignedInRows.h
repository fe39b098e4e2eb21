// The rows of a signed-in account in the settings page, top to bottom: the account (its e-mail,
// the "Admin" pill for administrators, the plan pill), the cloud usage with its bar, the display
// name (shown, or edited in place), the password (the row, or the panel of a new password with
// its rules), one red error line, signing out, and deleting the account (the row, or the panel
// that asks for the account's e-mail).
//
// Every action is one task over the sync driver. Signing out first sends what is waiting (a
// sync), then signs out when nothing is left, or asks whether to leave anyway while changes are
// still waiting. Deleting needs the account's e-mail typed (other letter case and blanks around it
// are fine) and sends the text as typed. One busy flag covers the password change, the sign-out
// and the deletion, so while one runs the others wait; saving the name runs on its own.
//
// A row says whether the account has the second login step (an authenticator app). The backend
// keeps a new password and the deletion behind that step when it is on: a refusal of either while
// this login has not passed it opens the authenticator's code prompt in the panel (under its
// buttons), and once the code is accepted the panel does what was asked. An opened panel or
// prompt is scrolled into view on a short window, with the keyboard in its field.
//
// The view state (the table of fields below) lives as long as the rows: the section drops them
// when the session ends. Tasks hold the rows weakly.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

#include "ZavoraUI/account/AccountRules.h"

class QLineEdit;
class QMessageBox;

namespace zavora {

class AccountRow;
class CloudSync;
class FittedStack;
class HeaderButton;
class PasswordChecks;
class Pill;
class SecondStepPrompt;
class Spinner;
class ToneLabel;
class UsageBar;

class SignedInRows : public QWidget {
    Q_OBJECT
public:
    SignedInRows(CloudSync& cloud, QWidget* parent = nullptr);

    // ---- view state
    bool editing() const { return m_editing; }
    bool changingPassword() const { return m_changingPassword; }
    bool deleting() const { return m_deleting; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& passwordInfo() const { return m_passwordInfo; }

    // ---- the actions, as the buttons run them
    void startEditing();
    void saveName();
    void startPassword();
    void savePassword();
    void cancelPassword();
    void leave();
    void startDeleting();
    void deleteAccount();
    void cancelDeleting();
    // Checks the authenticator's code asked by a panel, then does what the panel asked.
    void confirmCode(const QString& digits);

    // ---- the widgets, for the tests and the pictures
    AccountRow* accountRow() const { return m_accountRow; }
    AccountRow* usageRow() const { return m_usageRow; }
    AccountRow* passwordRow() const { return m_passwordRow; }
    Pill* planPill() const { return m_planPill; }
    Pill* adminPill() const { return m_adminPill; }
    UsageBar* usageBar() const { return m_bar; }
    ToneLabel* nameLabel() const { return m_nameLabel; }
    QLineEdit* nameEdit() const { return m_nameEdit; }
    HeaderButton* nameButton() const { return m_nameButton; }
    HeaderButton* saveNameButton() const { return m_saveName; }
    HeaderButton* passwordButton() const { return m_passwordButton; }
    QLineEdit* passwordEdit() const { return m_passwordEdit; }
    HeaderButton* savePasswordButton() const { return m_savePassword; }
    HeaderButton* leaveButton() const { return m_leave; }
    HeaderButton* deleteButton() const { return m_deleteButton; }
    QLineEdit* typedEmailEdit() const { return m_typedEmail; }
    HeaderButton* deleteForeverButton() const { return m_deleteForever; }
    ToneLabel* errorLine() const { return m_errorLine; }
    ToneLabel* deleteError() const { return m_deleteError; }
    // The question asked before leaving with changes still waiting, while it is shown.
    QMessageBox* leaveQuestion() const;
    AccountRow* secondStepRow() const { return m_secondStepRow; }
    AccountRules::SecondStep secondStep() const { return m_secondStep; }
    // The code prompts of the password and the deletion panels.
    SecondStepPrompt* passwordPrompt() const { return m_passwordPrompt; }
    SecondStepPrompt* deletePrompt() const { return m_deletePrompt; }
    // A change waits for the authenticator's code.
    bool askingCode() const { return m_asking.has_value(); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void setError(std::optional<QString> error);
    void askToLeave();
    QWidget* buildPasswordPanel();
    QWidget* buildDeletePanel();
    void readSecondStep();
    // The change waits for a code of the verified factor `factor`.
    enum class Guarded { password, deletion };
    void askCode(Guarded what, const QString& factor);
    // Runs a change the backend may keep behind the second step: its failure's text, none on
    // success; `asked` when the panel asks the authenticator's code instead.
    struct Outcome {
        std::optional<QString> failure;
        bool asked = false;
    };
    using Change = std::function<QCoro::Task<void>(CloudSync&)>;
    static QCoro::Task<Outcome> runGuarded(QPointer<SignedInRows> self, QPointer<CloudSync> cloud,
                                           Guarded what, Change change);
    // Scrolls the page so `w` shows, once the layout has placed it.
    void reveal(QWidget* w);

    QPointer<CloudSync> m_cloud;

    // view state
    QString m_name;
    bool m_editing = false;
    std::optional<QString> m_error;
    bool m_changingPassword = false;
    std::optional<QString> m_passwordInfo;
    bool m_busy = false;
    bool m_deleting = false;
    bool m_profileAsked = false;
    AccountRules::SecondStep m_secondStep = AccountRules::SecondStep::unknown;
    struct Asking {
        Guarded what;
        QString factor;
    };
    std::optional<Asking> m_asking;

    // widgets
    AccountRow* m_accountRow;
    Pill* m_adminPill;
    Pill* m_planPill;
    AccountRow* m_usageRow;
    UsageBar* m_bar;
    FittedStack* m_nameControl;
    ToneLabel* m_nameLabel;
    HeaderButton* m_nameButton;
    QLineEdit* m_nameEdit;
    HeaderButton* m_saveName;
    AccountRow* m_secondStepRow;
    FittedStack* m_password;
    AccountRow* m_passwordRow;
    HeaderButton* m_passwordButton;
    QLineEdit* m_passwordEdit;
    PasswordChecks* m_checks;
    HeaderButton* m_savePassword;
    Spinner* m_passwordSpinner;
    SecondStepPrompt* m_passwordPrompt;
    ToneLabel* m_errorLine;
    QWidget* m_errorBox;
    HeaderButton* m_leave;
    Spinner* m_leaveSpinner;
    FittedStack* m_delete;
    HeaderButton* m_deleteButton;
    QLineEdit* m_typedEmail;
    HeaderButton* m_deleteForever;
    Spinner* m_deleteSpinner;
    ToneLabel* m_deleteError;
    SecondStepPrompt* m_deletePrompt;
    QPointer<QMessageBox> m_question;
};

}  // namespace zavora
