// The second step's page (see SecondFactorPage.h).
#include "ZavoraUI/admin/SecondFactorPage.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ZavoraUI/admin/AdminConsole.h"
#include "ZavoraUI/admin/QRCode.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/CodeRow.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/PanelPieces.h"

namespace zavora {

namespace {
// Wrapping lets these sentences take more lines in a narrow window instead of forcing the page
// wider.
ToneLabel* line(const QString& text, int px, bool secondary, QWidget* parent) {
    auto* l =
        new ToneLabel(text, px, QFont::Normal,
                      secondary ? ToneLabel::Tone::secondary : ToneLabel::Tone::primary, parent);
    l->setWordWrap(true);
    return l;
}
}  // namespace

SecondFactorPage::SecondFactorPage(AdminConsole& console, QWidget* parent)
    : QWidget(parent), m_console(console) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(12);
    column->addWidget(line(QStringLiteral("O painel abre só depois da segunda etapa de login. Use "
                                          "um app autenticador no celular (Google "
                                          "Authenticator, 1Password, Authy…)."),
                           Fonts::body, true, this));

    // Only this upper part switches between the two panels. `refresh` picks the panel from the
    // console's enrolment, so a click on the button does not switch it directly.
    m_top = new QStackedWidget(this);
    // Made without a parent because adding it to the stack gives it one; the button below gets its
    // parent from the panel's layout in the same way.
    m_start = new QWidget;
    auto* start = new QVBoxLayout(m_start);
    start->setContentsMargins(0, 0, 0, 0);
    start->setSpacing(12);
    m_enrol = new HeaderButton(QStringLiteral("Cadastrar app autenticador"));
    start->addWidget(m_enrol, 0, Qt::AlignLeft);
    start->addWidget(line(QStringLiteral("Já cadastrou? Digite o código que o app mostra."),
                          Fonts::label, true, m_start));
    start->addStretch(1);
    m_top->addWidget(m_start);

    m_enrolled = new QWidget;
    auto* enrolled = new QHBoxLayout(m_enrolled);
    enrolled->setContentsMargins(0, 0, 0, 0);
    enrolled->setSpacing(20);
    m_qr = new QRCodeView(m_enrolled);
    enrolled->addWidget(m_qr, 0, Qt::AlignTop);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(8);
    steps->addWidget(line(QStringLiteral("1. Leia o QR com o app autenticador."), Fonts::body,
                          false, m_enrolled));
    steps->addWidget(line(QStringLiteral("Sem câmera? Digite este código no app:"), Fonts::label,
                          true, m_enrolled));
    m_secret =
        new ToneLabel(QString(), Fonts::body, QFont::Normal, ToneLabel::Tone::primary, m_enrolled);
    m_secret->setFont(Fonts::mono(Fonts::body));
    m_secret->setWordWrap(true);
    // The secret can be selected with the mouse or the keyboard, so it can be copied without the
    // QR code.
    m_secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    steps->addWidget(m_secret);
    steps->addSpacing(8);
    steps->addWidget(line(QStringLiteral("2. Digite o código de 6 dígitos que o app mostra."),
                          Fonts::body, false, m_enrolled));
    steps->addStretch(1);
    enrolled->addLayout(steps, 1);
    m_top->addWidget(m_enrolled);
    column->addWidget(m_top);

    // The code row stays outside the stack, so someone who enrolled before can type a code without
    // opening the enrolment panel.
    m_row = new CodeRow(false, this);
    column->addWidget(m_row);
    column->addStretch(1);

    // The page keeps no state of its own: the button and the code row call the console, and its
    // signals bring the result back through `refresh`.
    connect(m_enrol, &QAbstractButton::clicked, &console, &AdminConsole::enrol);
    connect(m_row, &CodeRow::codeChanged, &console, &AdminConsole::setCode);
    // The lambda uses this page, and its sender is a child of the page, so the connection ends
    // when the page's children are deleted.
    connect(m_row, &CodeRow::submitted, &console, [this] { m_console.verify(); });
    for (auto signal : {&AdminConsole::enrollmentChanged, &AdminConsole::codeChanged,
                        &AdminConsole::busyChanged}) {
        connect(&console, signal, this, &SecondFactorPage::refresh);
    }
    // The console may already hold an enrolment, a code or a running operation when the page is
    // made, so its state is read once without waiting for a signal.
    refresh();
}

CodeBoxes* SecondFactorPage::codeBoxes() const { return m_row->codeBoxes(); }

HeaderButton* SecondFactorPage::confirmButton() const { return m_row->confirmButton(); }

bool SecondFactorPage::showsEnrollment() const { return m_top->currentWidget() == m_enrolled; }

// Rereads everything from the console whichever signal came, so it must be harmless to run again
// with nothing changed.
void SecondFactorPage::refresh() {
    const auto& enrollment = m_console.enrollment();
    // The enrolment button hides once the code is shown; the code boxes take its focus, so the
    // next key typed is the code's first digit.
    const bool enrolledNow = enrollment && m_top->currentWidget() != m_enrolled;
    m_top->setCurrentWidget(enrollment ? m_enrolled : m_start);
    // A stack asks for the height of its tallest page, so the short start panel would otherwise
    // keep the room of the QR code above the boxes.
    m_top->setFixedHeight(m_top->currentWidget()->sizeHint().height());
    // An empty text clears the matrix in the view, so a former QR code does not stay once the
    // enrolment is gone.
    m_qr->setText(enrollment ? enrollment->uri : QString());
    const QString secret = enrollment ? enrollment->secret : QString();
    m_secret->setText(secret);
    // A screen reader reads the label by its name (it offers no text of its own): the code is in
    // it, after what it is for.
    const QString what = QStringLiteral("Código para digitar no app");
    m_secret->setAccessibleName(secret.isEmpty() ? what : what + QStringLiteral(": ") + secret);
    m_row->setCode(m_console.code());
    // Any operation of the console counts as busy here, not just the check of the code.
    m_row->setBusy(m_console.busy().has_value());
    // Focus moves only on the switch to the enrolled panel. Code and busy changes also run this
    // method and would otherwise pull the keyboard back each time. A hidden page leaves the focus
    // where it is.
    if (enrolledNow && isVisible()) codeBoxes()->entry()->setFocus(Qt::OtherFocusReason);
}

}  // namespace zavora
