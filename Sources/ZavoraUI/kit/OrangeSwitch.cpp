// Painting and the accessible interface of the switch. The interface reports a check box whose
// value is "ligado"/"desligado" and whose press and toggle actions click it (QAccessibleWidget
// is already an action interface; only the actions change).
#include "ZavoraUI/kit/OrangeSwitch.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {

// Paints a two-state capsule button and presents it to assistive technology as a check box.
// Constructing a switch registers `switchFactory`, which Qt consults when an accessible interface
// is wanted, and the factory wraps the widget in a `SwitchAccessible`. That adapter stores
// nothing: it reads the checked state from the button and sends actions back as clicks. Changes
// travel the other way through `toggled`, which raises a value event. `paintEvent` works out every
// colour and position anew from the current state, so a repaint is all that a change needs.
class SwitchAccessible : public QAccessibleWidget {
public:
    explicit SwitchAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}

    QString text(QAccessible::Text t) const override {
        auto* sw = static_cast<OrangeSwitch*>(widget());
        if (t == QAccessible::Value) return OrangeSwitch::valueText(sw->isChecked());
        if (t == QAccessible::Name) return sw->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<OrangeSwitch*>(widget())->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::toggleAction(),
                QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString&) override {
        auto* sw = static_cast<OrangeSwitch*>(widget());
        // The action's name is ignored, so toggle and press both act as one click, which flips the
        // state and emits the same signals as the mouse.
        if (sw->isEnabled()) sw->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* switchFactory(const QString& className, QObject* object) {
    // Qt tries the class name of the object and then those of its base classes, so a subclass of
    // the switch matches here too. A null result lets Qt go on looking.
    if (className == QLatin1String("zavora::OrangeSwitch") && object && object->isWidgetType()) {
        return new SwitchAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

OrangeSwitch::OrangeSwitch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    // A function-local static is initialised once, so the factory is installed with the first
    // switch and not again for later ones.
    static const bool installed = (QAccessible::installFactory(switchFactory), true);
    Q_UNUSED(installed);
    setCheckable(true);
    setAccessibleName(label);
    setToolTip(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // Hooked to `toggled` rather than to clicks, so a `setChecked` from the program is
        // announced as well, while setting the value it already has is not.
        QAccessibleValueChangeEvent event(this, valueText(on));
        QAccessible::updateAccessibility(&event);
    });
}

QString OrangeSwitch::valueText(bool on) {
    return on ? QStringLiteral("ligado") : QStringLiteral("desligado");
}

void OrangeSwitch::setOffColor(const QColor& color) {
    m_offColor = color;
    update();
}

QColor OrangeSwitch::offColor() const {
    // Without a colour of its own the track follows the palette on each call; a colour that was
    // set stays the same in both appearances.
    if (m_offColor) return *m_offColor;
    QColor c = Palette::of(this).grey();
    c.setAlphaF(0.5f);
    return c;
}

void OrangeSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    const QRectF track(margin, margin, 40, 22);
    p.setPen(Qt::NoPen);
    QColor fill = isChecked() ? Palette::orange() : offColor();
    // The disabled fill replaces the on and the off colour alike, so only the knob's position
    // still shows the state.
    if (!isEnabled()) fill = Look::disabledFill(pal);
    p.setBrush(fill);
    p.drawRoundedRect(track, 11, 11);

    // The track spans x 3 to 43. Off, the knob runs from 5 to 23; on, from 23 to 41, which leaves
    // 2 px at either end.
    const QRectF knob(track.left() + (isChecked() ? 20 : 2), track.top() + 2, 18, 18);
    p.setBrush(QColor(0, 0, 0, isEnabled() ? 64 : 24));  // the knob's shadow, 1 px down
    p.drawEllipse(knob.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(isEnabled() ? QColor(Qt::white)
                           : Contrast::over(Look::disabledText(pal), pal.card()));
    p.drawEllipse(knob);

    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        // Around the track, in the margin: 2 px, 1 px away from the track.
        p.setPen(QPen(Look::focusRing(pal), 2));
        p.setBrush(Qt::NoBrush);
        // The pen is centred on a path 2 px outside the track, so it covers 1 to 3 px out and
        // exactly reaches the widget's edge. A thicker ring needs a larger `margin`.
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 13, 13);
    }
}

}  // namespace zavora
