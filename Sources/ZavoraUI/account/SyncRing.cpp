// The sync ring (see SyncRing.h).
#include "ZavoraUI/account/SyncRing.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "ZavoraUI/account/SyncRules.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

// Draws the sync ring from two values, the current badge and a step counter. A new badge resets
// the counter and re-evaluates the timer; each tick then adds one step and asks for a repaint,
// where SyncRules picks the lit arc and the mark. Showing and hiding the widget re-evaluate the
// timer too, since it runs only for a visible ring that is syncing.
SyncRing::SyncRing(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(24, 24);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(SyncRules::stepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        ++m_steps;
        update();
    });
}

void SyncRing::setBadge(CloudSyncBadge badge) {
    // Setting the same badge again must not reset the steps, or the orange arc would jump back to
    // the first position.
    if (badge == m_badge) return;
    m_badge = badge;
    m_steps = 0;
    runTimer();
    update();
}

int SyncRing::phase() const { return SyncRules::phase(m_badge, m_steps); }

bool SyncRing::animating() const { return m_timer->isActive(); }

void SyncRing::runTimer() {
    const bool run = m_badge == CloudSyncBadge::syncing && isVisible();
    // Calling start() on a running QTimer restarts its interval, so a running one is left alone.
    if (run && !m_timer->isActive()) m_timer->start();
    if (!run) m_timer->stop();
}

void SyncRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    runTimer();
}

void SyncRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    runTimer();
}

void SyncRing::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in the ring's own 20-unit square, centred, with 2 units around it for the dots.
    const double scale = std::min(width(), height()) / 24.0;
    p.translate((width() - 24 * scale) / 2 + 2 * scale, (height() - 24 * scale) / 2 + 2 * scale);
    p.scale(scale, scale);
    QColor grey = pal.secondaryText();
    grey.setAlphaF(grey.alphaF() * 0.7f);
    const int lit = phase();
    const QRectF circle(2, 2, 16, 16);  // radius 8 around (10, 10)
    for (int i = 0; i < 3; ++i) {
        // Flat caps keep the gaps open: 18 degrees at radius 8 is about 2.5 units, and round caps
        // would add 1.75 at each end.
        p.setPen(QPen(i == lit ? Palette::orange() : grey, 3.5, Qt::SolidLine, Qt::FlatCap));
        // drawArc takes sixteenths of a degree: arc 0, from 9 to 111, becomes start 1296 and span
        // -1632.
        const double start = SyncRules::arcStart(i);
        const double span = SyncRules::arcEnd(i) - start;
        // Clockwise from 12 o'clock; Qt counts counter-clockwise from 3 o'clock.
        p.drawArc(circle, int((90 - start) * 16), int(-span * 16));
    }
    switch (SyncRules::mark(m_badge)) {
        case SyncRules::Mark::none:
            break;
        case SyncRules::Mark::slash:
            p.setPen(QPen(grey, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(3, 17), QPointF(17, 3));
            break;
        case SyncRules::Mark::orangeDot:
        case SyncRules::Mark::redDot: {
            const bool red = SyncRules::mark(m_badge) == SyncRules::Mark::redDot;
            p.setPen(QPen(pal.side(), 1.5));
            p.setBrush(red ? pal.red() : Palette::orange());
            // With half its outline the dot reaches 4.25 units from its centre, to x = 21.25 and y
            // = -1.25, inside the 2-unit margin.
            p.drawEllipse(QPointF(17, 3), 3.5, 3.5);
            break;
        }
    }
}

}  // namespace zavora
