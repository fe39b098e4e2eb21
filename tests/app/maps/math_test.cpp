// Tile levels, stitching plans and their refusals, as tables.
#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>
#include <cmath>
#include <limits>

#include "maps/MapImagery.h"
#include "maps/TileMath.h"

using namespace zavora;

// The rows fit a level rounded down from log2(156543 / mpp), 156543 being the metres per pixel at
// level 0 on the equator. In the first row 800 doubles to 1600 pixels, 1000 m / 1600 gives 0.625,
// and the logarithm is 17.9, hence 17. A NaN width must still come out as a usable level, 1.
TEST(TileMath, ZoomLevelForARegionAndAWidth) {
    struct Case {
        MapRegion region;
        double width;
        int maxZoom;
        int z;
    } cases[] = {
        {{0, 0, 1000, 500}, 800, 19, 17},       // the worked example: mpp 0.625
        {{0, 0, 1000, 500}, 800, 15, 15},       // a source's maximum
        {{0, 0, 1e7, 1e7}, 2048, 19, 5},        // the 3584-pixel cap: mpp 2790
        {{0, 0, 1e9, 1e9}, 2048, 19, 1},        // below 1 becomes 1
        {{0, 0, 5, 5}, 4000, 19, 19},           // above 19 becomes 19
        {{0, 10, 2000, 2000}, 2048, 19, 18},
        {{60, 10, 2000, 2000}, 2048, 19, 17},   // cos(60°) halves the ground resolution
        {{0, 0, 1000, 500}, std::nan(""), 19, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TileMath::osmZoom(c.region, c.width, c.maxZoom), c.z) << c.region.width;
}

TEST(TileMath, PlansRefuseBadOriginsAndHugeBitmapsBeforeAllocating) {
    // NaN compares false with everything, so a check that merely rejects latitudes beyond a limit
    // would let it through; it needs its own row.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        MapRegion region;
        int z;
        // Whether a plan comes back at all; the reason for a refusal is not compared. The Web
        // Mercator limit, near 85.051°, lies between the rows at 85.05 and 85.06. 3000 m at level
        // 18 (0.597 m per pixel) would take about 5000 pixels, some 20 tiles a side.
        bool ok;
    } cases[] = {
        {"ordinary", {-23.5, -46.6, 1700, 1700}, 17, true},
        {"nan latitude", {nan, 0, 1000, 1000}, 17, false},
        {"infinite longitude", {0, inf, 1000, 1000}, 17, false},
        {"polar", {85.06, 0, 1000, 1000}, 17, false},
        {"south pole", {-89.9, 0, 1000, 1000}, 10, false},
        {"edge of mercator", {85.05, 0, 100, 100}, 18, true},
        {"one metre", {0, 0, 1, 500}, 17, false},
        {"bitmap too wide", {0, 0, 5000, 100}, 19, false},
        {"too many tiles", {0, 0, 3000, 3000}, 18, false},
    };
    for (const auto& c : cases) EXPECT_EQ(TileMath::plan(c.region, c.z).has_value(), c.ok) << c.name;
}

TEST(TileMath, TheStitchedBitmapCoversTheRegionAndLeavesOffGridColumnsOut) {
    // 1708.6 m at level 17 near São Paulo: about 1800 px, 9 × 9 tiles at most.
    const MapRegion r{-23.5, -46.6, 1708.59375, 1708.59375};
    const int z = TileMath::osmZoom(r, 2048);
    const auto plan = TileMath::plan(r, z);
    ASSERT_TRUE(plan);
    EXPECT_LE(std::max(plan->width, plan->height), 3584);
    const auto tiles = plan->tiles();
    // 3584 pixels are 14 tiles of 256; a bitmap that starts inside a tile touches one more, so 15
    // × 15 = 225 is the most.
    EXPECT_LE(tiles.size(), 225u);
    // Images are paired with tiles by index, so one is pushed per tile, in the same order. Each is
    // opaque: an alpha of 0 in the result can then come only from a place that no tile covered.
    std::vector<QImage> images;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        QImage t(256, 256, QImage::Format_ARGB32_Premultiplied);
        t.fill(i % 2 ? Qt::red : Qt::blue);
        images.push_back(t);
    }
    const QImage out = TileMath::stitch(*plan, tiles, images);
    EXPECT_EQ(out.size(), QSize(plan->width, plan->height));
    EXPECT_EQ(qAlpha(out.pixel(out.width() / 2, out.height() / 2)), 255) << "no hole";

    // Across the antimeridian at level 3: the columns past the grid stay transparent.
    const auto edge = TileMath::plan({0, 179.9, 3e6, 3e6}, 3);
    ASSERT_TRUE(edge);
    for (const TileKey& k : edge->tiles()) EXPECT_LT(k.x, 8);
    const auto edgeTiles = edge->tiles();
    std::vector<QImage> filled(edgeTiles.size(), images[0]);
    const QImage e = TileMath::stitch(*edge, edgeTiles, filled);
    // The right edge lies past 180° and has no tile, so it keeps the transparent canvas; the left
    // edge lies west of it and is opaque. Checking both tells a missing column from an empty
    // bitmap.
    EXPECT_EQ(qAlpha(e.pixel(e.width() - 1, e.height() / 2)), 0);
    EXPECT_EQ(qAlpha(e.pixel(0, e.height() / 2)), 255);
}

TEST(TileMath, HalvingAveragesEachTwoByTwoBlock) {
    struct Case {
        QSize in;
        // Each side is halved rounding down but never below 1: 5 × 3 becomes 2 × 1, leaving out
        // the last column and row, and 1 × 6 becomes 1 × 3.
        QSize out;
    };
    for (const Case& c : std::vector<Case>{{{4, 4}, {2, 2}}, {{5, 3}, {2, 1}}, {{1, 1}, {1, 1}},
                                           {{1, 6}, {1, 3}}}) {
        QImage in(c.in, QImage::Format_ARGB32_Premultiplied);
        // Columns alternate opaque white and transparent: every block is half covered.
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x)
                in.setPixel(x, y, x % 2 ? qRgba(0, 0, 0, 0) : qRgba(255, 255, 255, 255));
        const QImage out = TileMath::halve(in);
        ASSERT_EQ(out.size(), c.out) << c.in.width() << "x" << c.in.height();
        EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
        const QRgb raw = reinterpret_cast<const QRgb*>(out.constScanLine(0))[0];
        const int expected = c.in.width() == 1 ? 255 : 128;  // a single column is all white
        EXPECT_EQ(qAlpha(raw), expected) << c.in.width() << "x" << c.in.height();
        EXPECT_EQ(qRed(raw), expected) << "still premultiplied: white at half cover";
    }
    // Another format is taken as it looks.
    QImage rgb(8, 8, QImage::Format_RGB32);
    rgb.fill(QColor(10, 200, 30));
    const QImage half = TileMath::halve(rgb);
    EXPECT_EQ(half.pixel(3, 3), qRgb(10, 200, 30));
    EXPECT_TRUE(TileMath::halve(QImage()).isNull());
}

namespace {

// The bitmap as a painter draws it: a transparent canvas, each tile drawn in order at its
// origin. The stitching must give exactly these pixels.
QImage paintedStitch(const TileMath::StitchPlan& plan, const std::vector<TileKey>& tiles,
                     const std::vector<QImage>& images) {
    QImage out(plan.width, plan.height, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Source replaces the canvas pixels, alpha included. The default SourceOver would blend a
    // translucent tile with what an earlier, larger tile left beneath it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (std::size_t i = 0; i < std::min(tiles.size(), images.size()); ++i)
        if (!images[i].isNull()) p.drawImage(plan.origin(tiles[i].x, tiles[i].y), images[i]);
    return out;
}

// Each 2 × 2 block averaged channel by channel, rounding to nearest.
QImage averagedHalf(const QImage& image) {
    const QImage in = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(std::max(1, in.width() / 2), std::max(1, in.height() / 2),
               QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // The clamp matters when a side is 1 pixel long: for width 1, x0 and x1 are both 0 and
            // the column counts twice, so the divisor stays 4.
            const int x0 = std::min(2 * x, in.width() - 1),
                      x1 = std::min(2 * x + 1, in.width() - 1);
            const int y0 = std::min(2 * y, in.height() - 1),
                      y1 = std::min(2 * y + 1, in.height() - 1);
            const QRgb p[4] = {in.pixel(x0, y0), in.pixel(x1, y0), in.pixel(x0, y1),
                               in.pixel(x1, y1)};
            // Starting each sum at 2 makes the shift by 2 round to nearest: 255 + 0 + 255 + 0
            // gives (510 + 2) >> 2 = 128, where plain truncation would give 127.
            int sum[4] = {2, 2, 2, 2};
            for (const QRgb v : p)
                for (int c = 0; c < 4; ++c) sum[c] += (v >> (8 * c)) & 0xff;
            // Channels are packed in the order they were summed, blue in the low byte and alpha in
            // the high one. Alpha is made unsigned first, since 128 or more shifted by 24 does not
            // fit an int.
            reinterpret_cast<QRgb*>(out.scanLine(y))[x] =
                QRgb((sum[0] >> 2) | (sum[1] >> 2) << 8 | (sum[2] >> 2) << 16 |
                     unsigned(sum[3] >> 2) << 24);
        }
    return out;
}

// Noise in every channel, alpha included (premultiplied: no channel above alpha), with fully
// opaque and fully transparent pixels among them.
QImage noise(QSize size, quint32 seed) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator r{seed};
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // About a quarter of the picks give alpha 0, a quarter 255, the rest a random value.
            // Colours are then drawn from 0 to a, which keeps the pixel valid as premultiplied.
            const int pick = r.bounded(4);
            const int a = pick == 0 ? 0 : pick == 1 ? 255 : r.bounded(256);
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] =
                qRgba(r.bounded(a + 1), r.bounded(a + 1), r.bounded(a + 1), a);
        }
    return image;
}

}  // namespace

TEST(TileMath, StitchingGivesThePixelsOfTheTilesPaintedInOrder) {
    struct Case {
        const char* name;
        MapRegion region;
        int z;
    } cases[] = {
        {"inside the grid, tiles cut at every edge", {-23.5, -46.6, 1708.6, 1300.2}, 17},
        {"across the antimeridian", {0, 179.9, 3e6, 3e6}, 5},
        {"rows above the grid", {85.05, 10, 4000, 4000}, 12},
    };
    for (const auto& c : cases) {
        const auto plan = TileMath::plan(c.region, c.z);
        ASSERT_TRUE(plan) << c.name;
        const auto tiles = plan->tiles();
        ASSERT_GE(tiles.size(), 4u) << c.name;
        std::vector<QImage> images;
        for (std::size_t i = 0; i < tiles.size(); ++i)
            images.push_back(noise(QSize(256, 256), quint32(i + 1)));
        // Missing tiles, tiles in other formats, a small one and one spilling over its
        // neighbours (drawn before some of them).
        images[1] = QImage();
        images[2] = images[2].convertToFormat(QImage::Format_ARGB32);
        images[3] = images[3].convertToFormat(QImage::Format_RGB32);
        if (images.size() > 4) images[4] = noise(QSize(100, 80), 99);
        // 300 × 290 spills 44 pixels to the right and 34 downwards. Index 0 is drawn first, so
        // later tiles must cover the spill, while it must survive where a neighbour is null.
        if (images.size() > 5) images[0] = noise(QSize(300, 290), 98);
        images.back() = QImage();
        const QImage out = TileMath::stitch(*plan, tiles, images);
        ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied) << c.name;
        EXPECT_TRUE(out == paintedStitch(*plan, tiles, images)) << c.name;
    }
}

TEST(TileMath, HalvingGivesTheChannelByChannelMeanOfEveryBlock) {
    for (const QSize size : {QSize(4, 4), QSize(5, 3), QSize(1, 1), QSize(1, 6), QSize(7, 1),
                             QSize(513, 257)}) {
        const QImage in = noise(size, quint32(size.width() * 1000 + size.height()));
        EXPECT_TRUE(TileMath::halve(in) == averagedHalf(in))
            << size.width() << "x" << size.height();
    }
    const QImage rgb = noise(QSize(64, 33), 7).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(TileMath::halve(rgb) == averagedHalf(rgb));
}

TEST(MapPicture, HalvesGoDownToAbout700PixelsAndLevelPicksTheSmallestSharpEnough) {
    QImage image(3000, 1500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::green);
    const MapPicture p = MapPicture::of(image, {-23.5, -46.6, 3000, 1500});
    // Halving goes on while the width is above 700: 750 is still halved, 375 is not. Heights round
    // down on the way: 750, 375, 187.
    ASSERT_EQ(p.halves.size(), 3u);  // 1500, 750, 375
    EXPECT_EQ(p.halves[0].size(), QSize(1500, 750));
    EXPECT_EQ(p.halves[2].size(), QSize(375, 187));
    struct Case {
        // Screen pixels wanted per pixel of the full image. 0.3 needs 900 of the 3000 columns, and
        // 1500 is the smallest level with that many; 2 would need 6000 and gets the full image,
        // 0.01 needs 30 and stops at the smallest level.
        double perPixel;
        int width;
    };
    for (const Case& c : std::vector<Case>{{2, 3000}, {1, 3000}, {0.6, 3000}, {0.5, 1500},
                                           {0.3, 1500}, {0.25, 750}, {0.01, 375}})
        EXPECT_EQ(p.level(c.perPixel).width(), c.width) << c.perPixel;
}
