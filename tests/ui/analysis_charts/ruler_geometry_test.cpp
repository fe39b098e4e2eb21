// Tables for the corner ruler's blocks on both axes, at full range and zoomed.
#include <gtest/gtest.h>

#include "ZavoraUI/analysis/charts/RulerGeometry.h"

using namespace zavora;
using namespace zavora::RulerGeometry;

namespace {

// Checks how sectors given in metres become pixel blocks on a ruler of a given width. blocks()
// takes the visible stretch in axis units and a function from metres to those units, so the same
// code serves the distance axis, where metres pass unchanged, and the time axis. check() compares
// the geometry, labels and separators row by row, while the active flag and the help text are
// checked apart.
AnalysisSegment seg(int index, const QString& name, double from, double to, double length = 1000) {
    return {index, name, from, to, length};
}

const auto metres = [](double m) { return m; };

struct Expect {
    // `piece` is 0 except for the second part of a sector that crosses the lap's start, which is
    // 1.
    int sector, piece;
    double x0, x1;
    QString label;
    bool separator;
};

void check(const std::vector<Block>& got, const std::vector<Expect>& want) {
    // Stops on a different count, since the loop indexes both lists by the size of `want`.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].sector, want[i].sector) << i;
        EXPECT_EQ(got[i].piece, want[i].piece) << i;
        EXPECT_NEAR(got[i].x0, want[i].x0, 1e-9) << i;
        EXPECT_NEAR(got[i].x1, want[i].x1, 1e-9) << i;
        EXPECT_EQ(got[i].label, want[i].label) << i;
        EXPECT_EQ(got[i].separator, want[i].separator) << i;
    }
}

}  // namespace

TEST(RulerGeometry, DistanceAxisWholeLapAndZoomed) {
    const QList<AnalysisSegment> s{seg(0, "Reta", 0, 400), seg(1, "Curva 1", 400, 430),
                                   seg(2, "S", 430, 1000)};
    // At 0.5 px per metre, "Curva 1" gets 15 px, from 200 to 215, and shows its number, index + 1,
    // instead of its name. Zoomed to 2 px per metre below, it gets 60 px and the name returns. The
    // block that ends at the ruler's right edge has no separator.
    check(blocks(s, 0, 1000, 500, metres, std::nullopt),
          {{0, 0, 0, 200, "Reta", true}, {1, 0, 200, 215, "2", true},
           {2, 0, 215, 500, "S", false}});
    // Zoomed to 300 … 500 m: the straight is cut at the left end, the last sector at the right.
    check(blocks(s, 300, 500, 400, metres, std::nullopt),
          {{0, 0, 0, 200, "Reta", true}, {1, 0, 200, 260, "Curva 1", true},
           {2, 0, 260, 400, "S", false}});
    // Zoomed inside one sector: only that one.
    check(blocks(s, 500, 600, 400, metres, std::nullopt), {{2, 0, 0, 400, "S", false}});
}

TEST(RulerGeometry, PiecesOfOnePixelOrLessAreNotDrawn) {
    const QList<AnalysisSegment> s{seg(0, "A", 0, 2), seg(1, "B", 2, 4.01), seg(2, "C", 4.01, 1000)};
    // A is exactly 1 px wide and is dropped; B, 2.01 m or 1.005 px, is just wide enough to stay.
    const auto got = blocks(s, 0, 1000, 500, metres, std::nullopt);  // 2 m = 1 px
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].sector, 1);
    EXPECT_EQ(got[1].sector, 2);
}

TEST(RulerGeometry, AWrappingSectorIsTwoBlocksThatLightTogether) {
    const QList<AnalysisSegment> s{seg(0, "Reta", 900, 100), seg(1, "Miolo", 100, 900)};
    // A sector whose start is greater than its end runs over the lap's start. Position 950 lies in
    // its first piece, yet both light up because they share the sector.
    const auto got = blocks(s, 0, 1000, 1000, metres, 950.0);
    check(got, {{0, 0, 900, 1000, "Reta", false}, {0, 1, 0, 100, "Reta", true},
                {1, 0, 100, 900, "Miolo", true}});
    EXPECT_TRUE(got[0].active);
    EXPECT_TRUE(got[1].active);
    EXPECT_FALSE(got[2].active);
    EXPECT_EQ(got[0].help, QStringLiteral("Reta · clique para renomear"));
}

TEST(RulerGeometry, TimeAxisFollowsTheReferenceLapsTimes) {
    // The reference lap covers its first 500 m in 10 s and the rest in 40 s.
    const auto toTime = [](double m) { return m <= 500 ? m / 50 : 10 + (m - 500) / 12.5; };
    const QList<AnalysisSegment> s{seg(0, "Rápido", 0, 500), seg(1, "Lento", 500, 1000)};
    // At 10 px per second, the boundary at 500 m falls at 10 s, so at 100 px; by distance it would
    // be at 250. The active position, 700, is still in metres.
    check(blocks(s, 0, 50, 500, toTime, 700.0),
          {{0, 0, 0, 100, "Rápido", true}, {1, 0, 100, 500, "Lento", false}});
    EXPECT_TRUE(blocks(s, 0, 50, 500, toTime, 700.0)[1].active);
    EXPECT_TRUE(blocks(s, 0, 0, 500, toTime, 700.0).empty());  // an empty stretch draws nothing
}

TEST(RulerGeometry, TheBlockUnderThePointerAndHover) {
    const QList<AnalysisSegment> s{seg(0, "A", 0, 500), seg(1, "B", 500, 1000)};
    const auto got = blocks(s, 0, 1000, 500, metres, std::nullopt);
    ASSERT_NE(at(got, 260), nullptr);
    EXPECT_EQ(at(got, 260)->sector, 1);
    EXPECT_EQ(at(got, 600), nullptr);
    // Pixel 250 of 500 is halfway between 100 and 300, so 200; a pointer left of the ruler is held
    // at the lower end. A width of zero gives no scale, so there is no position.
    EXPECT_EQ(hover(250, 500, 100, 300, false), std::optional<double>(200));
    EXPECT_EQ(hover(-20, 500, 100, 300, false), std::optional<double>(100));
    EXPECT_EQ(hover(250, 500, 100, 300, true), std::nullopt);
    EXPECT_EQ(hover(250, 0, 100, 300, false), std::nullopt);
}
