// The track map screens' framing (see MapFrame.h).
#include "ZavoraUI/database/maps/MapFrame.h"

#include <algorithm>
#include <cmath>

namespace zavora::MapFrame {

double Extent::spanX() const { return std::max(maxX - minX, 1.0); }
double Extent::spanY() const { return std::max(maxY - minY, 1.0); }

Extent extent(const LapTrace& line) {
    const std::size_t n = std::min(line.x.size(), line.y.size());
    // Gives the default extent of 0 to 1 on both axes, so fit() still has a span to divide by.
    if (n == 0) return {};
    Extent e{line.x[0], line.x[0], line.y[0], line.y[0]};
    for (std::size_t i = 1; i < n; ++i) {
        e.minX = std::min(e.minX, line.x[i]);
        e.maxX = std::max(e.maxX, line.x[i]);
        e.minY = std::min(e.minY, line.y[i]);
        e.maxY = std::max(e.maxY, line.y[i]);
    }
    return e;
}

MapFit fit(const Extent& extent, QSizeF size, double margin, double zoom, QSizeF pan,
           MapOffset shift) {
    MapFit f;
    f.minX = extent.minX;
    f.maxY = extent.maxY;
    // The smaller scale wins, so both axes fit. A line of 1000 × 500 m in a frame of 860 × 660
    // with margin 30 gives 0.8 and 1.2, hence 0.8.
    const double fitted = std::min((size.width() - 2 * margin) / extent.spanX(),
                                   (size.height() - 2 * margin) / extent.spanY());
    f.scale = zoom * fitted;
    if (!(f.scale >= MapFit::minScale)) f.scale = MapFit::minScale;  // also a NaN
    // Centring uses the final scale, after zoom and floor, so zooming keeps the line's middle in
    // place and the pan adds to it. In that example the horizontal offset is (860 - 800) / 2 = 30,
    // the margin.
    f.offset = QSizeF(pan.width() + (size.width() - f.scale * extent.spanX()) / 2,
                      pan.height() + (size.height() - f.scale * extent.spanY()) / 2);
    f.shift = shift;
    return f;
}

MapOffset shift(MapBackground background, MapOffset offset) {
    return background == MapBackground::none ? MapOffset{0, 0} : offset;
}

std::optional<GPSSample> origin(const TrackMap& map) {
    if (map.points.empty()) return std::nullopt;
    GPSSample s;
    s.lat = map.points.front().lat;
    s.lon = map.points.front().lon;
    return s;
}

MapRegion fetchRegion(const MapFit& wholeLine, QSizeF size,
                      const std::optional<GPSSample>& origin) {
    MapRegion r = wholeLine.region(size, origin);
    // Only the extent grows; the region's centre stays that of the whole-line fit.
    r.width *= 1.6;
    r.height *= 1.6;
    return r;
}

QSizeF fetchSize(QSizeF size) {
    // Three times the size over 1.6 times the ground leaves 1.875 image points per frame point at
    // zoom 1, a reserve for zooming in.
    return QSizeF(std::round(3 * size.width()), std::round(3 * size.height()));
}

}  // namespace zavora::MapFrame
