// Painted check boxes, ticks and dots; geometry in fractions of the box so they scale.
#include "ZavoraUI/kit/Paint.h"

#include <QPainter>
#include <QPainterPath>

#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora::Paint {

namespace {
// Draws small marks straight onto a painter the caller supplies, without keeping any state. The
// check box and the round tick first reduce their rectangle to a centred square, then share one
// tick path whose points are fractions of that square. Each public function that changes the
// painter saves it first and restores it at the end, so calls can be mixed in any order. Outlines
// are inset by about half their pen or more, which keeps strokes inside the given rectangle.
QRectF square(const QRectF& rect) {
    const double side = std::min(rect.width(), rect.height());
    // A 30 × 20 rectangle at the origin gives a side of 20 and the square from x 5 to 25, y 0 to
    // 20.
    return {rect.center().x() - side / 2, rect.center().y() - side / 2, side, side};
}

// Strokes the three points of the tick: in a 20 px box at the origin (5.2, 10.4), (8.6, 13.6) and
// (14.8, 6.8). It leaves its pen and brush set, so callers must hold a saved painter.
void tickPath(QPainter& painter, const QRectF& box, double width) {
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.26, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.68);
    path.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.34);
    QPen pen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}
}  // namespace

void checkBox(QPainter& painter, const QRectF& rect, Qt::CheckState state, const Palette& palette) {
    const QRectF box = square(rect).adjusted(1, 1, -1, -1);
    const double radius = box.width() * 0.22;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (state == Qt::Unchecked) {
        painter.setPen(QPen(palette.grey(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the 1.5 px pen, so the outer edge of the outline falls where the
        // filled box ends and the mark keeps its size when the state changes.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::orange());
        painter.drawRoundedRect(box, radius, radius);
        if (state == Qt::Checked) {
            // A 16 px square leaves a 14 px box and a tick 1.68 px wide; below 12.5 px the floor
            // of 1.5 keeps the tick visible.
            tickPath(painter, box, std::max(1.5, box.width() * 0.12));
        } else {
            const double h = std::max(1.5, box.height() * 0.12);
            painter.setBrush(Qt::white);
            // The bar covers the middle half of the width: in a 14 px box it starts 3.5 px in and
            // is 7 px long. The pen is still off, so it gets no outline.
            painter.drawRoundedRect(QRectF(box.left() + box.width() * 0.25,
                                           box.center().y() - h / 2, box.width() * 0.5, h),
                                    h / 2, h / 2);
        }
    }
    painter.restore();
}

void tick(QPainter& painter, const QRectF& rect, bool on, const QColor& color) {
    const QRectF box = square(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(box);
        tickPath(painter, box, std::max(1.3, box.width() * 0.12));
    } else {
        painter.setPen(QPen(color, 1.2));
        painter.setBrush(Qt::NoBrush);
        // Half the 1.2 px pen, so the empty circle is as large as the filled one.
        painter.drawEllipse(box.adjusted(0.6, 0.6, -0.6, -0.6));
    }
    painter.restore();
}

void pageCard(QPainter& painter, const QRectF& rect, double radius, const Palette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // On whole-pixel rectangles the half-pixel inset centres the 1 px outline on a row of pixels;
    // on the edge itself antialiasing would smear it over two.
    shape.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, palette.card());
    painter.setPen(QPen(palette.rule(), 1));
    painter.drawPath(shape);
    painter.restore();
}

void dot(QPainter& painter, const QPointF& centre, double radius, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

void focusRing(QPainter& painter, const QRectF& rect, double radius, const Palette& palette) {
    // The `QColor` argument selects the other overload, so this does not call itself.
    focusRing(painter, rect, radius, Look::focusRing(palette));
}

void focusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    // The path lies 2 px inside `rect` and the 2 px pen covers 1 to 3 px in. The radius shrinks
    // with it, 5 becoming 4, and stops at zero for square corners.
    const double r = std::max(0.0, radius - 1);
    painter.drawRoundedRect(rect.adjusted(2, 2, -2, -2), r, r);
    painter.restore();
}

}  // namespace zavora::Paint
