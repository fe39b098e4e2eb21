// How the track map screens frame a line: the line's east-west and north-south extent (each at
// least 1 m, so a straight line never divides by zero) fitted into a frame of W × H points with a
// margin kept on every side of the tighter axis, times a zoom, centred and then moved by a pan.
// The preview keeps 14 points, the reference-lap chooser and the sector editor 30; the chooser
// frames the lap it opened with, so picking another lap moves only the highlighted line.
//
// The result is the shared `MapFit` (the analysis map card's projection: east to the right, north
// up, the background shift added to every point), so drawing, regions and label places are the
// map card's own. Pure values; any thread.
#pragma once

#include <QSizeF>
#include <optional>

#include "ZavoraUI/mapdraw/MapFit.h"
#include "analysis/LapTrace.h"
#include "analysis/TrackMap.h"
#include "maps/MapRegion.h"

namespace zavora::MapFrame {

struct Extent {
    double minX = 0, maxX = 1, minY = 0, maxY = 1;  // metres; an empty line counts as 0 … 1
    double spanX() const;                           // at least 1
    double spanY() const;
};
Extent extent(const LapTrace& line);

// The fit of `extent` in `size`; the scale is at least MapFit::minScale.
MapFit fit(const Extent& extent, QSizeF size, double margin, double zoom = 1,
           QSizeF pan = QSizeF(0, 0), MapOffset shift = MapOffset{0, 0});

// The background shift of a background setting: the track's offset with imagery, none without.
MapOffset shift(MapBackground background, MapOffset offset);

// The map's first point, the origin of its line's metres (none for a map without points).
std::optional<GPSSample> origin(const TrackMap& map);

// The region a background is fetched for when a frame may zoom and pan: the whole-line fit's
// region grown 1.6 times each way, at three times the frame's size.
MapRegion fetchRegion(const MapFit& wholeLine, QSizeF size, const std::optional<GPSSample>& origin);
QSizeF fetchSize(QSizeF size);

}  // namespace zavora::MapFrame
