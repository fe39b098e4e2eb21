// The map projection. Rotated axes: for θ clockwise, u = x cos θ + y sin θ runs to the right and
// v = x sin θ − y cos θ downward on screen; the fit centres the trace's bounding box on those
// axes. Ladder: ln 1.5 is taken as a constant so the step never depends on the library's log.
#include "ZavoraUI/mapdraw/MapFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zavora {

namespace {
constexpr double metresPerDegree = 111320;

struct Extent {
    double uc = 0.5, vc = 0.5, spanU = 1, spanV = 1;
};

Extent extent(const LapTrace& trace, double theta) {
    Extent e;
    const double r = theta * std::numbers::pi / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    const std::size_t n = std::min(trace.x.size(), trace.y.size());
    if (n == 0) return e;
    double uMin = std::numeric_limits<double>::infinity(), uMax = -uMin, vMin = uMin, vMax = -uMin;
    for (std::size_t i = 0; i < n; i += 2) {
        const double x = trace.x[i], y = trace.y[i];
        const double u = x * c + y * s, v = x * s - y * c;
        uMin = std::min(uMin, u);
        uMax = std::max(uMax, u);
        vMin = std::min(vMin, v);
        vMax = std::max(vMax, v);
    }
    e.spanU = std::max(uMax - uMin, 1.0);
    e.spanV = std::max(vMax - vMin, 1.0);
    e.uc = (uMin + uMax) / 2;
    e.vc = (vMin + vMax) / 2;
    return e;
}

// The distance in canvas points from `at` to the nearest drawn point of the trace.
double room(const MapFit& fit, QPointF at, const LapTrace& trace) {
    const std::size_t n = std::min(trace.x.size(), trace.y.size());
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF p = fit.project(trace.x[i], trace.y[i]);
        const double dx = p.x() - at.x(), dy = p.y() - at.y();
        best = std::min(best, dx * dx + dy * dy);
    }
    return std::sqrt(best);
}
}  // namespace

QPointF MapFit::project(double x, double y) const {
    return QPointF(offset.width() + (x + shift.east - minX) * scale,
                   offset.height() + (maxY - y - shift.north) * scale);
}

QPolygonF MapFit::path(const LapTrace& trace) const {
    const std::size_t n = std::min(trace.x.size(), trace.y.size());
    QPolygonF out;
    out.reserve(qsizetype(n / 2 + 1));
    for (std::size_t i = 0; i < n; i += 2) out.append(project(trace.x[i], trace.y[i]));
    return out;
}

MapRegion MapFit::region(QSizeF size, const std::optional<GPSSample>& origin) const {
    MapRegion r;
    r.width = size.width() / scale;
    r.height = size.height() / scale;
    const double east = minX + (size.width() / 2 - offset.width()) / scale;
    const double north = maxY + (offset.height() - size.height() / 2) / scale;
    if (origin) {
        r.lat = origin->lat + north / metresPerDegree;
        r.lon = origin->lon +
                east / (metresPerDegree * std::cos(origin->lat * std::numbers::pi / 180.0));
    }
    return r;
}

std::optional<QPointF> MapFit::offsetPoint(double x, double y, double distance,
                                           const LapTrace& trace) const {
    const qsizetype n = qsizetype(std::min(trace.x.size(), trace.y.size()));
    if (n < 7 || !std::isfinite(distance)) return std::nullopt;
    const double clamped = std::clamp(distance, 3.0, double(n - 4));
    const auto i = std::size_t(clamped);
    const QPointF a = project(trace.x[i - 3], trace.y[i - 3]);
    const QPointF b = project(trace.x[i + 3], trace.y[i + 3]);
    const QPointF m = project(x, y);
    // Only the bulge across the chord counts: near either end of the trace the index is clamped,
    // the point lies off the chord's middle, and the part along the chord would set the label
    // on the line itself.
    const QPointF chord = b - a;
    const double chord2 = chord.x() * chord.x() + chord.y() * chord.y();
    QPointF bulge = m - (a + b) / 2;
    if (chord2 > 1e-12)
        bulge -= chord * ((bulge.x() * chord.x() + bulge.y() * chord.y()) / chord2);
    QPointF v = bulge;
    if (std::hypot(v.x(), v.y()) < 0.5) {
        // Too straight to tell the outside of a bend at this scale: the side with more room,
        // so a label never lands beside another part of the line (the other leg of a hairpin,
        // the inside of a clockwise loop). Equal room: the way the point bulges, else the right
        // of the direction of travel as drawn.
        const QPointF across(-(b.y() - a.y()), b.x() - a.x());
        const double nl = std::max(std::hypot(across.x(), across.y()), 0.001);
        const QPointF right = m + across * (16.0 / nl), left = m - across * (16.0 / nl);
        const double roomRight = room(*this, right, trace), roomLeft = room(*this, left, trace);
        if (std::abs(roomRight - roomLeft) > 1)
            return roomRight > roomLeft ? right : left;
        const double lean = bulge.x() * across.x() + bulge.y() * across.y();
        return lean < 0 ? left : right;
    }
    const double len = std::max(std::hypot(v.x(), v.y()), 0.001);
    return m + v * (16.0 / len);
}

double MapFit::canvasSide(QSizeF view) {
    return std::ceil(std::hypot(view.width(), view.height()));
}

double MapFit::fitScale(const LapTrace& trace, double rotationDegrees, QSizeF view) {
    const Extent e = extent(trace, rotationDegrees);
    return std::min((view.width() - 2 * margin) / e.spanU, (view.height() - 2 * margin) / e.spanV);
}

MapFit MapFit::viewFit(const LapTrace& trace, double rotationDegrees, double zoom, QSizeF pan,
                       QSizeF view, MapOffset shift) {
    const Extent e = extent(trace, rotationDegrees);
    const double r = rotationDegrees * std::numbers::pi / 180.0;
    const double fit =
        std::min((view.width() - 2 * margin) / e.spanU, (view.height() - 2 * margin) / e.spanV);
    const double c = canvasSide(view) / 2;
    MapFit f;
    f.scale = std::max(zoom * fit, minScale);
    if (!std::isfinite(f.scale)) f.scale = minScale;
    f.minX = e.uc * std::cos(r) + e.vc * std::sin(r);
    f.maxY = e.uc * std::sin(r) - e.vc * std::cos(r);
    f.offset = QSizeF(pan.width() + c, pan.height() + c);
    f.shift = shift;
    return f;
}

MapFit MapFit::fetchFit(const LapTrace& trace, QSizeF view) {
    return viewFit(trace, 0, 1, QSizeF(0, 0), view, MapOffset{});
}

double MapFit::ladder(double metres) {
    const double m = std::isfinite(metres) ? std::max(1.0, metres) : 1.0;
    const double k = std::ceil(std::log(m * 1.15 / 100) / 0.4054651081081644);
    return 100 * std::pow(1.5, k);
}

MapRegion MapFit::fetchRegion(const LapTrace& trace, QSizeF view,
                              const std::optional<GPSSample>& origin) {
    const double d = canvasSide(view);
    const MapRegion r0 = fetchFit(trace, view).region(QSizeF(d, d), origin);
    const double q = ladder(std::max({1.0, r0.width, r0.height}));
    return MapRegion{r0.lat, r0.lon, q, q};
}

}  // namespace zavora
