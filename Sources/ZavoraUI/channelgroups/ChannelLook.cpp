// The shared painted pieces of the channel screens (see ChannelLook.h).
#include "ZavoraUI/channelgroups/ChannelLook.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora::ChannelLook {

QColor errorRed(const Palette& palette) {
    return palette.dark ? QColor::fromRgbF(1.0f, 0.42f, 0.40f)
                        : QColor::fromRgbF(0.82f, 0.15f, 0.15f);
}

void focusRing(QPainter& painter, const QRectF& rect, const Palette& palette) {
    // The kit's ring: 2 px in the focus colour, along the inside of `rect`.
    Paint::focusRing(painter, rect.adjusted(-1, -1, 1, 1), 5, palette);
}

QFont fitted(QFont font, const QString& text, double width, double minScale) {
    const double full = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    if (QFontMetricsF(font).horizontalAdvance(text) <= width) return font;
    // Whole pixel sizes downwards, to the least the scale allows, rounded down so that the least
    // size is really tried (rounding 7.7 up to 8 left "01:07:012" a pixel too wide).
    const int least = std::max(1, int(std::floor(full * minScale)));
    for (int px = int(std::ceil(full)) - 1; px >= least; --px) {
        font.setPixelSize(px);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width) break;
    }
    return font;
}

QFont badgeFont() { return Fonts::sans(10); }

QSizeF badgeSize(const QString& text) {
    const QFontMetricsF fm(badgeFont());
    return {fm.horizontalAdvance(text) + 8, fm.height() + 2};
}

void badge(QPainter& painter, const QPointF& topLeft, const QString& text, const QColor& textColor,
           const QColor& outline) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(topLeft, badgeSize(text));
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.setFont(badgeFont());
    painter.setPen(textColor);
    painter.drawText(r, Qt::AlignCenter, text);
    painter.restore();
}

}  // namespace zavora::ChannelLook
