// The application's on/off switch: a 40 × 22 capsule, orange when on and `offColor` when off,
// with a white 18 px knob at the trailing end when on and the leading end when off. It is a
// checkable button (Space toggles it, `toggled` reports it) and follows `setChecked` at once, so
// a switch bound to a value another view changes always shows that value. Screen readers hear
// its label and "ligado" or "desligado". It does not animate. The widget is 3 px larger than the
// track on every side: the keyboard-focus ring is drawn there, around the track, so it shows on
// the orange of a switch that is on as well as on the grey of one that is off. A disabled switch
// draws its track in the disabled fill and a dimmed knob.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

namespace zavora {

class OrangeSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit OrangeSwitch(const QString& label, QWidget* parent = nullptr);

    // The off track; by default the grey of the appearance at 50 %.
    void setOffColor(const QColor& color);
    QColor offColor() const;

    // "ligado" or "desligado".
    static QString valueText(bool on);

    static constexpr int margin = 3;  // around the 40 × 22 track, for the focus ring
    QSize sizeHint() const override { return {40 + 2 * margin, 22 + 2 * margin}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    std::optional<QColor> m_offColor;
};

}  // namespace zavora
