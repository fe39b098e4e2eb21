// The main button's painting. The spinner is a 270° white arc turning every 40 ms; with
// animation off (the picture renderer) it stands still.
#include "ZavoraUI/kit/MainButton.h"

#include <QEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Theme.h"

namespace zavora {

MainButton::MainButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent), m_spin(new QTimer(this)) {
    setFont(Fonts::sans(Fonts::bodyLarge, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(44);
    m_spin->setInterval(40);
    connect(m_spin, &QTimer::timeout, this, [this] {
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
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (isEnabled() && isVisible()) click();
        });
    }
}

QSize MainButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {std::max(160, fm.horizontalAdvance(text()) + 48), 44};
}

QSize MainButton::minimumSizeHint() const { return {80, 44}; }

void MainButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QPushButton::changeEvent(event);
}

void MainButton::updateSpinner() {
    if (m_busy && Theme::instance().animationsEnabled()) {
        m_spin->start();
    } else {
        m_spin->stop();
    }
}

void MainButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Palette::orange();
    if (isDown()) fill = fill.darker(110);
    fill.setAlphaF(float(fillOpacity(isEnabled(), m_busy)));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(box, 8, 8);

    if (hasFocus() && isEnabled()) {
        QPen ring(QColor(255, 255, 255, 170));
        ring.setWidthF(2);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 6, 6);
    }

    if (m_busy) {
        const double side = 16;
        const QRectF arc(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        QPen pen(Qt::white);
        pen.setWidthF(2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawArc(arc, -m_angle * 16, 270 * 16);
        return;
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace zavora
