// A small read-only drawing of one track map: a rounded frame (the canvas grey, a hairline
// outline) and, when the map has a line of two points or more, the line fitted 14 points inside
// the frame in the accent orange with a tick across it at the start of every sector (the
// start/finish tick longer and in the primary colour, the others white). The registry cards draw
// a track's first map with it, without background imagery; given a backdrop, its picture is drawn
// under the line for the region the frame shows, the line shifted by the track's offset.
//
// Painting only: the caller keeps the map's line (`TrackMap::trace()`, a core call) between
// drawings. The decisions (fit, region, ticks) are free functions with table tests.
#pragma once

#include <QLineF>
#include <QRectF>
#include <vector>

#include "ZavoraUI/mapdraw/MapFit.h"
#include "analysis/TrackMap.h"
#include "maps/MapRegion.h"

class QPainter;

namespace zavora {

class MapBackdrop;
struct Palette;

namespace TrackMapPreview {

constexpr double inset = 14;

struct Tick {
    QLineF line;
    bool start = false;  // the start/finish tick
};

MapFit fit(const LapTrace& line, QSizeF size, MapBackground background, MapOffset offset);
// One tick per sector, at its start distance (the line's point there), across the line.
std::vector<Tick> ticks(const TrackMap& map, const LapTrace& line, const MapFit& fit);

// Draws the preview of `map` in `rect`; `line` is the map's trace.
void paint(QPainter& painter, const QRectF& rect, const TrackMap& map, const LapTrace& line,
           const Palette& palette, MapBackground background = MapBackground::none,
           MapOffset offset = MapOffset{0, 0}, const MapBackdrop* backdrop = nullptr);

}  // namespace TrackMapPreview
}  // namespace zavora
