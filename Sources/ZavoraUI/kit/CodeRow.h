// The row a six-digit code of the authenticator app is typed in: the code boxes, "Confirmar"
// beside them and, where the row asks for it, a small spinner while the code is being checked.
// "Confirmar" waits for six digits and for no check to be running; the sixth digit, Return in the
// boxes and "Confirmar" all hand the digits on through `submitted`, once per check (nothing while
// one runs). The account panel asks its second step with it, the console its gate.
#pragma once

#include <QString>
#include <QWidget>

namespace zavora {

class CodeBoxes;
class HeaderButton;
class Spinner;

class CodeRow : public QWidget {
    Q_OBJECT
public:
    // `spinner`: the row shows its own spinner while busy (the console has a busy line instead).
    explicit CodeRow(bool spinner, QWidget* parent = nullptr);

    QString code() const;
    void setCode(const QString& code);
    void setBusy(bool busy);
    bool busy() const { return m_busy; }

    CodeBoxes* codeBoxes() const { return m_code; }
    HeaderButton* confirmButton() const { return m_confirm; }

signals:
    void codeChanged(const QString& code);
    // Six digits to check.
    void submitted(const QString& digits);

private:
    void refresh();
    void submit();

    CodeBoxes* m_code;
    HeaderButton* m_confirm;
    Spinner* m_spinner = nullptr;
    bool m_busy = false;
};

}  // namespace zavora
