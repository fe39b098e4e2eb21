// Web Mercator with 256-pixel tiles: at level z the world is 2^z × 256 pixels wide; a metre on
// the ground spans cos(lat) × 156543.03 / 2^z metres per pixel. The bitmap's size is decided and
// bounded in double arithmetic before any integer conversion, so no NaN or huge value is ever
// cast.
#include "maps/TileMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "support/LargeImage.h"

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

namespace {

// Clears `rect` of `out` (clipped) to transparent.
void clear(QImage& out, QRect rect) {
    rect &= out.rect();
    if (rect.isEmpty()) return;
    const std::size_t bytes = std::size_t(rect.width()) * 4;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::memset(out.scanLine(y) + std::size_t(rect.left()) * 4, 0, bytes);
}

// Copies `tile` (ARGB32 premultiplied) into `out` with its top-left corner at `at`, clipped.
void copy(QImage& out, const QImage& tile, QPoint at) {
    const QRect rect = QRect(at, tile.size()) & out.rect();
    if (rect.isEmpty()) return;
    const std::size_t bytes = std::size_t(rect.width()) * 4;
    const std::size_t skip = std::size_t(rect.left() - at.x()) * 4;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::memcpy(out.scanLine(y) + std::size_t(rect.left()) * 4,
                    tile.constScanLine(y - at.y()) + skip, bytes);
}

}  // namespace

QImage stitch(const StitchPlan& plan, const std::vector<TileKey>& tiles,
              const std::vector<QImage>& images) {
    QImage out = largeImage(QSize(plan.width, plan.height), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    // Every pixel is written once: squares a whole tile covers get its rows copied, the rest
    // (tiles missing, off the grid, or smaller than a square) are cleared first. Tiles are
    // copied in order, so where they overlap the later one shows.
    const int columns = std::max(0, plan.lastColumn - plan.firstColumn + 1);
    const int rows = std::max(0, plan.lastRow - plan.firstRow + 1);
    std::vector<char> covered(std::size_t(columns) * std::size_t(rows), 0);
    const std::size_t count = std::min(tiles.size(), images.size());
    for (std::size_t i = 0; i < count; ++i) {
        const int c = tiles[i].x - plan.firstColumn, r = tiles[i].y - plan.firstRow;
        if (images[i].isNull() || c < 0 || c >= columns || r < 0 || r >= rows) continue;
        if (images[i].width() >= tileSize && images[i].height() >= tileSize)
            covered[std::size_t(c) * std::size_t(rows) + std::size_t(r)] = 1;
    }
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            if (!covered[std::size_t(c) * std::size_t(rows) + std::size_t(r)])
                clear(out, QRect(plan.origin(plan.firstColumn + c, plan.firstRow + r),
                                 QSize(tileSize, tileSize)));
    for (std::size_t i = 0; i < count; ++i) {
        if (images[i].isNull()) continue;
        const QImage tile = images[i].format() == QImage::Format_ARGB32_Premultiplied
                                ? images[i]
                                : images[i].convertToFormat(QImage::Format_ARGB32_Premultiplied);
        copy(out, tile, plan.origin(tiles[i].x, tiles[i].y));
    }
    return out;
}

QImage halve(const QImage& image) {
    if (image.isNull()) return {};
    const QImage in = image.format() == QImage::Format_ARGB32_Premultiplied
                          ? image
                          : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = std::max(1, in.width() / 2), h = std::max(1, in.height() / 2);
    QImage out = largeImage(QSize(w, h), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    const int lastX = in.width() - 1, lastY = in.height() - 1;
    // Two channels at a time: the sums of four 8-bit values (and the 2 that rounds) fit the
    // 16 bits each channel gets in 0x00ff00ff lanes, so no channel spills into the next.
    constexpr quint32 lanes = 0x00ff00ff, rounding = 0x00020002;
    const bool single = lastX == 0;  // one column: both halves of a block are that column
    for (int y = 0; y < h; ++y) {
        const auto* a = reinterpret_cast<const quint32*>(in.constScanLine(std::min(2 * y, lastY)));
        const auto* b =
            reinterpret_cast<const quint32*>(in.constScanLine(std::min(2 * y + 1, lastY)));
        auto* o = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int x0 = 2 * x, x1 = single ? 0 : 2 * x + 1;
            const quint32 p0 = a[x0], p1 = a[x1], p2 = b[x0], p3 = b[x1];
            const quint32 even =
                (p0 & lanes) + (p1 & lanes) + (p2 & lanes) + (p3 & lanes) + rounding;
            const quint32 odd = ((p0 >> 8) & lanes) + ((p1 >> 8) & lanes) + ((p2 >> 8) & lanes) +
                                ((p3 >> 8) & lanes) + rounding;
            o[x] = ((even >> 2) & lanes) | (((odd >> 2) & lanes) << 8);
        }
    }
    return out;
}

}  // namespace zavora::TileMath
