// Tables for the charts card's arithmetic: visible stretch, value ranges and ticks, sample lookup,
// nearest curve, curve thinning, chart heights, read-out, hover and zoom rules, title fitting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/LapTrace.h"
#include "ZavoraUI/analysis/charts/ChartMath.h"
#include "ZavoraUI/kit/Fmt.h"

using namespace zavora;
using namespace zavora::ChartMath;

namespace {

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

Series series(int lap, std::vector<double> x, Values v) { return {{0, lap}, std::move(x), std::move(v)}; }

Frame frame(double w, double h, double xLo, double xHi, double yLo, double yHi) {
    Frame f;
    f.width = w;
    f.height = h;
    f.xLo = xLo;
    f.xHi = xHi;
    f.yLo = yLo;
    f.yHi = yHi;
    return f;
}

}  // namespace

TEST(ChartMath, FrameMapsAxisAndValuesIntoThePlotRightOfTheMargin) {
    const Frame f = frame(574, 200, 100, 200, -1, 1);
    EXPECT_DOUBLE_EQ(f.X(100), 74);
    EXPECT_DOUBLE_EQ(f.X(200), 574);
    EXPECT_DOUBLE_EQ(f.X(150), 324);
    EXPECT_DOUBLE_EQ(f.Y(1), 0);
    EXPECT_DOUBLE_EQ(f.Y(-1), 200);
    EXPECT_DOUBLE_EQ(f.A(324), 150);
    EXPECT_DOUBLE_EQ(f.clampAxis(500), 200);
    EXPECT_DOUBLE_EQ(f.clampAxis(kNaN), 100);
    // A degenerate frame never divides by zero.
    const Frame flat = frame(74, 0, 5, 5, 3, 3);
    EXPECT_TRUE(std::isfinite(flat.X(7)));
    EXPECT_TRUE(std::isfinite(flat.Y(7)));
    EXPECT_TRUE(std::isfinite(flat.A(100)));
}

TEST(ChartMath, VisibleStretchIsTheZoomOrTheWholeLap) {
    struct Case {
        std::optional<AxisRange> range;
        AxisRange full, expected;
    } cases[] = {
        {std::nullopt, {0, 812}, {0, 812}},
        {AxisRange{100, 300}, {0, 812}, {100, 300}},
        {AxisRange{5, 5}, {0, 812}, {0, 812}},       // empty: the whole lap
        {AxisRange{7, 3}, {0, 812}, {0, 812}},       // reversed
        {AxisRange{kNaN, 3}, {0, 812}, {0, 812}},     // not finite
        {std::nullopt, {0, kNaN}, {0, 1}},
    };
    for (const Case& c : cases) {
        const AxisRange r = visible(c.range, c.full);
        EXPECT_EQ(r, c.expected) << (c.range ? c.range->lower : -1);
    }
}

TEST(ChartMath, ValueRangeCoversTheVisibleSamplesWithMargins) {
    const std::vector<double> x{0, 1, 2, 3, 4, 5};
    const Values between{2, 5, 3, 4, 2.5, 100};  // 100 lies outside 0 … 4
    struct Case {
        std::vector<Series> s;
        double xLo, xHi;
        bool comparison;
        double lo, hi;
    } cases[] = {
        {{series(1, x, between)}, 0, 4, false, 1.76, 5.24},
        {{series(1, x, between)}, 0, 4, true, -0.4, 5.4},
        {{series(1, x, Values(6, 3.0))}, 0, 5, false, 1.84, 4.16},
        {{series(1, x, Values(6, 0.0))}, 0, 5, true, -1.16, 1.16},
        {{}, 0, 5, false, -0.08, 1.08},                                   // nothing shown
        {{series(1, x, Values{kNaN, std::nullopt, INFINITY, kNaN, kNaN, kNaN})}, 0, 5, false, -0.08,
         1.08},                                                           // nothing finite
        {{series(1, x, between), series(2, {0, 1}, {-6, 1, 99})}, 1, 2, false, 0.68, 5.32},
        // Rounding noise around zero and around a large value is flat; a real small swing is not.
        {{series(1, x, Values{1e-7, -2e-7, 3e-7, 0, 0, 0})}, 0, 5, true, -1.16 - 2.4e-7,
         1.16 + 3.4e-7},
        {{series(1, x, Values{54, 54.00001, 54, 54, 54, 54})}, 0, 5, false,
         53 - 0.08 * 2.00001, 55.00001 + 0.08 * 2.00001},
        {{series(1, x, Values{0, 2e-6, 0, 0, 0, 0})}, 0, 5, false, -1.6e-7, 2.16e-6},
    };
    for (const Case& c : cases) {
        const auto [lo, hi] = yRange(c.s, c.xLo, c.xHi, c.comparison);
        EXPECT_NEAR(lo, c.lo, 1e-9);
        EXPECT_NEAR(hi, c.hi, 1e-9);
    }
}

TEST(ChartMath, TicksAndTheirStep) {
    EXPECT_EQ(yTicks("gpsSpeed", 0, 100), (std::vector<double>{0, 50, 100}));
    EXPECT_TRUE(yTicks("phase", -1.2, 1.2).empty());
    EXPECT_EQ(xTicks(0, 1000), (std::vector<double>{0, 200, 400, 600, 800, 1000}));
    EXPECT_EQ(stepOf({0, 50, 100}), 50);
    EXPECT_EQ(stepOf({5}), 1);
    EXPECT_EQ(stepOf({}), 1);
}

TEST(ChartMath, ValueAtIsTheSampleAtOrJustAfterWithoutInterpolation) {
    const std::vector<double> x{0, 10, 20, 30};
    const Values v{1, std::nullopt, 3, kNaN};
    struct Case {
        double at;
        std::optional<double> expected;
    } cases[] = {{0, 1}, {0.1, std::nullopt}, {15, 3}, {20, 3}, {25, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(valueAt(x, v, c.at), c.expected) << c.at;
    EXPECT_EQ(valueAt({}, {}, 1), std::nullopt);
}

// Outside a series there is no value (the legend shows "—"), not the first or last sample: a lap
// whose line starts at 700 m read its first delta, −46,802 s, with the cursor at 79 m.
TEST(ChartMath, ValueAtOutsideTheSeriesIsNone) {
    const std::vector<double> x{700, 710, 720, 1700};
    const Values v{-46.802, -46.7, -46.6, 1.5};
    struct Case {
        double at;
        std::optional<double> expected;
    } cases[] = {
        {79, std::nullopt},       // before the first position
        {699.99, std::nullopt},   //
        {700, -46.802},           // the ends themselves read
        {1700, 1.5},              //
        {1700.01, std::nullopt},  // after the last position
        {kNaN, std::nullopt},     //
        {-kInf, std::nullopt},    //
        {kInf, std::nullopt},     //
    };
    for (const Case& c : cases) EXPECT_EQ(valueAt(x, v, c.at), c.expected) << c.at;
    // Fewer values than positions: the series ends at its last value's position.
    EXPECT_EQ(valueAt({0, 1, 2, 3}, {7, 8}, 1), std::optional<double>(8));
    EXPECT_EQ(valueAt({0, 1, 2, 3}, {7, 8}, 3), std::nullopt);
}

TEST(ChartMath, NearestCurveIsVerticallyClosestEarlierOnTies) {
    const Frame f = frame(174, 100, 0, 10, 0, 10);  // value v at y = 100 − 10 v
    const std::vector<double> x{0, 5, 10};
    const std::vector<Series> s{series(1, x, {2, 2, 2}), series(2, x, {6, 6, 6}),
                                series(3, x, {std::nullopt, std::nullopt, std::nullopt}),
                                series(4, x, {4, 4, 4})};
    EXPECT_EQ(nearest(s, 5, 79, f), std::optional<LapKey>({0, 1}));
    EXPECT_EQ(nearest(s, 5, 58, f), std::optional<LapKey>({0, 4}));
    EXPECT_EQ(nearest(s, 5, 50, f), std::optional<LapKey>({0, 2}));  // 2 and 4 tie at 10 px
    EXPECT_EQ(nearest(s, 5, 70, f), std::optional<LapKey>({0, 1}));  // 1 and 4 tie at 10 px
    EXPECT_EQ(nearest({s[2]}, 5, 70, f), std::nullopt);
    // A lap that starts further along is no candidate before its start, however near its first
    // value lies to the pointer.
    const std::vector<Series> late{series(1, x, {2, 2, 2}), series(2, {7, 8, 10}, {4, 4, 4})};
    EXPECT_EQ(nearest(late, 5, 60, f), std::optional<LapKey>({0, 1}));
    EXPECT_EQ(nearest(late, 8, 60, f), std::optional<LapKey>({0, 2}));
}

TEST(ChartMath, ThinningVisitsTheVisibleStretchPlusOneAtMostTwoPointsPerPixel) {
    std::vector<double> x(10001);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = double(i);
    struct Case {
        std::vector<double> x;
        double xLo, xHi, width;
        qsizetype start, end, step;
    } cases[] = {
        {x, 0, 10000, 500, 0, 10000, 10},       // 1001 points of ten thousand
        {x, 2000.5, 3000.5, 500, 2000, 3001, 1},
        {x, 100, 200, 20, 99, 201, 2},
        {x, -50, 20000, 1e6, 0, 10000, 1},
        {{5, 6, 7}, 0, 1, 100, 0, 2, 1},   // all after the stretch: none is "last", all drawn
        {{5, 6, 7}, 10, 20, 100, 0, 2, 1},  // all before: none is "first", all drawn
    };
    for (const Case& c : cases) {
        const Stretch s = thin(c.x, c.xLo, c.xHi, c.width);
        EXPECT_EQ(s.start, c.start) << c.xLo;
        EXPECT_EQ(s.end, c.end) << c.xLo;
        EXPECT_EQ(s.step, c.step) << c.xLo;
        const qsizetype drawn = s.empty() ? 0 : (s.end - s.start) / s.step + 1;
        // Whole steps: at most twice the budget of two points per pixel.
        EXPECT_LE(drawn, qsizetype(4 * c.width) + 2);
    }
    EXPECT_TRUE(thin({}, 0, 1, 100).empty());
}

TEST(ChartMath, ChartHeightsShareTheListAndNeverGoBelowTheMinimum) {
    EXPECT_NEAR(paneHeight(3, 300), 99.3333333, 1e-6);
    EXPECT_FALSE(listScrolls(3, paneHeight(3, 300), 300));
    EXPECT_EQ(paneHeight(5, 300), 96);
    EXPECT_TRUE(listScrolls(5, 96, 300));
    EXPECT_EQ(paneHeight(1, 600), 600);
    EXPECT_EQ(paneHeight(0, 600), 96);
}

TEST(ChartMath, LegendMovesLeftWhenTheCursorReachesTheMiddle) {
    EXPECT_FALSE(legendLeft(std::nullopt, 0, 100));
    EXPECT_FALSE(legendLeft(49.9, 0, 100));
    EXPECT_TRUE(legendLeft(50, 0, 100));
    EXPECT_TRUE(legendLeft(80, 0, 100));
}

// The legend's corner: the cursor's line first, then the fewest trace points, then the side away
// from the cursor, then the top. Costs in the order top right, top left, bottom right, bottom left.
TEST(ChartMath, TheLegendTakesTheCornerThatHidesTheLeast) {
    using C = Corner;
    struct Case {
        CornerCost costs[4];
        bool left;
        Corner want;
    } cases[] = {
        {{{false, 0}, {false, 0}, {false, 0}, {false, 0}}, false, C::TopRight},  // empty plot
        {{{false, 0}, {false, 0}, {false, 0}, {false, 0}}, true, C::TopLeft},    // cursor right
        {{{false, 40}, {false, 0}, {false, 3}, {false, 0}}, false, C::TopLeft},  // traces up right
        {{{false, 40}, {false, 30}, {false, 3}, {false, 9}}, false, C::BottomRight},
        {{{false, 40}, {false, 30}, {false, 9}, {false, 3}}, true, C::BottomLeft},
        {{{false, 5}, {false, 5}, {false, 5}, {false, 5}}, true, C::TopLeft},  // all alike
        // The cursor's line under the emptiest corner: the next one.
        {{{true, 0}, {false, 8}, {false, 2}, {false, 9}}, false, C::BottomRight},
        {{{true, 0}, {true, 8}, {true, 2}, {true, 9}}, false, C::TopRight},  // nowhere free
    };
    for (const Case& c : cases) EXPECT_EQ(int(legendCorner(c.costs, c.left)), int(c.want));
}

// The four places of a 100 × 40 box on a 600 × 200 chart, and the trace points each one hides.
TEST(ChartMath, TheLegendsCornersAndTheTracePointsUnderThem) {
    const QRectF box(0, 0, 100, 40);
    EXPECT_EQ(placed(box, Corner::TopRight, 600, 200), QRectF(494, 6, 100, 40));
    EXPECT_EQ(placed(box, Corner::TopLeft, 600, 200), QRectF(margin + 6, 6, 100, 40));
    EXPECT_EQ(placed(box, Corner::BottomRight, 600, 200), QRectF(494, 154, 100, 40));
    EXPECT_EQ(placed(box, Corner::BottomLeft, 600, 200), QRectF(margin + 6, 154, 100, 40));
    // A line rising from the bottom left to the top right over 0 … 100, values 0 … 100.
    Frame frame{600, 200, 0, 100, 0, 100};
    Series rising;
    for (int i = 0; i <= 100; ++i) {
        rising.x.push_back(i);
        rising.v.push_back(double(i));
    }
    Series missing{{}, {0, 50, 100}, {std::nullopt, std::nullopt, std::nullopt}};
    const std::vector<Series> series{rising, missing};
    EXPECT_GT(covered(series, frame, placed(box, Corner::TopRight, 600, 200)), 0u);
    EXPECT_GT(covered(series, frame, placed(box, Corner::BottomLeft, 600, 200)), 0u);
    EXPECT_EQ(covered(series, frame, placed(box, Corner::TopLeft, 600, 200)), 0u);
    EXPECT_EQ(covered(series, frame, placed(box, Corner::BottomRight, 600, 200)), 0u);
    EXPECT_EQ(covered({}, frame, box), 0u);
}

// Rows 15 high; labels 70, values 44 and unit 35 wide: the whole legend is 180 × 55 for 3 laps.
// Laps that do not fit in half the height go side by side, or down a low chart while the column
// covers no more than a third of the plot (without the names, then without the units, where it
// is too wide); only where neither fits are they counted on the legend's last line ("+2"), never
// dropped silently. The lap names stay wherever a column with them fits across.
TEST(ChartMath, TheLegendLeavesMostOfThePlotFree) {
    struct Case {
        std::size_t rows;
        double width, height;
        std::size_t shownRows, more, columns;
        bool labels;
        bool units = true;
    } cases[] = {
        {3, 900, 300, 3, 0, 1, true},   // room to spare
        {2, 400, 96, 2, 0, 1, true},    // two laps take the two lines of a low chart
        {3, 400, 96, 3, 0, 1, true},    // three: two columns too wide, one down the chart, named
        {3, 350, 108, 3, 0, 1, true},   // a chart of the smallest window's board, likewise
        {5, 400, 96, 2, 3, 1, true},    // five: a third of the plot holds three lines, "+3" one
        {8, 900, 200, 8, 0, 2, true},   // eight in two columns of five lines, labels and all
        {3, 600, 40, 3, 0, 3, false},   // a line only, no room for "+2": unnamed columns
        {3, 300, 96, 3, 0, 1, false},   // too narrow for the names: the swatches down the chart
        {3, 231, 120, 3, 0, 1, false},  // narrower than two thirds of the plot, likewise
        {4, 250, 96, 4, 0, 1, false, false},   // the swatches and values, the title gives the unit
        {3, 213, 105, 3, 0, 1, false, false},  // a chart of three cards in a row, likewise
        {6, 250, 96, 3, 3, 1, false, false},   // more than fit even so: three and "+3"
        {1, 600, 96, 1, 0, 1, true},           // one lap
        {0, 600, 96, 0, 0, 1, true},           // none
    };
    for (const Case& c : cases) {
        const std::string at = std::to_string(c.rows) + " in " + std::to_string(int(c.width)) +
                               "x" + std::to_string(int(c.height));
        const LegendFit fit = legendFit(c.rows, 15, 70, 44, 35, c.width, c.height);
        EXPECT_EQ(fit.rows, c.shownRows) << at;
        EXPECT_EQ(fit.more, c.more) << at;
        EXPECT_EQ(fit.rows + fit.more, c.rows) << at;
        EXPECT_EQ(fit.columns, c.columns) << at;
        EXPECT_EQ(fit.labels, c.labels) << at;
        EXPECT_EQ(fit.units, c.units) << at;
        if (c.rows == 0) continue;
        const QRectF box = legendBox(fit.lines(), 15, fit.labels ? 70 : 0, 44, fit.units ? 35 : 0,
                                     false, c.width, fit.columns);
        // Two thirds of the plot's width, or a third of its area and inside it.
        const double plot = c.width - margin;
        const double area = box.width() * box.height();
        EXPECT_LE(box.width(), plot - 12) << at;
        EXPECT_TRUE(box.width() <= plot * 2 / 3 || area <= plot * c.height / 3) << at;
        EXPECT_LE(box.bottom(), c.height - 6) << at;
        if (fit.columns == 1 && box.bottom() > c.height / 2 + 1)
            EXPECT_LE(area, plot * c.height / 3) << at;
    }
    EXPECT_EQ(legendMore(2), "+2");
    // Without labels the label column and its gap are gone; columns stand 12 apart.
    EXPECT_EQ(legendBox(2, 15, 0, 44, 35, false, 600).width(), 6 + 9 + 5 + 44 + 35 + 6);
    EXPECT_EQ(legendBox(2, 15, 70, 44, 35, false, 600).width(), 6 + 9 + 5 + 75 + 44 + 35 + 6);
    EXPECT_EQ(legendBox(2, 15, 0, 44, 35, false, 600, 2).width(),
              6 + 2 * (9 + 5 + 44 + 35) + 12 + 6);
}

TEST(ChartMath, ReadoutShowsReferenceTimeAndDistanceWithADecimalComma) {
    LapTrace ref;
    ref.distance = {0, 1, 2, 123.4};
    ref.time = {0, 0.5, 1.0, 61.25};
    const std::vector<double> axis = ref.distance;
    EXPECT_EQ(readout(1.0, &ref, axis, true), QStringLiteral("01:000   2,0 [m]"));
    EXPECT_EQ(readout(100.0, &ref, axis, false), QStringLiteral("01:01:250   123,4 [m]"));
    EXPECT_EQ(readout(1e9, &ref, axis, false), QStringLiteral("01:01:250   123,4 [m]"));
    EXPECT_EQ(readout(std::nullopt, &ref, axis, true), std::nullopt);
    EXPECT_EQ(readout(1.0, nullptr, axis, true), std::nullopt);
    LapTrace empty;
    EXPECT_EQ(readout(1.0, &empty, {}, true), std::nullopt);
    LapTrace broken = ref;
    broken.time[3] = kNaN;
    broken.distance[3] = INFINITY;
    EXPECT_EQ(readout(100.0, &broken, axis, false), QStringLiteral("—   — [m]"));
}

TEST(ChartMath, HoverSetsTheCursorOnlyInsideThePlotAndWithinTheStretch) {
    const Frame f = frame(574, 100, 100, 200, 0, 1);
    EXPECT_EQ(hoverCursor(73.9, f, false), std::nullopt);
    EXPECT_EQ(hoverCursor(74, f, false), std::optional<double>(100));
    EXPECT_EQ(hoverCursor(324, f, false), std::optional<double>(150));
    EXPECT_EQ(hoverCursor(900, f, false), std::optional<double>(200));
    EXPECT_EQ(hoverCursor(324, f, true), std::nullopt);  // a video drives the cursor
}

TEST(ChartMath, AZoomDragTakesOnlyWhenWiderThanOnePercent) {
    const Frame f = frame(574, 100, 0, 1000, 0, 1);
    EXPECT_EQ(zoomSelection(324, 174, f), (AxisRange{200, 500}));
    EXPECT_TRUE(zoomTakes(AxisRange{200, 500}, 0, 1000));
    EXPECT_FALSE(zoomTakes(AxisRange{200, 210}, 0, 1000));
    EXPECT_TRUE(zoomTakes(AxisRange{200, 210.01}, 0, 1000));
    EXPECT_FALSE(zoomTakes(std::nullopt, 0, 1000));
}

TEST(ChartMath, TitleLosesItsUnitBeforeItShrinks) {
    struct Case {
        QString unit;
        double height, fullWidth, nameWidth;
        QString text;
        double scale;
    } cases[] = {
        {"km/h", 150, 120, 80, "GPS Speed [km/h]", 1},
        {"km/h", 150, 200, 100, "GPS Speed", 1},
        {"km/h", 150, 200, 284, "GPS Speed", 0.5},
        {"", 150, 284, 284, "GPS Speed", 0.5},
    };
    for (const Case& c : cases) {
        const Title t = title("GPS Speed", c.unit, c.height, c.fullWidth, c.nameWidth);
        EXPECT_EQ(t.text, c.text);
        EXPECT_NEAR(t.scale, c.scale, 1e-9);
    }
}

TEST(ChartMath, ACardShowsOfferedChannelsAndComparisonsOnlyWithTwoLaps) {
    const QList<AnalysisChannel> offered{{"gpsSpeed", "GPS Speed", "km/h"},
                                         {"delta", "Delta", "s"},
                                         {"rpm", "RPM", "rpm"}};
    const QSet<QString> comparisons{"delta", "speedDiff"};
    const QStringList card{"rpm", "delta", "waterTemp", "gpsSpeed", "speedDiff"};
    EXPECT_EQ(chartIDs(card, offered, 1, comparisons), (QStringList{"rpm", "gpsSpeed"}));
    EXPECT_EQ(chartIDs(card, offered, 2, comparisons), (QStringList{"rpm", "delta", "gpsSpeed"}));
    EXPECT_TRUE(chartIDs(card, {}, 3, comparisons).isEmpty());
    EXPECT_TRUE(chartIDs({}, offered, 3, comparisons).isEmpty());
}

// Values from a device go through the kit's formatter: what is not finite or out of range reads
// as a dash, never "nan", "inf" or three hundred digits.
TEST(ChartTexts, DeviceValuesThatCannotBeShownReadAsADash) {
    struct Case {
        double v;
        const char* unit;
        const char* id;
        QString text;
    } cases[] = {
        {97.46, "km/h", "gpsSpeed", "97,5"},
        {-0.25, "s", "delta", "-0,250"},
        {kNaN, "km/h", "gpsSpeed", "—"},
        {INFINITY, "rpm", "rpm", "—"},
        {-INFINITY, "s", "delta", "—"},
        {1e300, "km/h", "gpsSpeed", "—"},
        {-2e15, "g", "latAcc", "—"},
        {kNaN, "", "phase", "—"},
        {-1, "", "phase", "freando"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fmt::channel(c.v, c.unit, c.id), c.text) << c.v;
    EXPECT_EQ(Fmt::tick(50, 50), QStringLiteral("50"));
    EXPECT_EQ(Fmt::tick(kNaN, 1), QStringLiteral("—"));
    EXPECT_EQ(Fmt::tick(1e16, 1), QStringLiteral("—"));
}
