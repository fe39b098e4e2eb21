// The full-width orange action button of the entry screens: at least 44 px high, radius 8, a
// white 14 px semibold title, or a small white spinner while `busy`. Opaque orange when enabled
// or busy, 40 % when neither. It takes clicks only while enabled (QWidget's enabled flag), so a
// busy button that its screen has disabled ignores clicks and Return alike.
//
// `bindReturn(scope)` makes Return and Enter anywhere inside `scope` press the button while it
// is enabled: the window's default action.
#pragma once

#include <QPushButton>

class QTimer;

namespace zavora {

class MainButton : public QPushButton {
    Q_OBJECT
public:
    explicit MainButton(const QString& title, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    void bindReturn(QWidget* scope);

    // The fill's opacity: 1 when enabled or busy, else 0.4.
    static double fillOpacity(bool enabled, bool busy) { return enabled || busy ? 1.0 : 0.4; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateSpinner();

    bool m_busy = false;
    int m_angle = 0;
    QTimer* m_spin;
};

}  // namespace zavora
