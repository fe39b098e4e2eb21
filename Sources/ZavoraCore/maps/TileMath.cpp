// Web Mercator with 256-pixel tiles: at level z the world is 2^z × 256 pixels wide; a metre on
// the ground spans cos(lat) × 156543.03 / 2^z metres per pixel. The bitmap's size is decided and
// bounded in double arithmetic before any integer conversion, so no NaN or huge value is ever
// cast.
#include "maps/TileMath.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace zavora::TileMath {

namespace {
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
}  // namespace

bool acceptable(const MapRegion& r) {
    return std::isfinite(r.lat) && std::isfinite(r.lon) && std::isfinite(r.width) &&
           std::isfinite(r.height) && std::fabs(r.lat) <= maxLatitude &&
           std::fabs(r.lon) <= 180.0 && r.width > 1 && r.height > 1;
}

int osmZoom(const MapRegion& region, double widthPoints, int maxZoom) {
    const double w = widthPoints;
    const double mpp =
        std::max(region.width / w * 0.5, std::max(region.width, region.height) / longestSide);
    const double level =
        std::floor(std::log2(std::cos(radians(region.lat)) * groundResolution / mpp));
    const int top = std::clamp(maxZoom, 1, 19);
    if (!std::isfinite(level)) return level > 0 ? top : 1;
    return int(std::clamp(level, 1.0, double(top)));
}

std::optional<StitchPlan> plan(const MapRegion& region, int z) {
    if (!acceptable(region) || z < 0 || z > 22) return std::nullopt;
    const double cosLat = std::cos(radians(region.lat));
    const double n = std::ldexp(1.0, z);
    const double world = n * tileSize;
    const double m = cosLat * groundResolution / n;
    const double cx = world * (region.lon + 180.0) / 360.0;
    const double latR = radians(region.lat);
    const double cy = (1.0 - std::log(std::tan(latR) + 1.0 / cosLat) / std::numbers::pi) * 0.5 *
                      world;
    const double hw = region.width * 0.5 / m, hh = region.height * 0.5 / m;
    const double left = cx - hw, right = cx + hw, top = cy - hh, bottom = cy + hh;
    const double w = std::round(right - left), h = std::round(bottom - top);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1) return std::nullopt;
    if (w > maxBitmapSide || h > maxBitmapSide) return std::nullopt;
    const double columns = std::floor(right / tileSize) - std::floor(left / tileSize) + 1;
    const double rows = std::floor(bottom / tileSize) - std::floor(top / tileSize) + 1;
    if (columns * rows > maxTiles) return std::nullopt;
    StitchPlan p;
    p.z = z;
    p.left = left;
    p.top = top;
    p.width = int(w);
    p.height = int(h);
    // The edges lie within the world ± one bitmap, so these fit an int comfortably.
    p.firstColumn = int(std::floor(left / tileSize));
    p.lastColumn = int(std::floor(right / tileSize));
    p.firstRow = int(std::floor(top / tileSize));
    p.lastRow = int(std::floor(bottom / tileSize));
    return p;
}

std::vector<TileKey> StitchPlan::tiles() const {
    std::vector<TileKey> out;
    for (int x = firstColumn; x <= lastColumn; ++x)
        for (int y = firstRow; y <= lastRow; ++y) {
            const TileKey k{z, x, y};
            if (k.valid()) out.push_back(k);
        }
    return out;
}

QPoint StitchPlan::origin(int x, int y) const {
    return QPoint(int(std::floor(double(x) * tileSize - left)),
                  int(std::floor(double(y) * tileSize - top)));
}

QImage stitch(const StitchPlan& plan, const std::vector<TileKey>& tiles,
              const std::vector<QImage>& images) {
    QImage out(plan.width, plan.height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const std::size_t count = std::min(tiles.size(), images.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (images[i].isNull()) continue;
        p.drawImage(plan.origin(tiles[i].x, tiles[i].y), images[i]);
    }
    p.end();
    return out;
}

}  // namespace zavora::TileMath
