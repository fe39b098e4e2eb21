// The signed-in account's rows (see SignedInRows.h).
#include "ZavoraUI/account/SignedInRows.h"

#include <QCoroTask>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "ZavoraUI/account/AccountRows.h"
#include "ZavoraUI/account/AccountRules.h"
#include "ZavoraUI/account/SecondStepPrompt.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "ZavoraUI/kit/PasswordChecks.h"
#include "ZavoraUI/kit/Pill.h"
#include "ZavoraUI/kit/Rule.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "cloud/CloudLogin.h"
#include "cloud/CloudSync.h"
#include "support/Detach.h"

namespace zavora {

// Pages of which only the shown one is laid out, so a closed panel leaves no room behind. (A
// QStackedWidget stands as tall as its tallest page once a page wraps text: the deletion row
// would take the height of its hidden panel.)
class FittedStack : public QWidget {
public:
    // All pages share one column without margins or spacing. A Qt layout gives hidden widgets no
    // room, so the stack is as tall as the page on show.
    explicit FittedStack(QWidget* parent = nullptr) : QWidget(parent) {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(0);
    }
    // The first page added becomes the current one and later ones start hidden. The page enters
    // the layout before setVisible, because showing a widget that has no parent would open it as a
    // window.
    void addWidget(QWidget* page) {
        m_pages.append(page);
        m_column->addWidget(page);
        if (!m_current) m_current = page;
        page->setVisible(page == m_current);
    }
    // An index out of range gives null.
    QWidget* widget(int index) const { return m_pages.value(index); }
    QWidget* currentWidget() const { return m_current; }
    // The page must be one that was added, or the stack ends up with nothing shown. Asking for the
    // current page returns at once, which lets refresh call this each time.
    void showPage(QWidget* page) {
        if (page == m_current) return;
        m_current = page;
        for (QWidget* p : std::as_const(m_pages)) p->setVisible(p == page);
    }

private:
    QVBoxLayout* m_column;
    QList<QWidget*> m_pages;
    QWidget* m_current = nullptr;
};

namespace {

FittedStack* stack(QWidget* parent) { return new FittedStack(parent); }

// A trailing control made of widgets in a row.
QWidget* controls(std::initializer_list<QWidget*> widgets, int spacing = 8) {
    // The box has no parent yet: AccountRow adopts it as its control, and the layout makes the
    // widgets children of the box.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* w : widgets) row->addWidget(w, 0, Qt::AlignVCenter);
    return box;
}

// Escape inside a panel runs its "Cancelar".
void cancelOnEscape(QWidget* panel, HeaderButton* cancel) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    // The shortcut works only while the focus is inside its own panel, so the Escape keys of the
    // two panels don't compete. It clicks the button, so both ways of cancelling run the same
    // code.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, cancel, &QAbstractButton::click);
}

// The verified factor whose code would let a refused change through: the backend refused it
// (a refusal or an error of its own, never a transport failure), this login has not passed the
// second step, and the account has a verified authenticator. None otherwise, and when the
// factors cannot be read: the refusal is then shown as it came.
QCoro::Task<std::optional<QString>> factorToAsk(QPointer<CloudSync> cloud, CloudError failure) {
    if (!cloud) co_return std::nullopt;
    if (failure.kind() != CloudError::Kind::refused && failure.kind() != CloudError::Kind::server)
        co_return std::nullopt;
    const std::optional<CloudProfile>& profile = cloud->profile();
    // When the second step has already been passed, another code would not help, so the refusal is
    // shown instead. An unknown value counts as not passed.
    if (profile && profile->secondFactor.value_or(false)) co_return std::nullopt;
    QList<CloudFactor> factors;
    try {
        factors = co_await cloud->factors();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    // The first verified factor is used. An enrolment that was never verified is skipped, since it
    // can't confirm a login.
    for (const CloudFactor& f : factors) {
        if (f.verified()) co_return f.id;
    }
    co_return std::nullopt;
}

}  // namespace

// Builds the rows from top to bottom, then connects the cloud's signals and the two text fields to
// refresh. Those connections come last because refresh touches widgets from both panels, which
// must exist by then. The texts and visibility set while building are provisional until the
// closing refresh.
SignedInRows::SignedInRows(CloudSync& cloud, QWidget* parent) : QWidget(parent), m_cloud(&cloud) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The account and its pills.
    m_adminPill = new Pill(QStringLiteral("Admin"), Palette::of(this).grey());
    m_planPill = new Pill(QStringLiteral("…"), Palette::orange());
    m_accountRow = new AccountRow(QString(), AccountRules::Text::accountDetail,
                                  controls({m_adminPill, m_planPill}), this);
    column->addWidget(m_accountRow);
    column->addWidget(new Rule(this));

    // Usage.
    m_bar = new UsageBar;
    m_usageRow = new AccountRow(QStringLiteral("Uso"), QString(), m_bar, this);
    column->addWidget(m_usageRow);
    column->addWidget(new Rule(this));

    // The name, shown or edited.
    m_nameControl = stack(nullptr);
    m_nameLabel = new ToneLabel(QString(), Fonts::body, QFont::Normal, ToneLabel::Tone::secondary);
    m_nameButton = new HeaderButton(QStringLiteral("Mudar"));
    QWidget* showing = controls({m_nameLabel, m_nameButton});
    m_nameEdit = PanelPieces::entry(QStringLiteral("Seu nome"), 200, nullptr);
    m_nameEdit->setFixedWidth(200);
    m_saveName = new HeaderButton(QStringLiteral("Salvar"));
    QWidget* editingName = controls({m_nameEdit, m_saveName});
    m_nameControl->addWidget(showing);
    m_nameControl->addWidget(editingName);
    column->addWidget(new AccountRow(QStringLiteral("Nome"), AccountRules::Text::nameDetail,
                                     m_nameControl, this));
    column->addWidget(new Rule(this));
    connect(m_nameButton, &QAbstractButton::clicked, this, &SignedInRows::startEditing);
    connect(m_saveName, &QAbstractButton::clicked, this, &SignedInRows::saveName);
    connect(m_nameEdit, &QLineEdit::returnPressed, this, &SignedInRows::saveName);
    // The signal textEdited reports only the user's typing, not setText, so m_name follows the
    // keyboard and refresh can write the field without an echo.
    connect(m_nameEdit, &QLineEdit::textEdited, this, [this](const QString& t) { m_name = t; });

    // Whether the account has the second login step.
    m_secondStepRow = new AccountRow(AccountRules::Text::secondStepTitle,
                                     AccountRules::secondStepDetail(m_secondStep), nullptr, this);
    column->addWidget(m_secondStepRow);
    column->addWidget(new Rule(this));

    // The password: the row or the panel.
    m_password = stack(this);
    m_passwordButton = new HeaderButton(QStringLiteral("Trocar senha"));
    m_passwordRow = new AccountRow(QStringLiteral("Senha"), AccountRules::Text::passwordDetail,
                                   m_passwordButton);
    connect(m_passwordButton, &QAbstractButton::clicked, this, &SignedInRows::startPassword);
    // Page 0 is the row and page 1 the panel. The order must match the indices used in refresh.
    m_password->addWidget(m_passwordRow);
    m_password->addWidget(buildPasswordPanel());
    column->addWidget(m_password);

    // The error line of the name and the password.
    m_errorBox = new QWidget(this);
    auto* errorLayout = new QVBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(16, 0, 16, 12);
    m_errorLine = new ToneLabel(QString(), Fonts::label, QFont::Normal, ToneLabel::Tone::red);
    m_errorLine->setWordWrap(true);
    errorLayout->addWidget(m_errorLine);
    column->addWidget(m_errorBox);
    column->addWidget(new Rule(this));

    // Signing out.
    m_leaveSpinner = new Spinner;
    m_leave = new HeaderButton(QStringLiteral("Sair"));
    column->addWidget(new AccountRow(QStringLiteral("Sair da conta"),
                                     AccountRules::Text::leaveDetail,
                                     controls({m_leaveSpinner, m_leave}), this));
    column->addWidget(new Rule(this));
    connect(m_leave, &QAbstractButton::clicked, this, &SignedInRows::leave);

    // Deleting: the row or the panel.
    m_delete = stack(this);
    m_deleteButton = new HeaderButton(QStringLiteral("Excluir conta…"));
    m_deleteButton->setDestructive(true);
    connect(m_deleteButton, &QAbstractButton::clicked, this, &SignedInRows::startDeleting);
    m_delete->addWidget(new AccountRow(QStringLiteral("Excluir conta"),
                                       AccountRules::Text::deleteDetail, m_deleteButton));
    m_delete->addWidget(buildDeletePanel());
    column->addWidget(m_delete);

    connect(&cloud, &CloudSync::profileChanged, this, &SignedInRows::refresh);
    connect(&cloud, &CloudSync::sessionChanged, this, &SignedInRows::refresh);
    connect(&cloud, &CloudSync::pendingChanged, this, &SignedInRows::refresh);
    // The signal textChanged also fires on clear(), so the buttons follow changes made by the code
    // as well as typing.
    connect(m_typedEmail, &QLineEdit::textChanged, this, &SignedInRows::refresh);
    connect(m_passwordEdit, &QLineEdit::textChanged, this, &SignedInRows::refresh);
    refresh();
}

// Creates the password page and fills the members that refresh and the password methods use, so it
// must run before the first refresh. The panel is returned without a parent, and the stack takes
// it over.
QWidget* SignedInRows::buildPasswordPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(new ToneLabel(QStringLiteral("Trocar senha"), Fonts::bodyLarge,
                                    QFont::DemiBold, ToneLabel::Tone::primary, panel));
    m_passwordEdit = PanelPieces::entry(QStringLiteral("Senha nova"), 320, panel);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    // Asks input methods to hide the text, not to store it, and not to predict or capitalise it.
    m_passwordEdit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                        Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    column->addWidget(m_passwordEdit);
    m_checks = new PasswordChecks(panel);
    column->addWidget(m_checks, 0, Qt::AlignLeft);
    m_savePassword = new HeaderButton(QStringLiteral("Salvar senha"));
    m_savePassword->setMain(true);
    auto* cancel = new HeaderButton(QStringLiteral("Cancelar"));
    m_passwordSpinner = new Spinner;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_savePassword);
    buttons->addWidget(cancel);
    buttons->addWidget(m_passwordSpinner);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_passwordPrompt = new SecondStepPrompt(panel);
    m_passwordPrompt->hide();
    column->addWidget(m_passwordPrompt);
    connect(m_passwordPrompt, &SecondStepPrompt::submitted, this, &SignedInRows::confirmCode);
    connect(m_savePassword, &QAbstractButton::clicked, this, &SignedInRows::savePassword);
    connect(m_passwordEdit, &QLineEdit::returnPressed, this, [this] {
        // The method savePassword doesn't test the password rules itself; the button's enabled
        // state carries them, so Return has to respect it.
        if (m_savePassword->isEnabled()) savePassword();
    });
    connect(cancel, &QAbstractButton::clicked, this, &SignedInRows::cancelPassword);
    cancelOnEscape(panel, cancel);
    return panel;
}

// Creates the deletion page in the same way. It has its own error line, because refresh hides the
// shared one while this panel is open. Return in the e-mail field is not connected, so the
// deletion starts from its button or after a confirmed code.
QWidget* SignedInRows::buildDeletePanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(new ToneLabel(QStringLiteral("Excluir conta"), Fonts::bodyLarge,
                                    QFont::DemiBold, ToneLabel::Tone::red, panel));
    auto* explanation = new ToneLabel(AccountRules::Text::deleteExplanation, Fonts::label,
                                      QFont::Normal, ToneLabel::Tone::secondary, panel);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    m_typedEmail = PanelPieces::entry(QString(), 320, panel);
    column->addWidget(m_typedEmail);
    m_deleteForever = new HeaderButton(QStringLiteral("Excluir para sempre"));
    m_deleteForever->setDestructive(true);
    auto* cancel = new HeaderButton(QStringLiteral("Cancelar"));
    m_deleteSpinner = new Spinner;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_deleteForever);
    buttons->addWidget(cancel);
    buttons->addWidget(m_deleteSpinner);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_deletePrompt = new SecondStepPrompt(panel);
    m_deletePrompt->hide();
    column->addWidget(m_deletePrompt);
    connect(m_deletePrompt, &SecondStepPrompt::submitted, this, &SignedInRows::confirmCode);
    m_deleteError =
        new ToneLabel(QString(), Fonts::label, QFont::Normal, ToneLabel::Tone::red, panel);
    m_deleteError->setWordWrap(true);
    column->addWidget(m_deleteError);
    connect(m_deleteForever, &QAbstractButton::clicked, this, &SignedInRows::deleteAccount);
    connect(cancel, &QAbstractButton::clicked, this, &SignedInRows::cancelDeleting);
    cancelOnEscape(panel, cancel);
    return panel;
}

QMessageBox* SignedInRows::leaveQuestion() const { return m_question.data(); }

// The network reads wait until the rows are first shown. The profile is asked for at most once by
// this widget, and not when the driver already has it.
void SignedInRows::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_secondStep == AccountRules::SecondStep::unknown) readSecondStep();
    if (m_profileAsked || !m_cloud || m_cloud->profile()) return;
    m_profileAsked = true;
    detach(m_cloud->loadProfile());
}

void SignedInRows::readSecondStep() {
    if (!m_cloud) return;
    // The lambda captures nothing and takes its values as parameters, because these are copied
    // into the coroutine's frame, while captures would end with the temporary lambda at the first
    // suspension. The other detached coroutines here follow the same rule.
    detach([](QPointer<SignedInRows> self, QPointer<CloudSync> cloud) -> QCoro::Task<void> {
        using AccountRules::SecondStep;
        // Starts as unreadable, so an exception from the read leaves that answer in place. If the
        // driver is gone, the state stays unknown.
        SecondStep state = SecondStep::unreadable;
        try {
            if (!cloud) co_return;
            const QList<CloudFactor> factors = co_await cloud->factors();
            state = std::any_of(factors.begin(), factors.end(),
                                [](const CloudFactor& f) { return f.verified(); })
                        ? SecondStep::on
                        : SecondStep::off;
        } catch (const std::exception&) {
        }
        // The rows may have been deleted during the wait, for instance when the session ended, so
        // the guarded pointer is tested before the members are used.
        if (!self) co_return;
        self->m_secondStep = state;
        self->refresh();
    }(this, m_cloud));
}

// Scrolls the nearest enclosing scroll area until the widget is in view. The work is queued
// because the caller has only just shown the widget and its place isn't settled yet.
void SignedInRows::reveal(QWidget* w) {
    const QPointer<QWidget> target(w);
    QMetaObject::invokeMethod(
        this,
        [target] {
            // By the time the queued call runs, the panel may have been closed or deleted.
            if (!target || !target->isVisible()) return;
            // The panel's height is known once the layouts above it have run.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(up)) {
                    // Keeps 16 px of room above or below the widget. Without a scroll area among
                    // the parents, the loop ends and nothing happens.
                    area->ensureWidgetVisible(target, 0, 16);
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

void SignedInRows::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The pill was given a colour computed from the old palette, so it needs the new grey. The
    // plan pill's orange doesn't depend on the palette.
    if (event->type() == QEvent::PaletteChange) m_adminPill->setColor(Palette::of(this).grey());
}

// Redraws the rows from the driver's values and this object's fields, without changing those
// fields. Methods therefore change their state first and call this once afterwards. It can run at
// any moment, even on each keystroke. Without a driver the widgets stay as they are.
void SignedInRows::refresh() {
    if (!m_cloud) return;
    const CloudSync& cloud = *m_cloud;
    const std::optional<CloudProfile>& profile = cloud.profile();
    const std::optional<QString> email = cloud.email();

    m_accountRow->setTitle(email.value_or(QStringLiteral("Conta")));
    m_adminPill->setVisible(AccountRules::adminPill(profile));
    m_planPill->setText(AccountRules::planPill(profile));
    m_usageRow->setDetail(AccountRules::usage(profile));
    m_bar->setFraction(AccountRules::usageFraction(profile));

    m_secondStepRow->setDetail(AccountRules::secondStepDetail(m_secondStep));
    m_nameLabel->setText(AccountRules::name(profile));
    m_nameControl->showPage(m_nameControl->widget(m_editing ? 1 : 0));
    // Written only when different, because setText moves the cursor to the end and would disturb
    // someone editing in the middle of the name.
    if (m_nameEdit->text() != m_name) m_nameEdit->setText(m_name);

    // After a change the confirmation replaces the usual detail, until the panel is opened again.
    m_passwordRow->setDetail(m_passwordInfo.value_or(AccountRules::Text::passwordDetail));
    m_password->showPage(m_password->widget(m_changingPassword ? 1 : 0));
    const CloudLogin::PasswordFlags rules = CloudLogin::passwordChecks(m_passwordEdit->text());
    m_checks->setFlags({rules.length, rules.letters, rules.digits});
    // The three rules must hold together: a password with enough characters but no digit leaves
    // the button off. m_busy is shared by the password, sign-out and deletion, so one of them
    // running blocks the others.
    m_savePassword->setEnabled(!m_busy && rules.length && rules.letters && rules.digits);
    m_passwordSpinner->setVisible(m_busy);

    m_errorLine->setText(m_error.value_or(QString()));
    // There is one m_error for the whole section. While the deletion panel is open it appears
    // there, otherwise in this box, so it is never shown twice.
    m_errorBox->setVisible(m_error.has_value() && !m_deleting);

    m_leave->setEnabled(!m_busy);
    m_leaveSpinner->setVisible(m_busy);

    m_delete->showPage(m_delete->widget(m_deleting ? 1 : 0));
    m_typedEmail->setPlaceholderText(email.value_or(QStringLiteral("e-mail")));
    m_typedEmail->setAccessibleName(QStringLiteral("E-mail da conta"));
    // The same test runs again in deleteAccount, which can also be reached without this button.
    m_deleteForever->setEnabled(!m_busy && AccountRules::emailMatches(m_typedEmail->text(), email));
    m_deleteSpinner->setVisible(m_busy);
    m_deleteError->setText(m_error.value_or(QString()));
    m_deleteError->setVisible(m_error.has_value() && m_deleting);
    // A prompt needs both a pending request of its own kind and its panel open, so a password
    // request can't show the deletion prompt.
    const bool askPassword = m_asking && m_asking->what == Guarded::password && m_changingPassword;
    const bool askDeletion = m_asking && m_asking->what == Guarded::deletion && m_deleting;
    m_passwordPrompt->setVisible(askPassword);
    m_deletePrompt->setVisible(askDeletion);
    m_passwordPrompt->setBusy(m_busy);
    m_deletePrompt->setBusy(m_busy);
    updateGeometry();
}

// Passing none clears the error. The refresh in here also brings out any fields the caller changed
// just before.
void SignedInRows::setError(std::optional<QString> error) {
    m_error = std::move(error);
    refresh();
}

// ---- name

void SignedInRows::startEditing() {
    const std::optional<CloudProfile> profile = m_cloud ? m_cloud->profile() : std::nullopt;
    // Editing starts from the saved name, or from an empty field when there is none, not from the
    // "—" shown in the row.
    m_name = profile && profile->name ? *profile->name : QString();
    m_editing = true;
    // The refresh comes first: it shows the edit page and writes the name, and a later setText
    // would drop the selection made below.
    refresh();
    m_nameEdit->setFocus();
    m_nameEdit->selectAll();
}

void SignedInRows::saveName() {
    if (!m_cloud) return;
    const QPointer<SignedInRows> self(this);
    const QPointer<CloudSync> cloud = m_cloud;
    // Read before the request starts, so typing during the wait doesn't change what is sent.
    const QString typed = m_nameEdit->text();
    detach([](QPointer<SignedInRows> self, QPointer<CloudSync> cloud,
              QString typed) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            if (cloud) co_await cloud->saveName(typed);
        } catch (const std::exception& e) {
            failure = AccountRules::failureText(e);
        }
        if (!self) co_return;
        // Asked before the page changes, because hiding the field that has the focus moves the
        // focus elsewhere. After a failure the field stays open with the typed text, and the focus
        // isn't moved.
        const bool held = self->holds(self->m_nameControl);
        if (!failure) self->m_editing = false;
        self->setError(failure);
        if (!failure && held) Focus::moveTo(self->m_nameButton, self);
    }(self, cloud, typed));
}

// ---- password

void SignedInRows::startPassword() {
    m_changingPassword = true;
    // Removes the previous attempt's confirmation and error, which would otherwise show beside the
    // new one.
    m_passwordInfo.reset();
    m_error.reset();
    refresh();
    m_passwordEdit->setFocus();
    reveal(m_password->currentWidget());
}

void SignedInRows::cancelPassword() {
    // Read first, since closing the panel takes the focus away from it.
    const bool held = holds(m_password);
    m_changingPassword = false;
    m_passwordEdit->clear();
    m_error.reset();
    // Only a request for the password is dropped; one that belongs to the deletion stays.
    if (m_asking && m_asking->what == Guarded::password) m_asking.reset();
    refresh();
    if (held) Focus::moveTo(m_passwordButton, this);
}

bool SignedInRows::holds(const QWidget* part) const {
    // A panel about to close under the keyboard: the focus goes back to the button that opened
    // it (or the control nearest it that is not destructive), never on to "Sair" nor to the rail.
    const QWidget* f = window()->focusWidget();
    // No focus at all, or focus on a hidden widget, counts as held: the keyboard has no useful
    // place then, so the caller may choose one.
    return !f || !f->isVisible() || f == part || part->isAncestorOf(f);
}

// Sends the typed password through runGuarded. m_busy is set before the coroutine starts, so a
// second click or Return can't send it twice. It is released here after a success or a plain
// failure, and by runGuarded when a code is asked for.
void SignedInRows::savePassword() {
    if (!m_cloud || m_busy) return;
    m_busy = true;
    refresh();
    detach([](QPointer<SignedInRows> self, QPointer<CloudSync> cloud,
              QString password) -> QCoro::Task<void> {
        // The change is a function, not a started task, so runGuarded can start it inside its own
        // try block.
        const Change change = [password](CloudSync& c) { return c.setPassword(password); };
        const Outcome outcome = co_await runGuarded(self, cloud, Guarded::password, change);
        // With the prompt open, the typed password has to stay in the field, because confirmCode
        // calls this method again to send it.
        if (!self || outcome.asked) co_return;
        const std::optional<QString>& failure = outcome.failure;
        self->m_busy = false;
        if (!failure) {
            const bool held = self->holds(self->m_password);
            self->m_passwordEdit->clear();
            self->m_changingPassword = false;
            self->m_passwordInfo = AccountRules::Text::passwordChanged;
            self->setError(failure);
            if (held) Focus::moveTo(self->m_passwordButton, self);
            co_return;
        }
        // The panel stays open with the password in it, so the user can correct it or try again.
        self->setError(failure);
    }(this, m_cloud, m_passwordEdit->text()));
}

// ---- the second step asked in place

QCoro::Task<SignedInRows::Outcome> SignedInRows::runGuarded(QPointer<SignedInRows> self,
                                                            QPointer<CloudSync> cloud, Guarded what,
                                                            Change change) {
    // Success returns an empty outcome and a plain failure returns its text. If a code could let
    // the change through, the prompt is opened and asked is set; the failure text is then still
    // present, so callers test asked first.
    Outcome out;
    std::optional<CloudError> refusal;
    try {
        // A vanished driver takes the same path as a refusal by the backend. factorToAsk then
        // finds no driver and gives none, so the text is shown.
        if (!cloud) throw CloudError::unauthorized(CloudText::signInFirst);
        co_await change(*cloud);
    } catch (const std::exception& e) {
        out.failure = AccountRules::failureText(e);
        // The error is carried out of the handler, because C++ doesn't allow co_await inside a
        // catch block and the factors still have to be read.
        refusal = CloudError::from(e);
    }
    if (!refusal) co_return out;
    const std::optional<QString> factor = co_await factorToAsk(cloud, *refusal);
    if (self && factor) {
        // Released before the prompt opens: refresh copies m_busy to the prompt, and confirmCode
        // ignores a code while it is set.
        self->m_busy = false;
        self->askCode(what, *factor);
        out.asked = true;
    }
    co_return out;
}

// Remembers what was asked and the factor to check, then opens the matching prompt. The prompt is
// reset first, so it starts without an old code or failure. The refresh must come before the focus
// and the scrolling, which need it visible.
void SignedInRows::askCode(Guarded what, const QString& factor) {
    m_asking = Asking{what, factor};
    m_error.reset();
    SecondStepPrompt* prompt = what == Guarded::password ? m_passwordPrompt : m_deletePrompt;
    prompt->reset();
    // A verified factor has just been found, so the row can say that the second step is on without
    // another read.
    m_secondStep = AccountRules::SecondStep::on;
    refresh();
    prompt->entry()->setFocus(Qt::OtherFocusReason);
    reveal(prompt);
}

// Checks the code against the remembered factor and, if it is accepted, repeats the refused
// change. Without a pending request the digits are ignored.
void SignedInRows::confirmCode(const QString& digits) {
    if (!m_cloud || m_busy || !m_asking) return;
    // The coroutine works on this copy, because it still needs the factor and the kind of request
    // after the wait.
    const Asking asking = *m_asking;
    m_busy = true;
    refresh();
    detach([](QPointer<SignedInRows> self, QPointer<CloudSync> cloud, Asking asking,
              QString digits) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            if (!cloud) throw CloudError::unauthorized(CloudText::signInFirst);
            co_await cloud->verifyTotp(asking.factor, digits);
        } catch (const std::exception& e) {
            failure = AccountRules::failureText(e);
        }
        if (!self) co_return;
        // Must come before the repeat below, since savePassword and deleteAccount return at once
        // while m_busy is set.
        self->m_busy = false;
        SecondStepPrompt* prompt =
            asking.what == Guarded::password ? self->m_passwordPrompt : self->m_deletePrompt;
        if (failure) {
            // The code stays, to be corrected; the failure is on the prompt's own line.
            prompt->setError(failure);
            // Takes the prompt out of its busy state so the code can be edited.
            self->refresh();
            self->reveal(prompt);
            co_return;
        }
        // The login passed the second step: what was asked goes through now.
        self->m_asking.reset();
        prompt->reset();
        // With m_asking empty, this hides the prompt. The focus is then moved to a control that is
        // still on show in the same panel.
        self->refresh();
        // For a password the whole path is savePassword, runGuarded, askCode, confirmCode and
        // savePassword again, which reads the password still in the field.
        if (asking.what == Guarded::password) {
            self->m_savePassword->setFocus(Qt::OtherFocusReason);
            self->savePassword();
        } else {
            self->m_typedEmail->setFocus(Qt::OtherFocusReason);
            self->deleteAccount();
        }
    }(this, m_cloud, asking, digits));
}

// ---- leaving

void SignedInRows::leave() {
    if (!m_cloud || m_busy) return;
    m_busy = true;
    refresh();
    detach([](QPointer<SignedInRows> self, QPointer<CloudSync> cloud) -> QCoro::Task<void> {
        if (cloud && cloud->pending() > 0) co_await cloud->syncNow();
        if (!self || !cloud) co_return;
        // The count is read again after the sync. Signing out can remove these rows, so nothing
        // after it uses self.
        self->m_busy = false;
        self->refresh();
        if (cloud->pending() <= 0) {
            co_await cloud->signOut();
        } else {
            self->askToLeave();
        }
    }(this, m_cloud));
}

void SignedInRows::askToLeave() {
    // The question is not opened a second time while one is already up.
    if (!m_cloud || m_question) return;
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Sair da conta"));
    box->setText(AccountRules::leaveQuestion(m_cloud->pending()));
    box->setInformativeText(AccountRules::Text::leaveMessage);
    QPushButton* yes =
        box->addButton(QStringLiteral("Sair mesmo assim"), QMessageBox::DestructiveRole);
    QPushButton* stay = box->addButton(QStringLiteral("Ficar"), QMessageBox::RejectRole);
    // Return and Escape both mean staying, so leaving with unsent changes takes a deliberate
    // choice.
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    box->setWindowModality(Qt::WindowModal);
    const QPointer<CloudSync> cloud = m_cloud;
    // open() returns at once, so the answer is handled here. Any way of closing the box other than
    // the confirming button counts as staying.
    connect(box, &QMessageBox::finished, this, [this, box, yes, cloud] {
        if (box->clickedButton() == yes && cloud)
            detach(cloud->signOut());
        else
            Focus::moveTo(m_leave, this);  // staying: not back on "Sair"
        // The box is still emitting its signal, so it can't be deleted on the spot.
        box->deleteLater();
    });
    m_question = box;
    box->open();
}

// ---- deleting

void SignedInRows::startDeleting() {
    m_deleting = true;
    // The e-mail has to be typed afresh each time the panel opens, so an earlier confirmation
    // can't be reused.
    m_typedEmail->clear();
    m_error.reset();
    refresh();
    m_typedEmail->setFocus();
    reveal(m_delete->currentWidget());
}

void SignedInRows::cancelDeleting() {
    // Read before the panel closes, as in cancelPassword. Clearing the field also turns the final
    // button off.
    const bool held = holds(m_delete);
    m_deleting = false;
    m_typedEmail->clear();
    m_error.reset();
    if (m_asking && m_asking->what == Guarded::deletion) m_asking.reset();
    refresh();
    if (held) Focus::moveTo(m_deleteButton, this);
}

void SignedInRows::deleteAccount() {
    if (!m_cloud || m_busy) return;
    // Repeated here because confirmCode calls this method directly, without passing through the
    // button's enabled state.
    if (!AccountRules::emailMatches(m_typedEmail->text(), m_cloud->email())) return;
    m_busy = true;
    refresh();
    detach([](QPointer<SignedInRows> self, QPointer<CloudSync> cloud,
              QString typed) -> QCoro::Task<void> {
        const Change change = [typed](CloudSync& c) { return c.deleteAccount(typed); };
        const Outcome outcome = co_await runGuarded(self, cloud, Guarded::deletion, change);
        if (!self || outcome.asked) co_return;
        self->m_busy = false;
        // A failure appears in the panel, which stays open. After a success this only clears the
        // line; the rows go away when the session ends and AccountRows rebuilds.
        self->setError(outcome.failure);
    }(this, m_cloud, m_typedEmail->text()));
}

}  // namespace zavora
