// The track map preview (see TrackMapPreview.h).
#include "ZavoraUI/database/maps/TrackMapPreview.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ZavoraUI/database/maps/MapFrame.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/mapdraw/MapBackdrop.h"

namespace zavora::TrackMapPreview {

// Fits a map's line into a rectangle and paints it with a tick across it at each sector start.
// paint computes one fit and hands it to both the line and ticks, so the ticks land on the line as
// drawn. All of them work in coordinates that start at the frame's top left corner, to which paint
// moves the painter first. Nothing is kept between calls.
MapFit fit(const LapTrace& line, QSizeF size, MapBackground background, MapOffset offset) {
    return MapFrame::fit(MapFrame::extent(line), size, inset, 1, QSizeF(0, 0),
                         MapFrame::shift(background, offset));
}

// Takes the direction of the line from point i to i + 1 and lays the tick at right angles to it.
// Fewer than two points give no direction, hence no ticks.
std::vector<Tick> ticks(const TrackMap& map, const LapTrace& line, const MapFit& fit) {
    std::vector<Tick> out;
    const qsizetype n = qsizetype(std::min(line.x.size(), line.y.size()));
    if (n < 2) return out;
    const auto bounds = map.bounds();
    for (std::size_t s = 0; s < bounds.size(); ++s) {
        const double from = bounds[s].first;
        // The whole metre of the start (the line has a point per metre), kept on the line.
        const qsizetype i =
            std::isfinite(from) ? std::clamp(qsizetype(std::clamp(from, 0.0, double(n))), qsizetype(0), n - 2)
                                : 0;
        const QPointF p = fit.project(line.x[std::size_t(i)], line.y[std::size_t(i)]);
        const QPointF q = fit.project(line.x[std::size_t(i + 1)], line.y[std::size_t(i + 1)]);
        const QPointF d = q - p;
        // The floor avoids a division by zero when two neighbouring points coincide.
        const double len = std::max(std::hypot(d.x(), d.y()), 0.001);
        const QPointF normal(-d.y() / len, d.x() / len);
        const double h = s == 0 ? 7 : 5;
        // For d = (3, 4) the length is 5 and the normal (-0.8, 0.6); with h = 5 the tick runs from
        // p + (-4, 3) to p - (-4, 3), 10 long.
        out.push_back({QLineF(p + normal * h, p - normal * h), s == 0});
    }
    return out;
}

void paint(QPainter& painter, const QRectF& rect, const TrackMap& map, const LapTrace& line,
           const Palette& palette, MapBackground background, MapOffset offset,
           const MapBackdrop* backdrop) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(rect, 4, 4);
    painter.fillPath(frame, palette.detail());
    // Intersecting keeps a clip the caller has already set.
    painter.setClipPath(frame, Qt::IntersectClip);
    painter.translate(rect.topLeft());
    const QSizeF size = rect.size();
    if (line.x.size() >= 2 && !map.points.empty()) {
        const MapFit f = fit(line, size, background, offset);
        if (backdrop && background != MapBackground::none) {
            MapFit still = f;
            // The offset moves the line against the picture, so the picture's region is taken
            // without it.
            still.shift = MapOffset{0, 0};
            backdrop->paint(painter, still.region(size, MapFrame::origin(map)), size);
        }
        QPen pen(Palette::orange(), 2.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(f.path(line));
        for (const Tick& t : ticks(map, line, f)) {
            painter.setPen(QPen(t.start ? palette.primaryText() : QColor(Qt::white), t.start ? 2.5 : 1.5,
                                Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(t.line);
        }
    }
    // Dropping the clip and the translation first lets the outline use the caller's coordinates
    // and be drawn whole over the content.
    painter.restore();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.rule(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.restore();
}

}  // namespace zavora::TrackMapPreview
