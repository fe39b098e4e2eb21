// The authenticator's code asked in place, inside the account panel that needs it: a change the
// backend keeps behind the second login step (a new password, the deletion of an account whose
// owner enrolled an authenticator app) is not refused with a bare status; the panel shows this
// prompt under its buttons, the user types the six digits the app shows (the sixth sends them, as
// do "Confirmar" and Return), and the panel then does what was asked.
//
// It only shows and collects: the panel runs the check (the challenge and its verification) and
// gives back its failure, which stays on the prompt's own line below the code, so nothing above
// it moves. The code stays in the boxes after a failure, to be corrected.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;

namespace zavora {

class CodeBoxes;
class CodeRow;
class HeaderButton;
class ToneLabel;

class SecondStepPrompt : public QWidget {
    Q_OBJECT
public:
    explicit SecondStepPrompt(QWidget* parent = nullptr);

    // Empties the code and the failure (a new request).
    void reset();
    void setBusy(bool busy);
    void setError(const std::optional<QString>& text);

    QString code() const;
    CodeBoxes* codeBoxes() const;
    QLineEdit* entry() const;
    HeaderButton* confirmButton() const;
    ToneLabel* errorLine() const { return m_error; }

signals:
    // Six digits to check.
    void submitted(const QString& digits);

private:
    CodeRow* m_row;
    ToneLabel* m_error;
};

}  // namespace zavora
