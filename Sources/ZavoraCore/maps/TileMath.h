// Web Mercator arithmetic of a map background made of 256-pixel XYZ tiles: the zoom level for a
// region and a requested width, the tiles that cover the region at that level, and the stitching
// of the fetched tiles into one bitmap that covers exactly the region.
//
// Inputs come from session files (the GPS origin) and from window sizes, so everything is checked
// before it is used: a non-finite number, a latitude beyond Web Mercator's ±85.0511°, a region of
// 1 m or less, a bitmap above 4096 × 4096 or more than 256 tiles give no plan, and nothing is
// allocated. Columns outside the grid (across the antimeridian) and rows outside it are left out
// and stay transparent.
#pragma once

#include <QImage>
#include <optional>
#include <vector>

#include "maps/MapRegion.h"
#include "maps/TileSource.h"

namespace zavora::TileMath {

inline constexpr double maxLatitude = 85.0511;
inline constexpr double groundResolution = 156543.03;  // metres per pixel at level 0, equator
inline constexpr int tileSize = 256;
inline constexpr int maxBitmapSide = 4096;
inline constexpr int maxTiles = 256;
inline constexpr double longestSide = 3584;  // pixels the zoom rule aims at, at most

// Tile level for a region shown `widthPoints` wide: two pixels per point, at most 3584 pixels
// along the longer side, floored and clamped to 1 … 19 (then to `maxZoom`). Only the width of
// the request enters the rule. Non-finite input gives 1.
int osmZoom(const MapRegion& region, double widthPoints, int maxZoom = 19);

struct StitchPlan {
    int z = 0;
    double left = 0;  // world pixels of the region's edges at level z
    double top = 0;
    int width = 0;  // bitmap size, pixels
    int height = 0;
    int firstColumn = 0, lastColumn = -1;  // inclusive, before leaving out what is off the grid
    int firstRow = 0, lastRow = -1;

    // The tiles to fetch, columns outer and rows inner, only those inside the grid.
    std::vector<TileKey> tiles() const;
    // Where tile (x, y) goes in the bitmap (its top-left corner).
    QPoint origin(int x, int y) const;
};

// The plan for `region` at level `z`, or none for refused input (see above).
std::optional<StitchPlan> plan(const MapRegion& region, int z);
// Whether the region can be placed on a Web Mercator map at all: finite numbers, |lat| within
// 85.0511°, a longitude within ±180°, both extents above 1 m.
bool acceptable(const MapRegion& region);

// Draws the tiles into a transparent bitmap of the plan's size (ARGB32, premultiplied). `images`
// pairs with `tiles()`; a null image leaves its square transparent. Any thread.
QImage stitch(const StitchPlan& plan, const std::vector<TileKey>& tiles,
              const std::vector<QImage>& images);

// `image` at half its size (at least 1 × 1), each pixel the mean of a 2 × 2 block (a last odd
// row or column is dropped), as ARGB32 premultiplied. Any thread.
QImage halve(const QImage& image);

}  // namespace zavora::TileMath
