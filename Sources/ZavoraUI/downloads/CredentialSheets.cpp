// The credential sheets and their presenter (see CredentialSheets.h).
#include "ZavoraUI/downloads/CredentialSheets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZavoraUI/kit/Field.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PlainLabel.h"
#include "alfano/AlfanoProtocol.h"
#include "downloads/DownloadsStore.h"
#include "support/Detach.h"

namespace zavora {

// Asks the user for a password or a six-digit PIN and passes the answer, or the cancellation, to
// the downloads store. The base sheet builds the texts, the entry, a hidden error row and the
// buttons; its two subclasses supply the wording and the test an answer must pass.
// CredentialPrompts listens to the store, keeps at most one sheet of each kind and ties it to a
// request number that goes back with the answer. User actions just emit signals here; a sheet
// leaves the screen when the presenter calls closeFromStore().
CredentialSheet::CredentialSheet(const QString& title, const QString& subtitle,
                                 const QString& placeholder, const QString& wrongText,
                                 QWidget* parent)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    m_title = plainLabel(title, Fonts::sans(16, QFont::Bold), this);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_subtitle = plainLabel(subtitle, Fonts::sans(Fonts::body), this);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    m_subtitle->setWordWrap(true);
    column->addWidget(m_subtitle);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(placeholder);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                 Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    // The kit's field, the box alone: its entry is named by the placeholder.
    column->addWidget(new Field(QString(), m_field, this));

    m_error = new QWidget(this);
    auto* errorRow = new QHBoxLayout(m_error);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    const QColor red = Palette::of(this).red();
    auto* icon = new QLabel(m_error);
    icon->setPixmap(
        Icons::pixmap(QStringLiteral("exclamationmark.circle.fill"), 13, red, devicePixelRatioF()));
    errorRow->addWidget(icon);
    auto* errorText = plainLabel(wrongText, Fonts::sans(Fonts::label, QFont::Medium), m_error);
    QPalette errorPalette = errorText->palette();
    errorPalette.setColor(QPalette::WindowText, red);
    errorText->setPalette(errorPalette);
    errorRow->addWidget(errorText, 1);
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    // A push button in a dialog is auto-default unless told otherwise and would take over the
    // default role on focus.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_connect = new QPushButton(QStringLiteral("Conectar"), this);
    m_connect->setDefault(true);
    Look::prominent(m_connect);
    buttons->addWidget(m_connect);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &CredentialSheet::reject);
    connect(m_connect, &QPushButton::clicked, this, &CredentialSheet::submit);
    // textChanged, unlike textEdited, also fires for setText(), so text replaced by code updates
    // the button too.
    connect(m_field, &QLineEdit::textChanged, this, &CredentialSheet::refreshButton);
}

QString CredentialSheet::title() const { return m_title->text(); }
QString CredentialSheet::subtitle() const { return m_subtitle->text(); }

void CredentialSheet::setWrong(bool wrong) { m_error->setVisible(wrong); }

void CredentialSheet::refreshButton() { m_connect->setEnabled(acceptable(m_field->text())); }

// Checks the text again because callers can reach this without the button, whose disabled state
// then protects nothing. The sheet stays open after emitting.
void CredentialSheet::submit() {
    const QString text = m_field->text();
    if (!acceptable(text)) return;
    emit submitted(text);
}

// QDialog sends both Escape and the window's close through reject(), so overriding it catches
// every way of cancelling. Until m_closing is set the dialog is not hidden, just reported as
// cancelled.
void CredentialSheet::reject() {
    if (m_closing) {
        QDialog::reject();
        return;
    }
    emit cancelled();
}

// Calls the base reject() directly, so no cancelled() goes out for a request the store has already
// dropped. m_closing is never cleared: a closed sheet is not meant to be opened again.
void CredentialSheet::closeFromStore() {
    m_closing = true;
    QDialog::reject();
}

// Changing the window flags hides a widget in Qt, so the caller has to show the sheet after this.
void CredentialSheet::embed() {
    setWindowFlags(Qt::Widget);
    m_embedded = true;
}

void CredentialSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_connect) Look::prominent(m_connect);
}

void CredentialSheet::paintEvent(QPaintEvent* event) {
    if (!m_embedded) {
        QDialog::paintEvent(event);
        return;
    }
    // Drawn inside another widget: the window's own edge is missing, so the sheet draws one.
    const Palette pal = Palette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal.rule(), 1));
    p.setBrush(pal.detail());
    // Half a pixel in on each side keeps the 1-wide pen inside the widget: at width 360 the path
    // runs from 0.5 to 359.5 and the stroke covers 0 to 360.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

PasswordSheet::PasswordSheet(const AvailableDash& dash, bool wrong, QWidget* parent)
    : CredentialSheet(QStringLiteral("Senha do Wi-Fi do ") + dash.name,
                      dash.origin.isSSID() ? dash.origin.network : dash.name,
                      QStringLiteral("Senha"), QStringLiteral("Senha incorreta. Tente de novo."),
                      parent) {
    setObjectName(QStringLiteral("senhaWiFi"));
    setWrong(wrong);
    // The first button state is set here because acceptable() is pure virtual in the base and
    // cannot be called from its constructor.
    refreshButton();
}

// Compares with '0' to '9' because QChar::isDigit() would also accept digits of other scripts.
// "12a34567" gives "123456": the letter is skipped and the loop stops at the sixth digit.
QString PinSheet::clean(const QString& typed) {
    QString out;
    for (const QChar c : typed) {
        if (c >= u'0' && c <= u'9') out.append(c);
        if (out.size() == 6) break;
    }
    return out;
}

// Both tests are needed: "123" equals its cleaned form but is too short, while "12345a" has six
// characters but cleans to "12345".
bool PinSheet::isPin(const QString& text) { return text.size() == 6 && clean(text) == text; }

PinSheet::PinSheet(const AlfanoPinRequest& request, QWidget* parent)
    : CredentialSheet(QStringLiteral("PIN do ") + request.name,
                      QStringLiteral("O Alfano pediu o PIN de acesso (o de fábrica é ") +
                          QString(AlfanoProtocol::defaultPin) + QStringLiteral(")."),
                      QStringLiteral("PIN"), QStringLiteral("PIN incorreto. Tente de novo."),
                      parent) {
    setObjectName(QStringLiteral("pinAlfano"));
    m_field->setMaxLength(6);
    m_field->setInputMethodHints(m_field->inputMethodHints() | Qt::ImhDigitsOnly);
    // textEdited fires for user edits alone, so the setText() below does not call this handler
    // again, yet it still emits textChanged and refreshes the button.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString digits = clean(typed);
        if (digits != typed) m_field->setText(digits);
    });
    setWrong(request.wrong);
    refreshButton();
}

CredentialPrompts::CredentialPrompts(DownloadsStore& store, QWidget* window)
    : QObject(window), m_store(&store), m_window(window) {
    connect(&store, &DownloadsStore::passwordRequestChanged, this,
            &CredentialPrompts::passwordChanged);
    connect(&store, &DownloadsStore::passwordRejectedChanged, this, [this] {
        if (m_password && m_store) m_password->setWrong(m_store->passwordRejected());
    });
    connect(&store, &DownloadsStore::alfanoPinRequestChanged, this, &CredentialPrompts::pinChanged);
    // Requests already pending when the presenter is built sent their signals earlier, so both are
    // read once here.
    passwordChanged();
    pinChanged();
}

// The sheets are children of the window, not of this object, and would otherwise stay open with
// nobody handling their signals. The QPointers are null if the window destroyed them first.
CredentialPrompts::~CredentialPrompts() {
    if (m_password) m_password->closeFromStore();
    if (m_pin) m_pin->closeFromStore();
}

// Brings the sheet in line with the store: first drops one whose request is gone or renumbered,
// then opens one if a request has none. A signal for the same request number leaves the sheet and
// its typed text alone.
void CredentialPrompts::passwordChanged() {
    if (!m_store) return;
    const std::optional<AvailableDash> request = m_store->passwordRequest();
    const quint64 id = m_store->passwordRequestID();
    if (m_password && (!request || m_password->requestID() != id)) {
        m_password->closeFromStore();
        // Deleted later because the sheet may be the sender of the signal that led here.
        m_password->deleteLater();
        m_password = nullptr;
    }
    if (!request || m_password || !m_window) return;
    auto* sheet = new PasswordSheet(*request, m_store->passwordRejected(), m_window);
    sheet->setRequestID(id);
    // The handlers run long after this function returns, so they hold copies of the dash and the
    // number, and a guarded store pointer.
    const AvailableDash dash = *request;
    QPointer<DownloadsStore> store = m_store;
    connect(sheet, &CredentialSheet::submitted, this, [store, dash, id](const QString& password) {
        if (store) detach(store->submitPassword(password, dash, id));
    });
    connect(sheet, &CredentialSheet::cancelled, this, [store, id] {
        if (store) store->cancelPasswordRequest(id);
    });
    m_password = sheet;
    sheet->open();
}

// Same steps as passwordChanged(), except that the wrong-answer flag is part of the request and is
// read when the sheet is built.
void CredentialPrompts::pinChanged() {
    if (!m_store) return;
    const std::optional<AlfanoPinRequest> request = m_store->alfanoPinRequest();
    if (m_pin && (!request || m_pin->requestID() != request->requestID)) {
        m_pin->closeFromStore();
        m_pin->deleteLater();
        m_pin = nullptr;
    }
    if (!request || m_pin || !m_window) return;
    auto* sheet = new PinSheet(*request, m_window);
    const quint64 id = request->requestID;
    sheet->setRequestID(id);
    QPointer<DownloadsStore> store = m_store;
    connect(sheet, &CredentialSheet::submitted, this, [store, id](const QString& pin) {
        if (store) store->submitAlfanoPin(pin, id);
    });
    connect(sheet, &CredentialSheet::cancelled, this, [store, id] {
        if (store) store->cancelAlfanoPin(id);
    });
    m_pin = sheet;
    sheet->open();
}

}  // namespace zavora
