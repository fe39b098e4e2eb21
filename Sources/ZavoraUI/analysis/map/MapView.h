// The zoom and pan of a map view and the rules that change them: zoom about a pointer, trackpad
// scrolling, the wheel's zoom factor, zooming to a sector, and turning view points into canvas
// points under the track's rotation. Pure values with table tests; the map card (and the track
// map screens) keep one `MapView` and call these from their event handlers.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include "analysis/LapTrace.h"
#include "analysis/model/AnalysisRecords.h"
#include "library/SessionTags.h"

namespace zavora {

struct MapView {
    static constexpr double minZoom = 1;
    static constexpr double maxZoom = 12;

    double zoom = 1;
    QSizeF pan{0, 0};  // canvas points, before rotation

    // True when the zoom is not 1 (or not a number) or the pan is not zero.
    bool zoomed() const;
    void reset() { *this = MapView{}; }

    // A view point of a view of `size` as a canvas point, under rotation θ (degrees clockwise).
    static QPointF toCanvas(QPointF point, QSizeF size, double rotationDegrees);
    // A view vector as a canvas vector.
    static QSizeF toCanvas(QSizeF vector, double rotationDegrees);

    // Zooms by `factor` about a view point, keeping the canvas point under it fixed; the zoom
    // stays within 1 … 12 and the pan returns to zero at zoom 1. False when nothing changed.
    bool zoomAt(QPointF point, double factor, QSizeF size, double rotationDegrees);
    // Trackpad scrolling: only while zoomed in; the pan stays within ± half the diagonal × zoom.
    bool move(double dx, double dy, QSizeF size, double rotationDegrees);
    // Zooms and pans so that the segment's stretch of the reference trace fills 90 % of the
    // shorter side of the view, centred (with the background shift). False when it cannot.
    bool showFocus(const LapTrace& reference, const AnalysisSegment& segment, QSizeF size,
                   double rotationDegrees, MapOffset shift);

    // The zoom factor of a mouse-wheel step: exp(dy × k), k 0.025 for precise (pixel) deltas and
    // 0.25 for notched ones, within 0.5 … 2; 1 for dy = 0.
    static double wheelFactor(double dy, bool precise);
    // The factor of a pinch: max(magnification + 1, 0.2).
    static double pinchFactor(double magnification);

    bool operator==(const MapView&) const = default;
};

}  // namespace zavora
