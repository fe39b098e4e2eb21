// The full-width orange action button of the entry screens: at least 44 px high, radius 8, a
// white 14 px semibold title, or a small white spinner while `busy`. Orange when enabled or busy;
// when neither, the neutral disabled fill with the disabled text colour, in both appearances (a
// faded orange read as usable on the dark appearance). Focus is a ring in the title's colour. It
// takes clicks only while enabled (QWidget's enabled flag), so a busy button that its screen has
// disabled ignores clicks and Return alike.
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

    // Whether the button draws its orange (enabled or busy) rather than the disabled look.
    static bool drawsAccent(bool enabled, bool busy) { return enabled || busy; }
    // Kept for older callers: 1 when the accent is drawn, else 0.4.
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
