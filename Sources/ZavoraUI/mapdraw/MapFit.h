// How metres east and north of a session's GPS origin map to the points of a square map canvas,
// and the fits every map view derives from a lap trace: the view fit (rotation, zoom, pan, a
// background shift), the rotation-free fetch fit whose region, rounded up the ladder
// 100 m × 1.5^k, is what a background is fetched for, so that panning and zooming inside the
// track fetch nothing new.
//
// Reusable: the analysis map card and the track map screens (sector editor, alignment panel)
// build their canvases on it. A view of w × h points uses a canvas square of side
// D = ceil(hypot(w, h)) centred on it (`canvasSide`), rotated clockwise by the track's rotation, so
// the rotated square always covers the view. Pure values; any thread.
#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QSizeF>
#include <optional>

#include "analysis/LapTrace.h"
#include "library/SessionTags.h"
#include "maps/MapRegion.h"
#include "session/GPSSample.h"

namespace zavora {

struct MapFit {
    double minX = 0;   // model x (metres east) that lands on `offset`
    double maxY = 0;   // model y (metres north) that lands on `offset`
    double scale = 1;  // canvas points per metre
    QSizeF offset;     // canvas point where (minX, maxY) lands
    MapOffset shift;   // metres added to every trace point (zero without background imagery)

    static constexpr double margin = 22;    // points kept free on every side at zoom 1
    static constexpr double minScale = 0.01;

    // The canvas point of model point (x, y), shift applied.
    QPointF project(double x, double y) const;
    // A polyline through the projected even-index points of the trace (empty for an empty trace).
    QPolygonF path(const LapTrace& trace) const;
    // The geographic rectangle a canvas of `size` shows (the shift is not applied: imagery stays
    // put while the shift moves the traces). Without an origin lat = lon = 0.
    MapRegion region(QSizeF size, const std::optional<GPSSample>& origin) const;
    // Where a label for the model point (x, y) lying on `trace` at `distance` goes: 16 points out
    // from the trace, on the outside of a bend; on a stretch too straight to tell at this scale,
    // on the side with more room from the rest of the line. None for a trace of fewer than 7
    // points or a distance that is not finite.
    std::optional<QPointF> offsetPoint(double x, double y, double distance,
                                       const LapTrace& trace) const;

    // The side D of the canvas square of a view (ceil of its diagonal).
    static double canvasSide(QSizeF view);
    // The zoom-1 scale of the view fit: the trace's bounding box on the rotated axes, 22 points
    // to spare on the tighter axis.
    static double fitScale(const LapTrace& trace, double rotationDegrees, QSizeF view);
    // The view fit of a view of `view` points: rotation (degrees clockwise), zoom, pan (canvas
    // points) and shift.
    static MapFit viewFit(const LapTrace& trace, double rotationDegrees, double zoom, QSizeF pan,
                          QSizeF view, MapOffset shift);
    // The fit without rotation, zoom, pan or shift, on the canvas of `view`.
    static MapFit fetchFit(const LapTrace& trace, QSizeF view);
    // The smallest side 100 × 1.5^k metres that is at least 1.15 × m (m at least 1).
    static double ladder(double metres);
    // The square region a background is fetched for: the fetch fit's region of the D × D canvas,
    // its side rounded up the ladder.
    static MapRegion fetchRegion(const LapTrace& trace, QSizeF view,
                                 const std::optional<GPSSample>& origin);
    // The size a background is fetched at.
    static constexpr double fetchPoints = 2048;
};

}  // namespace zavora
