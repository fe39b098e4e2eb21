// Zoom and pan rules of the map views. C is half the canvas side: the canvas square is centred
// on the view, so the view's centre is the canvas point (C, C).
#include "ZavoraUI/analysis/map/MapView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "ZavoraUI/mapdraw/MapFit.h"

namespace zavora {

// Holds a map's zoom and pan and the rules by which pointer input changes them. Pan is kept in
// canvas axes, so points and drags given in view coordinates first go through toCanvas, which
// undoes the map's rotation. zoomAt, move and showFocus return false when they leave the view as
// it was; wheelFactor and pinchFactor yield multipliers of the kind zoomAt takes, with 1 meaning
// no change.
bool MapView::zoomed() const {
    return !(zoom == 1) || pan.width() != 0 || pan.height() != 0;
}

QPointF MapView::toCanvas(QPointF point, QSizeF size, double rotationDegrees) {
    const double phi = -rotationDegrees * std::numbers::pi / 180.0;
    const double c = MapFit::canvasSide(size) / 2;
    const QPointF p = point - QPointF(size.width() / 2, size.height() / 2);
    return QPointF(c + p.x() * std::cos(phi) - p.y() * std::sin(phi),
                   c + p.x() * std::sin(phi) + p.y() * std::cos(phi));
}

// For displacements: only the rotation is undone, with no centre involved. At 90 degrees a drag of
// (10, 0) becomes (0, -10).
QSizeF MapView::toCanvas(QSizeF v, double rotationDegrees) {
    const double phi = -rotationDegrees * std::numbers::pi / 180.0;
    return QSizeF(v.width() * std::cos(phi) - v.height() * std::sin(phi),
                  v.width() * std::sin(phi) + v.height() * std::cos(phi));
}

bool MapView::zoomAt(QPointF point, double factor, QSizeF size, double rotationDegrees) {
    if (!(size.width() > 0) || !std::isfinite(factor)) return false;
    const double current = std::isfinite(zoom) && zoom > 0 ? zoom : 1;
    const double next = std::min(std::max(current * factor, minZoom), maxZoom);
    const double r = next / current;
    if (r == 1) return false;
    const double c = MapFit::canvasSide(size) / 2;
    const QPointF pc = toCanvas(point, size, rotationDegrees);
    zoom = next;
    if (next == 1) {
        pan = QSizeF(0, 0);
    } else {
        // Keeps the canvas point under the pointer in place. With c 500, pc.x 700, no pan and r 2,
        // the new pan is 700 - 2 * 200 - 500 = -200, which cancels the point's move from 200 to
        // 400 off centre.
        pan = QSizeF(pc.x() - r * (pc.x() - (pan.width() + c)) - c,
                     pc.y() - r * (pc.y() - (pan.height() + c)) - c);
    }
    return true;
}

bool MapView::move(double dx, double dy, QSizeF size, double rotationDegrees) {
    if (!(zoom > 1)) return false;
    const QSizeF v = toCanvas(QSizeF(dx, dy), rotationDegrees);
    // Half the view's diagonal, scaled by the zoom: an 800 x 600 view at zoom 2 allows 1000 either
    // way on each axis.
    const double limit = std::hypot(size.width(), size.height()) / 2 * zoom;
    const QSizeF next(std::clamp(pan.width() + v.width(), -limit, limit),
                      std::clamp(pan.height() + v.height(), -limit, limit));
    if (next == pan) return false;
    pan = next;
    return true;
}

bool MapView::showFocus(const LapTrace& reference, const AnalysisSegment& segment, QSizeF size,
                        double rotationDegrees, MapOffset shift) {
    if (!(size.width() > 0)) return false;
    const std::size_t n =
        std::min({reference.x.size(), reference.y.size(), reference.distance.size()});
    double xMin = std::numeric_limits<double>::infinity(), xMax = -xMin, yMin = xMin, yMax = -xMin;
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!segment.contains(reference.distance[i])) continue;
        any = true;
        xMin = std::min(xMin, reference.x[i]);
        xMax = std::max(xMax, reference.x[i]);
        yMin = std::min(yMin, reference.y[i]);
        yMax = std::max(yMax, reference.y[i]);
    }
    if (!any) return false;
    const double fit = MapFit::fitScale(reference, rotationDegrees, size);
    // The box's diagonal does not depend on the rotation, so the stretch fits however the map is
    // turned.
    const double d = std::hypot(xMax - xMin, yMax - yMin) * std::max(fit, 0.01);
    const double target = 0.9 * std::min(size.width(), size.height());
    double z = d >= 1 ? target / d : target;
    if (!std::isfinite(z)) z = 1;
    zoom = std::clamp(z, minZoom, maxZoom);
    // Taken at the new zoom and with no pan, so the pan below can be worked out from zero, without
    // the previous one.
    const MapFit f =
        MapFit::viewFit(reference, rotationDegrees, zoom, QSizeF(0, 0), size, shift);
    const double cx = (xMin + xMax) / 2, cy = (yMin + yMax) / 2;
    pan = QSizeF(f.scale * (f.minX - cx - shift.east), f.scale * (cy + shift.north - f.maxY));
    return true;
}

// The exponential makes equal steps in opposite directions cancel out. A coarse step of 1 gives
// about 1.28, and one of 4 would give 2.72 but is held at 2.
double MapView::wheelFactor(double dy, bool precise) {
    if (dy == 0 || !std::isfinite(dy)) return 1;
    return std::min(std::max(std::exp(dy * (precise ? 0.025 : 0.25)), 0.5), 2.0);
}

double MapView::pinchFactor(double magnification) {
    return std::isfinite(magnification) ? std::max(magnification + 1, 0.2) : 1;
}

}  // namespace zavora
