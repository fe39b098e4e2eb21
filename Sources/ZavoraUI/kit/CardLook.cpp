// The analysis screen's shared look (see CardLook.h).
#include "ZavoraUI/kit/CardLook.h"

#include <QPainter>
#include <QRegion>

#include "ZavoraUI/kit/Palette.h"

namespace zavora::CardLook {

namespace {

// `top` drawn over `below` whose alpha is scaled by `coverage`, as one colour: what drawing the
// two in turn leaves on any backdrop.
QColor over(const QColor& top, const QColor& below, double coverage) {
    const double ta = top.alphaF(), ba = below.alphaF() * coverage;
    const double a = ta + ba * (1 - ta);
    if (a <= 0) return QColor(0, 0, 0, 0);
    const auto mix = [&](double t, double b) { return (t * ta + b * ba * (1 - ta)) / a; };
    return QColor::fromRgbF(float(mix(top.redF(), below.redF())),
                            float(mix(top.greenF(), below.greenF())),
                            float(mix(top.blueF(), below.blueF())), float(a));
}

// The group drawn whole, antialiased.
void drawGroup(QPainter& painter, const QRectF& rect, const Palette& palette) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette.rule(), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(palette.card());
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), groupRadius, groupRadius);
}

}  // namespace

void paintGroup(QPainter& painter, const QRectF& rect, const Palette& palette,
                const QRegion& exposed, const QColor& backdrop) {
    painter.save();
    // A card fills most of the screen and is drawn again whenever it resizes: on whole pixels only
    // its four corners are drawn antialiased (a small rounded square each, clipped to the corner),
    // the sides and the inside are plain fills that match the antialiased drawing (the outline's
    // pixel is half covered by the fill).
    const QRect whole = rect.toRect();
    const int c = int(groupRadius) + 2;
    if (QRectF(whole) != rect || whole.width() < 3 * c || whole.height() < 3 * c) {
        drawGroup(painter, rect, palette);
        painter.restore();
        return;
    }
    const QSize corner(c, c);
    const QRectF small(0, 0, 2 * c, 2 * c);
    const QPoint at[] = {whole.topLeft(), QPoint(whole.right() + 1 - c, whole.top()),
                         QPoint(whole.left(), whole.bottom() + 1 - c),
                         QPoint(whole.right() + 1 - c, whole.bottom() + 1 - c)};
    const QPointF from[] = {QPointF(whole.topLeft()),
                            QPointF(whole.right() + 1 - 2 * c, whole.top()),
                            QPointF(whole.left(), whole.bottom() + 1 - 2 * c),
                            QPointF(whole.right() + 1 - 2 * c, whole.bottom() + 1 - 2 * c)};
    for (int i = 0; i < 4; ++i) {
        painter.save();
        painter.setClipRect(QRect(at[i], corner), Qt::IntersectClip);
        drawGroup(painter, small.translated(from[i]), palette);
        painter.restore();
    }
    // Only what is exposed is filled: a fill the painter has to clip to a region of several
    // rectangles costs as much as the whole fill.
    const QRegion shown = exposed.isEmpty() ? QRegion(whole) : exposed;
    const auto fill = [&](const QRect& r, const QColor& color) {
        for (const QRect& e : shown) {
            const QRect part = r & e;
            if (!part.isEmpty()) painter.fillRect(part, color);
        }
    };
    const int l = whole.left(), t = whole.top(), w = whole.width(), h = whole.height();
    fill(QRect(l + c, t + 1, w - 2 * c, h - 2), palette.card());
    fill(QRect(l + 1, t + c, c - 1, h - 2 * c), palette.card());
    fill(QRect(l + w - c, t + c, c - 1, h - 2 * c), palette.card());
    // The outline's pixel: the rule over the half-covering fill, composed into one colour (a
    // blend of a one-pixel column costs a span per row, so it is done once, not twice).
    const QRect sides[] = {QRect(l + c, t, w - 2 * c, 1), QRect(l + c, t + h - 1, w - 2 * c, 1),
                           QRect(l, t + c, 1, h - 2 * c), QRect(l + w - 1, t + c, 1, h - 2 * c)};
    QColor edge = over(palette.rule(), palette.card(), 0.5);
    // Over a known backdrop the outline is one opaque colour, filled without blending.
    if (backdrop.isValid()) edge = over(edge, backdrop, 1);
    for (const QRect& side : sides) fill(side, edge);
    painter.restore();
}

void paintBoardCard(QPainter& painter, const QRectF& rect, const Palette& palette,
                    const QRegion& exposed) {
    paintGroup(painter, rect, palette, exposed, palette.detail());
}

void paintItem(QPainter& painter, const QRectF& rect, const QColor& fill, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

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
    const auto mix = [](int x, int y) { return (x * 4 + y * 6 + 5) / 10; };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor soft(const Palette& palette, double alpha) {
    QColor c = palette.primaryText();
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace zavora::CardLook
