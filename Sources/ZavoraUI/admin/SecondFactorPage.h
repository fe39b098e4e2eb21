// The console's content until the login passed the second step: what the step is for, then
// either the enrolment button (with the hint for who enrolled before) or, once enrolled, the QR
// code beside the numbered steps and the secret as selectable text, and always the six-box code
// entry with "Confirmar". The code entry keeps ASCII digits only, at most six (the kit's code
// boxes), and "Confirmar" waits for six of them and for no operation to be running; the sixth
// digit, or Return, sends the code at once. Once enrolled, the code boxes take the focus.
#pragma once

#include <QWidget>

class QStackedWidget;

namespace zavora {

class AdminConsole;
class CodeBoxes;
class CodeRow;
class HeaderButton;
class QRCodeView;
class ToneLabel;

class SecondFactorPage : public QWidget {
    Q_OBJECT
public:
    explicit SecondFactorPage(AdminConsole& console, QWidget* parent = nullptr);

    HeaderButton* enrolButton() const { return m_enrol; }
    CodeBoxes* codeBoxes() const;
    HeaderButton* confirmButton() const;
    QRCodeView* qrCode() const { return m_qr; }
    ToneLabel* secretLabel() const { return m_secret; }
    bool showsEnrollment() const;

private:
    void refresh();

    AdminConsole& m_console;
    QStackedWidget* m_top;
    QWidget* m_start;
    QWidget* m_enrolled;
    HeaderButton* m_enrol;
    QRCodeView* m_qr;
    ToneLabel* m_secret;
    CodeRow* m_row;
};

}  // namespace zavora
