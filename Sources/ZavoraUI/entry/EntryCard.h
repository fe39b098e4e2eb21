// The sign-in card: the form of the entry screen through which a person gets into a cloud
// account, in eight steps (EntrySteps): password sign-in, sign-in by an e-mailed code, an invited
// person's new account with its e-mail confirmation, and password recovery in three steps. Each
// step shows its title, explanation, fields, main button and links; the main button runs the
// step's account operation on the sign-in model and moves on, or leaves the failure's text in the
// error line. A flow that ends signed in emits `signedIn`, and the host replaces the screen.
//
// Typed values survive step changes; every step change clears the error and information lines.
// Operations run as coroutines that hold the card through a QPointer: the card may be gone (the
// window moved on to the application) when an operation ends. The e-mail and the password are
// never logged; every text from the server is shown as plain text.
//
// Whenever the card appears or changes step, the keyboard is in its first empty field.
//
// Keys: Return presses the main button while it is enabled; the sixth digit (or Return) in the
// code boxes starts the step's operation when its input is complete.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

#include "ZavoraUI/entry/EntrySteps.h"
#include "support/Clock.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zavora {

class Banner;
class CloudLogin;
class CodeBoxes;
class Field;
class IconButton;
class LinkButton;
class MainButton;
class OnlineWatch;
class PasswordChecks;

inline constexpr auto resendDelay = std::chrono::seconds(60);

class EntryCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> notice;  // the gate's notice, shown on the sign-in step
        EntryStep step = EntryStep::signIn;
        Clock* clock = nullptr;  // the system clock when absent
        QUrl site;               // the service's site: its "/termos" and "/privacidade" pages
    };

    EntryCard(CloudLogin& login, OnlineWatch& net, Options options, QWidget* parent = nullptr);
    ~EntryCard() override;

    EntryStep step() const { return m_step; }
    void setStep(EntryStep step);
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& info() const { return m_info; }
    bool showsPassword() const { return m_showPassword; }
    EntrySteps::Input input() const;
    bool canGo() const { return EntrySteps::canGo(m_step, input()); }
    // Seconds until a code may be sent again (0 when it may).
    qint64 resendSeconds() const;

    // For the picture renderer and tests: what a flow would leave on the card.
    void showError(const QString& text);
    void setResendAt(Clock::TimePoint at);

    // The controls, for tests and focus.
    QLineEdit* emailEdit() const { return m_email; }
    QLineEdit* passwordEdit() const { return m_password; }
    QLineEdit* nameEdit() const { return m_name; }
    CodeBoxes* codeBoxes() const { return m_code; }
    QCheckBox* termsBox() const { return m_terms; }
    MainButton* mainButton() const { return m_main; }
    IconButton* eyeButton() const { return m_eye; }
    LinkButton* resendLink() const { return m_resend; }
    LinkButton* confirmedLink() const { return m_confirmed; }
    QList<LinkButton*> linkButtons() const { return m_links; }
    QLabel* errorLabel() const { return m_errorLine; }
    QLabel* infoLabel() const { return m_infoLine; }
    Banner* offlineBanner() const { return m_offline; }
    Banner* noticeBanner() const { return m_noticeBanner; }

    // The field that takes the keyboard when the card appears or changes step: the step's first
    // empty field (the code boxes on a code step), else its first field.
    QWidget* firstField() const;

    // Runs the step's operation (the main button's action).
    void go();
    void resendCode();

signals:
    void signedIn();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void focusFirstField();
    // Makes the card exactly as tall as its wrapped texts and shown fields need at its width.
    void fitHeight();
    struct Values {
        QString email;
        QString password;
        QString name;
        QString code;
    };
    static QCoro::Task<> runStep(QPointer<EntryCard> self, CloudLogin* login, EntryStep step,
                                 Values values);
    static QCoro::Task<> runResend(QPointer<EntryCard> self, CloudLogin* login, EntryStep step,
                                   Values values);

    Values values() const;
    void begin();
    void setBusy(bool busy);
    void setInfo(std::optional<QString> info);
    void setError(std::optional<QString> error);
    void codeSent();
    void codeResent();
    void clearPassword();
    void refresh();
    void rebuildLinks();
    void tick();
    void openPage(const QString& path);

    CloudLogin& m_login;
    OnlineWatch& m_net;
    Clock* m_clock;
    QUrl m_site;
    std::optional<QString> m_notice;

    EntryStep m_step;
    bool m_showPassword = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_info;
    Clock::TimePoint m_resendAt;
    std::unique_ptr<ClockTimer> m_tick;

    Banner* m_offline;
    Banner* m_noticeBanner;
    QLabel* m_counter;
    QLabel* m_title;
    QLabel* m_subtitle;
    Field* m_nameField;
    QLineEdit* m_name;
    Field* m_emailField;
    QLineEdit* m_email;
    Field* m_passwordField;
    QLineEdit* m_password;
    IconButton* m_eye;
    PasswordChecks* m_checks;
    QWidget* m_termsRow;
    QCheckBox* m_terms;
    CodeBoxes* m_code;
    QWidget* m_resendRow;
    LinkButton* m_resend;
    QLabel* m_countdown;
    LinkButton* m_confirmed;
    QWidget* m_status;
    QLabel* m_errorLine;
    QLabel* m_infoLine;
    MainButton* m_main;
    QWidget* m_linksBox;
    QVBoxLayout* m_linksLayout;
    QList<LinkButton*> m_links;
};

}  // namespace zavora
