// The card's widgets (built once, in reading order, so the tab order follows the form), what each
// step shows of them, and the account operations behind the main button and the resend link.
#include "ZavoraUI/entry/EntryCard.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "ZavoraUI/kit/Banner.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/Field.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PasswordChecks.h"
#include "ZavoraUI/nav/OnlineWatch.h"

namespace zavora {

namespace {
// Words of the terms line: plain text in the line's font, as tall as a link so both centre on
// the same baseline; a click ticks the box, as a check box's own label would.
class TermsWords : public QLabel {
public:
    TermsWords(const QString& text, const QFont& font, QCheckBox* box, QWidget* parent)
        : QLabel(text, parent), m_box(box) {
        setTextFormat(Qt::PlainText);
        setFont(font);
        setFixedHeight(QFontMetrics(font).height() + 2 * LinkButton::padY);
        setContentsMargins(LinkButton::padX / 2, 0, 0, 0);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && m_box->isEnabled()) m_box->toggle();
    }

private:
    QCheckBox* m_box;
};
}  // namespace

namespace {

QLabel* plainLabel(const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

void setTextColor(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

}  // namespace

EntryCard::EntryCard(CloudLogin& login, OnlineWatch& net, Options options, QWidget* parent)
    : QWidget(parent),
      m_login(login),
      m_net(net),
      m_clock(options.clock ? options.clock : &Clock::system()),
      m_site(options.site),
      m_notice(options.notice),
      m_step(options.step),
      m_resendAt(m_clock->now()) {
    setFixedWidth(360);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    // 20 above and below; 22 at the sides, so the six code boxes (316 px) fit the 360 px card.
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(12);

    m_offline = new Banner(EntrySteps::offlineText, Palette::of(this).amber(), this);
    m_noticeBanner = new Banner(QString(), Palette::of(this).grey(), this);
    column->addWidget(m_offline);
    column->addWidget(m_noticeBanner);

    auto* headerColumn = new QVBoxLayout;
    headerColumn->setSpacing(6);
    m_counter = plainLabel(Fonts::sans(Fonts::small, QFont::DemiBold), this);
    m_title = plainLabel(Fonts::sans(Fonts::heading1, QFont::DemiBold), this);
    m_subtitle = plainLabel(Fonts::sans(Fonts::body), this);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    headerColumn->addWidget(m_counter);
    headerColumn->addWidget(m_title);
    headerColumn->addWidget(m_subtitle);
    column->addLayout(headerColumn);

    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Como quer ser chamado"));
    m_name->setAccessibleName(QStringLiteral("Nome"));
    m_nameField = new Field(QStringLiteral("Nome"), m_name, this);
    column->addWidget(m_nameField);

    m_email = new QLineEdit(this);
    m_email->setPlaceholderText(QStringLiteral("piloto@exemplo.com.br"));
    m_email->setAccessibleName(QStringLiteral("E-mail"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                 Qt::ImhNoPredictiveText);
    m_emailField = new Field(QStringLiteral("E-mail"), m_email, this);
    column->addWidget(m_emailField);

    auto* passwordRow = new QWidget(this);
    auto* passwordLayout = new QHBoxLayout(passwordRow);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(6);
    m_password = new QLineEdit(passwordRow);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                    Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    m_eye = new IconButton(QStringLiteral("eye"), QStringLiteral("Mostrar a senha"), passwordRow);
    m_eye->setFocusPolicy(Qt::TabFocus);
    passwordLayout->addWidget(m_password, 1);
    passwordLayout->addWidget(m_eye);
    m_passwordField = new Field(QStringLiteral("Senha"), passwordRow, this);
    column->addWidget(m_passwordField);

    m_checks = new PasswordChecks(this);
    column->addWidget(m_checks);

    // "Aceito os termos e a privacidade" as one line: the box, then the words and the two links
    // in one font, every piece centred on the same line so they share one baseline; the links
    // keep only the room their focus ring needs.
    m_termsRow = new QWidget(this);
    auto* termsLayout = new QHBoxLayout(m_termsRow);
    termsLayout->setContentsMargins(0, 0, 0, 0);
    termsLayout->setSpacing(0);
    const QFont termsFont = Fonts::sans(Fonts::label);
    m_terms = new QCheckBox(m_termsRow);
    m_terms->setAccessibleName(QStringLiteral("Aceito os termos e a privacidade"));
    auto* accept = new TermsWords(QStringLiteral("Aceito os"), termsFont, m_terms, m_termsRow);
    auto* termsLink = new LinkButton(QStringLiteral("termos"), m_termsRow);
    auto* and_ = new TermsWords(QStringLiteral("e a"), termsFont, m_terms, m_termsRow);
    auto* privacyLink = new LinkButton(QStringLiteral("privacidade"), m_termsRow);
    for (LinkButton* link : {termsLink, privacyLink}) link->setFont(termsFont);
    termsLayout->addWidget(m_terms, 0, Qt::AlignVCenter);
    termsLayout->addSpacing(6);
    for (QWidget* piece : std::initializer_list<QWidget*>{accept, termsLink, and_, privacyLink})
        termsLayout->addWidget(piece, 0, Qt::AlignVCenter);
    termsLayout->addStretch(1);
    column->addWidget(m_termsRow);

    m_code = new CodeBoxes(this);
    column->addWidget(m_code, 0, Qt::AlignLeft);

    m_resendRow = new QWidget(this);
    auto* resendLayout = new QHBoxLayout(m_resendRow);
    resendLayout->setContentsMargins(0, 0, 0, 0);
    resendLayout->setSpacing(10);
    m_resend = new LinkButton(EntrySteps::resendTitle, m_resendRow);
    m_countdown = plainLabel(Fonts::sans(Fonts::label), m_resendRow);
    m_countdown->setWordWrap(false);
    m_countdown->setForegroundRole(QPalette::PlaceholderText);
    m_confirmed = new LinkButton(EntrySteps::confirmedByLink, m_resendRow);
    resendLayout->addWidget(m_resend);
    resendLayout->addWidget(m_countdown);
    resendLayout->addStretch(1);
    resendLayout->addWidget(m_confirmed);
    column->addWidget(m_resendRow);

    m_errorLine = plainLabel(Fonts::sans(Fonts::label), this);
    m_errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_infoLine = plainLabel(Fonts::sans(Fonts::label), this);
    m_infoLine->setForegroundRole(QPalette::PlaceholderText);
    // The error and information lines share a place of at least one line, kept while both are
    // gone: a wrong code shown after the sixth digit moves neither the card nor the button under
    // the pointer (the card is centred, so a line appearing would move everything).
    m_status = new QWidget(this);
    auto* statusLines = new QVBoxLayout(m_status);
    statusLines->setContentsMargins(0, 0, 0, 0);
    statusLines->setSpacing(4);
    statusLines->addWidget(m_errorLine);
    statusLines->addWidget(m_infoLine);
    {
        // The height a one-line text takes in these lines.
        std::unique_ptr<QLabel> probe(plainLabel(Fonts::sans(Fonts::label), nullptr));
        probe->setText(QStringLiteral("Xg"));
        m_status->setMinimumHeight(probe->heightForWidth(360 - 2 * 22));
    }
    column->addWidget(m_status);

    m_main = new MainButton(QString(), this);
    m_main->bindReturn(this);
    column->addWidget(m_main);

    m_linksBox = new QWidget(this);
    m_linksLayout = new QVBoxLayout(m_linksBox);
    m_linksLayout->setContentsMargins(0, 0, 0, 0);
    m_linksLayout->setSpacing(8);
    m_linksLayout->setAlignment(Qt::AlignLeft);
    column->addWidget(m_linksBox);

    connect(m_email, &QLineEdit::textChanged, this, &EntryCard::refresh);
    connect(m_password, &QLineEdit::textChanged, this, &EntryCard::refresh);
    connect(m_terms, &QCheckBox::toggled, this, &EntryCard::refresh);
    connect(m_code, &CodeBoxes::codeChanged, this, &EntryCard::refresh);
    connect(m_code, &CodeBoxes::submitted, this, [this] {
        if (canGo()) go();
    });
    connect(m_eye, &QAbstractButton::clicked, this, [this] {
        m_showPassword = !m_showPassword;
        refresh();
    });
    connect(m_main, &QAbstractButton::clicked, this, [this] {
        if (canGo() && m_net.online()) go();
    });
    connect(m_resend, &QAbstractButton::clicked, this, &EntryCard::resendCode);
    connect(m_confirmed, &QAbstractButton::clicked, this, [this] {
        setStep(EntryStep::signIn);
        setInfo(EntrySteps::confirmedInfo);
    });
    connect(termsLink, &QAbstractButton::clicked, this,
            [this] { openPage(QStringLiteral("/termos")); });
    connect(privacyLink, &QAbstractButton::clicked, this,
            [this] { openPage(QStringLiteral("/privacidade")); });
    connect(&m_net, &OnlineWatch::onlineChanged, this, &EntryCard::refresh);

    rebuildLinks();
    refresh();
    tick();
}

EntryCard::~EntryCard() = default;

EntrySteps::Input EntryCard::input() const {
    return {m_email->text(), m_password->text(), m_code->code(), m_terms->isChecked(), m_busy};
}

EntryCard::Values EntryCard::values() const {
    return {m_email->text(), m_password->text(), m_name->text(), m_code->code()};
}

void EntryCard::setStep(EntryStep step) {
    m_error.reset();
    m_info.reset();
    if (step != m_step) {
        m_step = step;
        rebuildLinks();
    }
    refresh();
    if (isVisible()) focusFirstField();
}

QWidget* EntryCard::firstField() const {
    if (EntrySteps::isCodeStep(m_step)) return m_code;
    QList<QLineEdit*> fields;
    if (EntrySteps::hasName(m_step)) fields << m_name;
    if (EntrySteps::hasEmail(m_step)) fields << m_email;
    if (EntrySteps::hasPassword(m_step)) fields << m_password;
    for (QLineEdit* field : std::as_const(fields))
        if (field->text().isEmpty()) return field;
    return fields.value(0);
}

void EntryCard::focusFirstField() {
    if (QWidget* field = firstField()) field->setFocus(Qt::OtherFocusReason);
}

void EntryCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The card appearing (the program starting signed out, after "Sair" or a deleted account)
    // takes the keyboard at once: left without it, the first Tab reached the e-mail and a
    // password typed next landed there, in plain sight.
    const QWidget* focus = window()->focusWidget();
    if (!event->spontaneous() && !(focus && isAncestorOf(focus))) focusFirstField();
}

qint64 EntryCard::resendSeconds() const {
    const double left = std::chrono::duration<double>(m_resendAt - m_clock->now()).count();
    return left <= 0 ? 0 : static_cast<qint64>(std::ceil(left));
}

void EntryCard::showError(const QString& text) {
    setError(text);
    refresh();
}

void EntryCard::setResendAt(Clock::TimePoint at) {
    m_resendAt = at;
    tick();
}

void EntryCard::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    refresh();
}

void EntryCard::setInfo(std::optional<QString> info) {
    m_info = std::move(info);
    refresh();
}

void EntryCard::setError(std::optional<QString> error) {
    m_error = std::move(error);
    refresh();
}

void EntryCard::codeSent() {
    m_code->setCode(QString());
    m_resendAt = m_clock->now() + resendDelay;
    tick();
}

void EntryCard::codeResent() {
    m_resendAt = m_clock->now() + resendDelay;
    m_info = EntrySteps::resentInfo;
    tick();
}

void EntryCard::clearPassword() { m_password->clear(); }

void EntryCard::refresh() {
    constexpr int contentWidth = 360 - 2 * 22;
    const Palette p = Palette::of(this);
    const EntryStep step = m_step;
    m_offline->setVisible(!m_net.online());
    m_offline->setColor(p.amber());
    const bool notice = m_notice && step == EntryStep::signIn && !m_error;
    m_noticeBanner->setVisible(notice);
    if (notice) m_noticeBanner->setText(*m_notice);
    m_noticeBanner->setColor(p.grey());

    const std::optional<int> number = EntrySteps::recoveryNumber(step);
    m_counter->setVisible(number.has_value());
    if (number) m_counter->setText(QString::number(*number) + QStringLiteral(" · 3"));
    setTextColor(m_counter, Palette::orange());
    m_title->setText(EntrySteps::title(step));
    m_subtitle->setText(EntrySteps::subtitle(step, m_email->text()));
    m_subtitle->setMinimumHeight(std::max(0, m_subtitle->heightForWidth(contentWidth)));

    m_nameField->setVisible(EntrySteps::hasName(step));
    m_emailField->setVisible(EntrySteps::hasEmail(step));
    m_passwordField->setVisible(EntrySteps::hasPassword(step));
    const bool newPassword = EntrySteps::asksNewPassword(step);
    m_passwordField->label()->setText(newPassword ? QStringLiteral("Senha nova")
                                                  : QStringLiteral("Senha"));
    m_password->setAccessibleName(m_passwordField->label()->text());
    m_password->setEchoMode(m_showPassword ? QLineEdit::Normal : QLineEdit::Password);
    m_eye->setSymbol(m_showPassword ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
    m_eye->setHelp(m_showPassword ? QStringLiteral("Esconder a senha")
                                  : QStringLiteral("Mostrar a senha"));
    m_checks->setVisible(newPassword);
    const std::array<bool, 3> rules = EntrySteps::passwordRules(m_password->text());
    m_checks->setFlags({rules[0], rules[1], rules[2]});
    m_termsRow->setVisible(step == EntryStep::create);

    const bool code = EntrySteps::isCodeStep(step);
    m_code->setVisible(code);
    m_resendRow->setVisible(code);
    const qint64 seconds = resendSeconds();
    m_resend->setVisible(seconds < 1);
    m_countdown->setVisible(seconds >= 1);
    m_countdown->setText(EntrySteps::resendCountdown(seconds));
    m_confirmed->setVisible(step == EntryStep::confirmSignUp);

    m_errorLine->setVisible(m_error.has_value());
    // The core's failure texts are fragments ("e-mail ou senha errados"); alone on their line
    // they read as a sentence.
    m_errorLine->setText(Fmt::sentence(m_error.value_or(QString())));
    m_errorLine->setMinimumHeight(std::max(0, m_errorLine->heightForWidth(contentWidth)));
    setTextColor(m_errorLine, p.red());
    m_infoLine->setVisible(m_info.has_value());
    m_infoLine->setText(m_info.value_or(QString()));
    m_infoLine->setMinimumHeight(std::max(0, m_infoLine->heightForWidth(contentWidth)));

    m_main->setText(EntrySteps::buttonTitle(step));
    m_main->setAccessibleName(EntrySteps::buttonTitle(step));
    m_main->setBusy(m_busy);
    m_main->setEnabled(canGo() && m_net.online());
    fitHeight();
    update();
}

void EntryCard::fitHeight() {
    layout()->invalidate();
    setFixedHeight(layout()->heightForWidth(width()));
}

bool EntryCard::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A field shown by a step change measures its label only once its own layout has run (the
    // layout request that follows): the card takes its final height then, right after the step
    // change, and not at the first keystroke, which made it grow under the pointer.
    if (event->type() == QEvent::LayoutRequest) fitHeight();
    return handled;
}

void EntryCard::rebuildLinks() {
    // The old links leave the layout at once: the card's height is measured right after, and a
    // link still laid out until its deferred deletion made the card taller until the next
    // refresh (the first keystroke), when it shrank under the pointer.
    for (LinkButton* b : m_links) {
        m_linksLayout->removeWidget(b);
        b->hide();
        b->deleteLater();
    }
    m_links.clear();
    for (const EntrySteps::Link& link : EntrySteps::links(m_step)) {
        auto* button = new LinkButton(link.title, m_linksBox);
        m_linksLayout->addWidget(button, 0, Qt::AlignLeft);
        connect(button, &QAbstractButton::clicked, this, [this, link] {
            if (link.clearsCode) m_code->setCode(QString());
            setStep(link.to);
        });
        m_links.append(button);
    }
}

void EntryCard::tick() {
    m_tick.reset();
    refresh();
    if (resendSeconds() >= 1) {
        m_tick = m_clock->schedule(std::chrono::seconds(1), [this] { tick(); });
    }
}

void EntryCard::openPage(const QString& path) {
    if (!m_site.isValid() || m_site.isEmpty()) return;
    QUrl url = m_site;
    url.setPath(path);
    QDesktopServices::openUrl(url);
}

void EntryCard::begin() {
    m_busy = true;
    m_error.reset();
    m_info.reset();
    refresh();
}

void EntryCard::go() {
    if (m_busy) return;
    begin();
    runStep(this, &m_login, m_step, values());
}

void EntryCard::resendCode() {
    begin();
    runResend(this, &m_login, m_step, values());
}

void EntryCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Paint::pageCard(painter, QRectF(rect()), 14, Palette::of(this));
}

}  // namespace zavora
