// Web Mercator with 256-pixel tiles: at level z the world is 2^z × 256 pixels wide; a metre on
// the ground spans cos(lat) × 156543.03 / 2^z metres per pixel. The bitmap's size is decided and
// bounded in double arithmetic before any integer conversion, so no NaN or huge value is ever
// cast.
#include "maps/TileMath.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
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

QImage stitch(const StitchPlan& plan, const std::vector<TileKey>& tiles,
              const std::vector<QImage>& images) {
    QImage out = largeImage(QSize(plan.width, plan.height), QImage::Format_ARGB32_Premultiplied);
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

QImage halve(const QImage& image) {
    if (image.isNull()) return {};
    const QImage in = image.format() == QImage::Format_ARGB32_Premultiplied
                          ? image
                          : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = std::max(1, in.width() / 2), h = std::max(1, in.height() / 2);
    QImage out = largeImage(QSize(w, h), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    const int lastX = in.width() - 1, lastY = in.height() - 1;
    for (int y = 0; y < h; ++y) {
        const auto* a = reinterpret_cast<const quint32*>(in.constScanLine(std::min(2 * y, lastY)));
        const auto* b =
            reinterpret_cast<const quint32*>(in.constScanLine(std::min(2 * y + 1, lastY)));
        auto* o = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int x0 = std::min(2 * x, lastX), x1 = std::min(2 * x + 1, lastX);
            const quint32 p[4] = {a[x0], a[x1], b[x0], b[x1]};
            quint32 sum[4] = {2, 2, 2, 2};  // rounds to nearest
            for (const quint32 v : p)
                for (int c = 0; c < 4; ++c) sum[c] += (v >> (8 * c)) & 0xff;
            o[x] = (sum[0] >> 2) | ((sum[1] >> 2) << 8) | ((sum[2] >> 2) << 16) |
                   ((sum[3] >> 2) << 24);
        }
    }
    return out;
}

}  // namespace zavora::TileMath
