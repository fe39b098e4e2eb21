// Progress bar painting and the guards on its fraction.
#include "ZavoraUI/kit/ProgressBar.h"

#include <QPainter>
#include <cmath>

#include "ZavoraUI/kit/Palette.h"

namespace zavora {

ProgressBar::ProgressBar(double fraction, QWidget* parent)
    : QWidget(parent), m_fraction(clamped(fraction)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(6);
}

void ProgressBar::setFraction(double fraction) {
    const double value = clamped(fraction);
    // Both sides are already clamped, so a NaN, which would compare unequal to everything, has
    // become 0 by now. Going from 1 to 1.2 also stops here without a repaint.
    if (value == m_fraction) return;
    m_fraction = value;
    update();
}

void ProgressBar::setTrack(const QColor& color) {
    m_track = color;
    update();
}

double ProgressBar::clamped(double fraction) {
    if (std::isnan(fraction) || fraction <= 0) return 0;
    if (fraction >= 1) return 1;
    return fraction;
}

double ProgressBar::fillWidth(double width, double fraction) {
    // Written as a negation so that a NaN width fails too, since NaN > 0 is false. An infinite
    // width is refused because infinity times a fraction of 0 would be NaN.
    if (!(width > 0) || !std::isfinite(width)) return 0;
    return width * clamped(fraction);
}

// Rounding down keeps 0.999 at 99.
int ProgressBar::percent(double fraction) { return int(std::floor(clamped(fraction) * 100.0)); }

void ProgressBar::paint(QPainter& painter, const QRectF& rect, double fraction,
                        const QColor& track) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double r = rect.height() / 2;
    painter.setBrush(track);
    painter.drawRoundedRect(rect, r, r);
    const double w = fillWidth(rect.width(), fraction);
    if (w > 0) {
        painter.setBrush(Palette::orange());
        // The corner radius may not exceed half the fill's width. On a 6 px bar 100 px wide, a
        // fraction of 0.02 gives w = 2 and a radius of 1 instead of 3.
        const double fr = std::min(r, w / 2);
        painter.drawRoundedRect(QRectF(rect.left(), rect.top(), w, rect.height()), fr, fr);
    }
    painter.restore();
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bar(0, (height() - 6) / 2.0, width(), 6);
    paint(painter, bar, m_fraction, m_track.value_or(Palette::of(this).rule()));
}

}  // namespace zavora
