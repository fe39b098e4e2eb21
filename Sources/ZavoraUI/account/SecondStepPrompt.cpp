// The in-place prompt of the authenticator's code (see SecondStepPrompt.h).
#include "ZavoraUI/account/SecondStepPrompt.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/CodeRow.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "ZavoraUI/kit/ScreenPieces.h"

namespace zavora {

// Lays out an explanation, the code row and a red failure line, and passes the row's submitted
// signal on as its own. The owner calls reset before showing the prompt for a new request, setBusy
// around its check, and setError with the outcome. The prompt doesn't verify the code or hide
// itself.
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
    m_row = new CodeRow(true, this);
    column->addWidget(m_row);
    m_error = new ToneLabel(QString(), Fonts::label, QFont::Normal, ToneLabel::Tone::red, this);
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    connect(m_row, &CodeRow::submitted, this, &SecondStepPrompt::submitted);
}

QString SecondStepPrompt::code() const { return m_row->code(); }

CodeBoxes* SecondStepPrompt::codeBoxes() const { return m_row->codeBoxes(); }

// The field that takes the typing, exposed so that the owner can put the keyboard focus there once
// the prompt is visible.
QLineEdit* SecondStepPrompt::entry() const { return m_row->codeBoxes()->entry(); }

HeaderButton* SecondStepPrompt::confirmButton() const { return m_row->confirmButton(); }

// Clearing through setError also hides the failure line, so an old failure doesn't reappear with a
// new request.
void SecondStepPrompt::reset() {
    m_row->setCode(QString());
    setError(std::nullopt);
}

void SecondStepPrompt::setBusy(bool busy) { m_row->setBusy(busy); }

void SecondStepPrompt::setError(const std::optional<QString>& text) {
    m_error->setText(text.value_or(QString()));
    // A hidden line takes no room in the column, so the prompt grows only while there is a
    // failure.
    m_error->setVisible(text.has_value());
}

}  // namespace zavora
