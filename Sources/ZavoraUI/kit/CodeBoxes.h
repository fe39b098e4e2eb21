// The entry of a six-digit code, drawn as six boxes (46 × 54, 8 px apart, radius 8) over an
// invisible entry that takes typing, pasting and deleting. Box i shows the code's i-th digit in
// 22 px semibold mono; while the entry has focus the box where the next digit goes (the last box
// once all six are in) is outlined in orange.
//
// Only the ASCII digits 0–9 are kept, at most six: a pasted "123 456" or "123-456" becomes
// "123456", letters typed are dropped, and other scripts' digits are not digits here. Every change
// (typed or `setCode`) is cleaned first; when the cleaned code has six digits, and on Return,
// `submitted` is emitted (possibly more than once for the same code: callers guard against
// repeats). The control takes focus when first shown and is named "Código de 6 dígitos".
#pragma once

#include <QWidget>

class QLineEdit;

namespace zavora {

class CodeBoxes : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxes = 6;

    explicit CodeBoxes(QWidget* parent = nullptr);

    QString code() const { return m_code; }
    void setCode(const QString& code);
    // The ASCII digits of `typed`, in order, at most six.
    static QString clean(const QString& typed);
    // The box outlined in orange for a code of `length` digits while focused.
    static int activeBox(qsizetype length) { return int(std::min<qsizetype>(length, boxes - 1)); }

    QLineEdit* entry() const { return m_edit; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void codeChanged(const QString& code);
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typed(const QString& text);

    QLineEdit* m_edit;
    QString m_code;
    bool m_shown = false;
};

}  // namespace zavora
