// The analysis screen's shared look (see CardLook.h).
#include "ZavoraUI/analysis/board/CardLook.h"

#include <QPainter>

#include "ZavoraUI/kit/Palette.h"

namespace zavora::CardLook {

// The pen is centred on its path, so the half pixel inset lays the 1 px border on whole pixels
// inside `rect`. The painter's state is saved and restored, so callers keep their own pen, brush
// and hints.
void paintGroup(QPainter& painter, const QRectF& rect, const Palette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette.rule(), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(palette.card());
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), groupRadius, groupRadius);
    painter.restore();
}

void paintItem(QPainter& painter, const QRectF& rect, const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, itemRadius, itemRadius);
    painter.restore();
}

// Half of the 2 px pen falls outside the path; the inset of 1 keeps the whole ring inside `rect`,
// where a widget's edge would otherwise cut it.
void paintFocus(QPainter& painter, const QRectF& rect, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::orange(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

QColor chosenFill() {
    // 40 % orange, 60 % deep orange: white reads at about 4.7:1 on it.
    const QColor a = Palette::orange();
    const QColor b = Palette::orangeDeep();
    // Integer mix of 4 to 6 parts, where the + 5 rounds to the nearest: 100 and 51 give (400 + 306
    // + 5) / 10 = 71.
    const auto mix = [](int x, int y) { return (x * 4 + y * 6 + 5) / 10; };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// `alpha` runs from 0 to 1 and replaces the text colour's own alpha rather than scaling it.
QColor soft(const Palette& palette, double alpha) {
    QColor c = palette.primaryText();
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace zavora::CardLook
