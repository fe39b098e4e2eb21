// The in-place prompt of the authenticator's code (see SecondStepPrompt.h).
#include "ZavoraUI/account/SecondStepPrompt.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "ZavoraUI/kit/ScreenPieces.h"

namespace zavora {

SecondStepPrompt::SecondStepPrompt(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    auto* ask = new ToneLabel(QStringLiteral("Esta conta tem a segunda etapa de login ligada. "
                                             "Digite o código de 6 dígitos que o app "
                                             "autenticador mostra para continuar."),
                              Fonts::label, QFont::Normal, ToneLabel::Tone::secondary, this);
    ask->setWordWrap(true);
    column->addWidget(ask);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_code = new CodeBoxes(this);
    m_confirm = new HeaderButton(QStringLiteral("Confirmar"));
    m_confirm->setMain(true);
    m_spinner = new Spinner;
    row->addWidget(m_code);
    row->addWidget(m_confirm, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
    m_error = new ToneLabel(QString(), Fonts::label, QFont::Normal, ToneLabel::Tone::red, this);
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    connect(m_code, &CodeBoxes::codeChanged, this, &SecondStepPrompt::refresh);
    connect(m_code, &CodeBoxes::submitted, this, &SecondStepPrompt::submit);
    connect(m_confirm, &QAbstractButton::clicked, this, &SecondStepPrompt::submit);
    refresh();
}

QString SecondStepPrompt::code() const { return m_code->code(); }

QLineEdit* SecondStepPrompt::entry() const { return m_code->entry(); }

void SecondStepPrompt::reset() {
    m_code->setCode(QString());
    setError(std::nullopt);
}

void SecondStepPrompt::setBusy(bool busy) {
    m_busy = busy;
    refresh();
}

void SecondStepPrompt::setError(const std::optional<QString>& text) {
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
}

void SecondStepPrompt::refresh() {
    m_confirm->setEnabled(!m_busy && m_code->code().size() == CodeBoxes::boxes);
    m_spinner->setVisible(m_busy);
}

void SecondStepPrompt::submit() {
    // The sixth digit and Return both arrive here; one check at a time.
    if (m_busy || m_code->code().size() != CodeBoxes::boxes) return;
    emit submitted(m_code->code());
}

}  // namespace zavora
