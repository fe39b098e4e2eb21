// The code row of the second login step (see CodeRow.h).
#include "ZavoraUI/kit/CodeRow.h"

#include <QHBoxLayout>

#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/ScreenPieces.h"

namespace zavora {

CodeRow::CodeRow(bool spinner, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_code = new CodeBoxes(this);
    m_confirm = new HeaderButton(QStringLiteral("Confirmar"), QString(), this);
    m_confirm->setMain(true);
    row->addWidget(m_code);
    row->addWidget(m_confirm, 0, Qt::AlignVCenter);
    if (spinner) {
        m_spinner = new Spinner(this);
        row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);

    // The button is refreshed before the signal goes on, so a listener finds it already matching
    // the new code.
    connect(m_code, &CodeBoxes::codeChanged, this, [this](const QString& code) {
        refresh();
        emit codeChanged(code);
    });
    connect(m_code, &CodeBoxes::submitted, this, &CodeRow::submit);
    connect(m_confirm, &QAbstractButton::clicked, this, &CodeRow::submit);
    // Starts with the button disabled, since the code is empty, and any spinner hidden.
    refresh();
}

QString CodeRow::code() const { return m_code->code(); }

// Six new digits set here are submitted as if typed, unless the row is busy; the code already held
// does nothing.
void CodeRow::setCode(const QString& code) {
    if (code != m_code->code()) m_code->setCode(code);
}

// Ending the busy state submits nothing: a code completed meanwhile waits for Return, the button
// or another edit.
void CodeRow::setBusy(bool busy) {
    m_busy = busy;
    refresh();
}

void CodeRow::refresh() {
    m_confirm->setEnabled(!m_busy && m_code->code().size() == CodeBoxes::boxes);
    if (m_spinner) m_spinner->setVisible(m_busy);
}

void CodeRow::submit() {
    // The sixth digit and Return both arrive here; one check at a time.
    if (m_busy || m_code->code().size() != CodeBoxes::boxes) return;
    // `m_busy` is not set here: until the receiver calls `setBusy(true)`, another Return emits the
    // same digits again.
    emit submitted(m_code->code());
}

}  // namespace zavora
