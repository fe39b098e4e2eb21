// The main button's painting. The spinner is a 270° white arc turning every 40 ms; with
// animation off (the picture renderer) it stands still.
#include "ZavoraUI/kit/MainButton.h"

#include <QEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>

#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Theme.h"

namespace zavora {

// Draws a push button whose title gives way to a spinning arc while it is busy. setBusy holds the
// state and starts or stops the timer, whose ticks advance the angle that paintEvent reads. Being
// busy does not disable the button: the caller does that separately, and the painting keeps the
// accent in either case.
MainButton::MainButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent), m_spin(new QTimer(this)) {
    setFont(Fonts::sans(Fonts::bodyLarge, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(44);
    m_spin->setInterval(40);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // Twelve steps of 30° make a full turn, so one takes 480 ms; the modulo keeps the angle
        // within 0 to 330.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void MainButton::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    setAccessibleDescription(busy ? QStringLiteral("aguarde") : QString());
    updateSpinner();
    update();
}

void MainButton::bindReturn(QWidget* scope) {
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), scope);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The shortcuts belong to the scope, but the button is the connection's context, so
        // destroying the button first also ends the connection.
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (isEnabled() && isVisible()) click();
        });
    }
}

QSize MainButton::sizeHint() const {
    const QFontMetrics fm(font());
    // A title 100 px wide still gets 160, one of 200 px gets 248. The title counts even while the
    // spinner hides it, so going busy does not change the hint.
    return {std::max(160, fm.horizontalAdvance(text()) + 48), 44};
}

QSize MainButton::minimumSizeHint() const { return {80, 44}; }

void MainButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QPushButton::changeEvent(event);
}

void MainButton::updateSpinner() {
    // The animation setting is read only when the busy state changes.
    if (m_busy && Theme::instance().animationsEnabled()) {
        m_spin->start();
    } else {
        m_spin->stop();
    }
}

void MainButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    const bool usable = isEnabled() || m_busy;
    QColor fill = usable ? Palette::orange() : Look::disabledFill(pal);
    if (usable && isDown()) fill = fill.darker(110);
    // Chosen after the pressed darkening, so the contrast is judged against the fill actually
    // drawn.
    const QColor ink =
        usable ? Contrast::textOn(fill, font().pixelSize()) : Look::disabledText(pal);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(box, 8, 8);

    if (hasFocus() && isEnabled())
        Paint::focusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 7, ink);

    if (m_busy) {
        const double side = 16;
        const QRectF arc(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        QPen pen(ink);
        pen.setWidthF(2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt takes sixteenths of a degree, counter-clockwise when positive, so the negated start
        // turns the arc clockwise: an angle of 30 starts at -480.
        p.drawArc(arc, -m_angle * 16, 270 * 16);
        return;
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace zavora
