// The track map screens' rules as tables: the suggested lap, the two fits (the chooser's fixed
// framing and the editor's zoomed and panned canvas), the preview's ticks, the split reach, the
// zoom sequence, the alignment step and read-out, the last divider held short of the map's length,
// and the texts of rows and sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ZavoraUI/database/maps/MapEditorState.h"
#include "ZavoraUI/database/maps/MapFrame.h"
#include "ZavoraUI/database/maps/MapRules.h"
#include "ZavoraUI/database/maps/TrackMapPreview.h"
#include "analysis/model/AnalysisRecords.h"
#include "analysis_model/ModelHelpers.h"

namespace zavora {
namespace {

using test::LapSpec;
using test::squareData;
constexpr auto out = XRKLap::Kind::out;
constexpr auto in = XRKLap::Kind::in;
constexpr auto timed = XRKLap::Kind::timed;

// A map of the synthetic rounded square (the line starts going east along its bottom side).
TrackMap squareMap(int sectors = 4) {
    const AnalysisData data = squareData(test::timedLaps(3));
    TrackMap map = TrackMap::make(QStringLiteral("Kartódromo"), QStringLiteral("Curvas"), {},
                                  data.traces.at(2), data,
                                  [](const TrackCorner&, const GeoPoint&) { return std::nullopt; });
    map.setEqualSectors(sectors);
    return map;
}

TEST(SuggestedLap, FastestTimedLapFromLapThreeOnElseFastestTimedElseNone) {
    struct Case {
        std::vector<LapSpec> laps;  // lap numbers from 1
        std::optional<std::int64_t> suggested;
        std::int64_t initial;
    } cases[] = {
        // Lap 2 fastest overall, lap 5 fastest among 3 to 6.
        {{{timed, 0}, {timed, -3}, {timed, 0}, {timed, 1}, {timed, -1}, {timed, 0}}, 5, 5},
        // Only timed laps 2 and 3 besides out and in laps: lap 3 is 3 or more.
        {{{out, -9}, {timed, -2}, {timed, 0}, {in, -9}}, 3, 3},
        // Timed laps 1 and 2 only (an out lap numbered 3 does not count): the faster of them.
        {{{timed, 0}, {timed, -1}, {out, -9}}, 2, 2},
        // Laps 3 and 4 timed with equal times: the earlier.
        {{{out, 0}, {out, 0}, {timed, 0}, {timed, 0}}, 3, 3},
        // An out lap faster than every timed lap is never suggested.
        {{{timed, 0}, {timed, 0}, {timed, 0}, {out, -8}, {timed, -1}}, 5, 5},
        // No timed lap: no suggestion, the first lap opens.
        {{{out, 0}, {in, 0}}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        const AnalysisData data = squareData(c.laps);
        EXPECT_EQ(MapRules::suggested(data), c.suggested);
        EXPECT_EQ(MapRules::initialLap(data), c.initial);
    }
    // An excluded lap is neither listed nor suggested.
    const AnalysisData excluded =
        squareData({{timed, 0}, {timed, 0}, {timed, -2}, {timed, -1}}, 0, 0, std::nullopt, {3});
    EXPECT_EQ(MapRules::suggested(excluded), 4);
}

TEST(MapFits, TheEditorsCanvasAndTheChoosersFraming) {
    const MapFrame::Extent line{0, 400, 0, 100};
    struct Case {
        QSizeF size;
        double margin, zoom;
        QSizeF pan;
        double scale;
        QSizeF offset;
    } cases[] = {
        // 400 m × 100 m on 647 × 500: min(587 / 400, 440 / 100), centred.
        {{647, 500}, 30, 1, {0, 0}, 1.4675, {(647 - 587) / 2.0, (500 - 146.75) / 2}},
        // Zoomed about the centre, then moved by the pan.
        {{647, 500}, 30, 2, {10, -5}, 2.935, {10 + (647 - 1174) / 2.0, -5 + (500 - 293.5) / 2}},
        // The preview keeps 14 points.
        {{232, 150}, 14, 1, {0, 0}, 0.51, {(232 - 204) / 2.0, (150 - 51) / 2.0}},
        // A frame too small for its margins still draws, at the smallest scale.
        {{20, 20}, 14, 1, {0, 0}, MapFit::minScale, {(20 - 4) / 2.0, (20 - 1) / 2.0}},
    };
    for (const Case& c : cases) {
        const MapFit f = MapFrame::fit(line, c.size, c.margin, c.zoom, c.pan);
        EXPECT_NEAR(f.scale, c.scale, 1e-9);
        EXPECT_NEAR(f.offset.width(), c.offset.width(), 1e-9);
        EXPECT_NEAR(f.offset.height(), c.offset.height(), 1e-9);
        // The line's extent is centred (moved by the pan).
        const QPointF a = f.project(0, 100), b = f.project(400, 0);
        EXPECT_NEAR((a.x() + b.x()) / 2, c.size.width() / 2 + c.pan.width(), 1e-9);
    }
    // A straight north-south line counts 1 m across: no division by zero.
    const MapFit straight = MapFrame::fit({5, 5, 0, 300}, {647, 500}, 30);
    EXPECT_TRUE(std::isfinite(straight.scale));
    EXPECT_NEAR(straight.scale, 440.0 / 300, 1e-9);
    // The background shift only with imagery.
    EXPECT_EQ(MapFrame::shift(MapBackground::none, {3, 4}), (MapOffset{0, 0}));
    EXPECT_EQ(MapFrame::shift(MapBackground::osm, {3, 4}), (MapOffset{3, 4}));
    const MapFit shifted = MapFrame::fit(line, {647, 500}, 30, 1, {0, 0}, {3, 0});
    EXPECT_NEAR(shifted.project(0, 0).x() - MapFrame::fit(line, {647, 500}, 30).project(0, 0).x(),
                3 * 1.4675, 1e-9);
}

TEST(MapPreview, OneTickPerSectorTheFirstLonger) {
    const TrackMap map = squareMap(3);
    const LapTrace line = map.trace();
    const MapFit fit = TrackMapPreview::fit(line, {232, 150}, MapBackground::none, {0, 0});
    const auto ticks = TrackMapPreview::ticks(map, line, fit);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_TRUE(ticks[0].start);
    EXPECT_FALSE(ticks[1].start);
    EXPECT_NEAR(ticks[0].line.length(), 14, 1e-6);
    EXPECT_NEAR(ticks[1].line.length(), 10, 1e-6);
    // Centred on the line at the sector's start.
    const auto i = std::size_t(map.bounds()[1].first);
    const QPointF p = fit.project(line.x[i], line.y[i]);
    EXPECT_NEAR(ticks[1].line.center().x(), p.x(), 1e-6);
    EXPECT_NEAR(ticks[1].line.center().y(), p.y(), 1e-6);
    TrackMap none = map;
    none.sectors.clear();
    EXPECT_TRUE(TrackMapPreview::ticks(none, line, fit).empty());
}

// A closed line driven from the origin heading east, piece by piece (metres, and the degrees
// turned over them: positive to the left), one point per metre.
struct Piece {
    double metres;
    double degrees = 0;
};
LapTrace driven(const std::vector<Piece>& pieces) {
    LapTrace t;
    double x = 0, y = 0, heading = 0, along = 0;
    auto keep = [&] {
        t.distance.push_back(double(t.x.size()));
        t.time.push_back(double(t.x.size()) / 20);
        t.x.push_back(x);
        t.y.push_back(y);
    };
    keep();
    constexpr double step = 0.01;
    for (const Piece& p : pieces) {
        const int steps = int(std::lround(p.metres / step));
        const double turn = p.degrees * std::numbers::pi / 180 / steps;
        for (int k = 0; k < steps; ++k) {
            heading += turn / 2;
            x += step * std::cos(heading);
            y += step * std::sin(heading);
            heading += turn / 2;
            along += step;
            if (along >= double(t.x.size()) - 1e-6) keep();
        }
    }
    return t;
}

// How far `at` lies from the nearest drawn point of the line.
double clearance(const MapFit& fit, const LapTrace& line, QPointF at) {
    const auto i = std::size_t(MapRules::idx(MapRules::nearest(fit, line, at),
                                             qsizetype(line.x.size())));
    const QPointF p = fit.project(line.x[i], line.y[i]);
    return std::hypot(at.x() - p.x(), at.y() - p.y());
}

// A map whose line is `line` (its length, one point every 2 m) in `sectors` equal sectors.
TrackMap mapOver(const LapTrace& line, int sectors) {
    TrackMap map;
    map.points.resize((line.x.size() - 1) / 2 + 1);
    const double length = map.length();
    for (int s = 1; s <= sectors; ++s)
        map.sectors.push_back({QUuid::createUuid(), QString(), length * s / sectors});
    return map;
}

// Every sector's label sits 16 points beside its own sector: the line's point nearest to the
// label is in that sector, and no other part of the line comes closer. The long ovals' legs lie
// some 24 points apart at zoom 1: on a clockwise oval the label of a straight once went inside,
// 8 points from the other leg.
TEST(MapEditorLabels, EachLabelSitsBesideItsOwnSector) {
    // Two 300 m straights joined by 20 m half-turns (legs 12.7 m apart), 640 m in all.
    const std::vector<Piece> anticlockwise{{300}, {20, 180}, {300}, {20, 180}};
    const std::vector<Piece> clockwise{{300}, {20, -180}, {300}, {20, -180}};
    // A rounded square, clockwise, 4 × (130 + 30) m.
    const std::vector<Piece> square{{130}, {30, -90}, {130}, {30, -90},
                                    {130}, {30, -90}, {130}, {30, -90}};
    struct Case {
        const char* shape;
        const std::vector<Piece>* pieces;
    } cases[] = {{"oval, anticlockwise", &anticlockwise},
                 {"oval, clockwise", &clockwise},
                 {"square, clockwise", &square}};
    const QSizeF canvas(640, 480);
    for (const Case& c : cases) {
        const LapTrace line = driven(*c.pieces);
        ASSERT_LT(std::hypot(line.x.back(), line.y.back()), 1.0) << c.shape << ": not closed";
        const MapFrame::Extent extent = MapFrame::extent(line);
        for (int sectors : {1, 2, 3, 5, 8}) {
            const TrackMap map = mapOver(line, sectors);
            const auto bounds = map.bounds();
            for (double zoom : {1.0, 2.5}) {
                const MapFit fit = MapFrame::fit(extent, canvas, 30, zoom);
                for (int i = 0; i < sectors; ++i) {
                    const auto at = MapRules::labelPoint(fit, line, map, i);
                    ASSERT_TRUE(at);
                    const double d = MapRules::nearest(fit, line, *at);
                    EXPECT_GE(d, bounds[std::size_t(i)].first - 1)
                        << c.shape << ", " << sectors << " sectors, zoom " << zoom << ", sector "
                        << i + 1;
                    EXPECT_LE(d, bounds[std::size_t(i)].second + 1)
                        << c.shape << ", " << sectors << " sectors, zoom " << zoom << ", sector "
                        << i + 1;
                    EXPECT_GT(clearance(fit, line, *at), 15)
                        << c.shape << ", " << sectors << " sectors, zoom " << zoom << ", sector "
                        << i + 1;
                }
            }
        }
    }
}

// The analysis card places a sector by its middle, which for a sector running through the start
// line lies across the line's seam; the label still goes beside the line, never onto it.
// A panel over the map (the alignment panel in the lower-left corner) never covers a label: the
// label moves along its own sector, beside the line, to the nearest place clear of the panel.
TEST(MapEditorLabels, ALabelKeepsClearOfAPanelOverTheMap) {
    const LapTrace line = driven({{130}, {30, -90}, {130}, {30, -90},
                                  {130}, {30, -90}, {130}, {30, -90}});
    const QSizeF canvas(640, 480);
    const MapFit fit = MapFrame::fit(MapFrame::extent(line), canvas, 30);
    const TrackMap map = mapOver(line, 4);
    const auto bounds = map.bounds();
    const auto disc = [](QPointF at) {
        return QRectF(at.x() - MapRules::labelRadius, at.y() - MapRules::labelRadius,
                      2 * MapRules::labelRadius, 2 * MapRules::labelRadius);
    };
    for (int i = 0; i < 4; ++i) {
        const auto free = MapRules::labelPoint(fit, line, map, i);
        ASSERT_TRUE(free);
        struct Case {
            QRectF panel;
            bool movable;  // some place of the sector lies clear of it
            const char* why;
        } cases[] = {
            {disc(*free).adjusted(-30, -30, 30, 30), true, "a panel around the label"},
            {QRectF(free->x() - 2, free->y() - 2, 4, 4), true, "a panel touching its middle"},
            {QRectF(QPointF(0, 0), canvas), false, "a panel over the whole map"},
        };
        for (const Case& c : cases) {
            const std::string why = std::string(c.why) + ", sector " + std::to_string(i + 1);
            const auto at = MapRules::labelPoint(fit, line, map, i, {c.panel});
            ASSERT_TRUE(at) << why;
            if (!c.movable) {
                EXPECT_EQ(*at, *free) << why << ": nowhere clear, the label stays";
                continue;
            }
            EXPECT_FALSE(c.panel.intersects(disc(*at))) << why;
            const double d = MapRules::nearest(fit, line, *at);
            EXPECT_GE(d, bounds[std::size_t(i)].first) << why;
            EXPECT_LE(d, bounds[std::size_t(i)].second) << why;
            EXPECT_GT(clearance(fit, line, *at), 15) << why;
        }
        // A panel elsewhere leaves the label where it was.
        const QRectF far(free->x() + 200 > canvas.width() ? 0 : canvas.width() - 10, 0, 10, 10);
        if (!far.intersects(disc(*free))) {
            EXPECT_EQ(*MapRules::labelPoint(fit, line, map, i, {far}), *free);
        }
    }
}

TEST(MapEditorLabels, ASectorThroughTheStartLineIsLabelledBesideIt) {
    const LapTrace line = driven({{300}, {20, -180}, {300}, {20, -180}});
    const double length = double(line.x.size() - 1);
    const MapFit fit = MapFrame::fit(MapFrame::extent(line), QSizeF(640, 480), 30);
    struct Case {
        double from, to;
        double middle;
    } cases[] = {
        {600, 40, 0},         // evenly through the line: the seam itself
        {620, 10, 635},       // its middle 5 m before the line
        {638, 60, 29},        // and 29 m after it
        {100, 200, 150},      // an ordinary sector
    };
    for (const Case& c : cases) {
        const AnalysisSegment segment{0, QString(), c.from, c.to, length};
        const double mid = segment.middle();
        EXPECT_NEAR(mid, c.middle, 1e-9) << c.from << "-" << c.to;
        const auto i = std::size_t(MapRules::idx(mid, qsizetype(line.x.size())));
        const auto at = fit.offsetPoint(line.x[i], line.y[i], mid, line);
        ASSERT_TRUE(at);
        const QPointF m = fit.project(line.x[i], line.y[i]);
        EXPECT_NEAR(std::hypot(at->x() - m.x(), at->y() - m.y()), 16, 1e-6) << c.from;
        EXPECT_GT(clearance(fit, line, *at), 15) << c.from << "-" << c.to << ": beside another part of the line";
    }
}

// Short sectors drawn small put their labels on top of each other when each sits at its own
// middle: every label keeps clear of the others (and of the panels), on its own sector's side of
// the line and off the line.
TEST(MapEditorLabels, NoLabelTouchesAnother) {
    const std::vector<Piece> oval{{300}, {20, -180}, {300}, {20, -180}};
    const std::vector<Piece> square{{130}, {30, -90}, {130}, {30, -90},
                                    {130}, {30, -90}, {130}, {30, -90}};
    struct Case {
        const char* shape;
        const std::vector<Piece>* pieces;
        int sectors;
        QSizeF canvas;
    } cases[] = {
        {"oval, 40 sectors of 16 m, small", &oval, 40, {320, 240}},
        {"oval, 12 sectors, small", &oval, 12, {240, 180}},
        {"square, 30 sectors of 21 m, small", &square, 30, {300, 240}},
        {"square, 4 sectors, large", &square, 4, {640, 480}},
    };
    const QList<QRectF> panels{QRectF(0, 0, 60, 40)};
    for (const Case& c : cases) {
        const LapTrace line = driven(*c.pieces);
        const TrackMap map = mapOver(line, c.sectors);
        const auto bounds = map.bounds();
        const MapFit fit = MapFrame::fit(MapFrame::extent(line), c.canvas, 30);
        const auto labels = MapRules::labelPoints(fit, line, map, panels);
        ASSERT_EQ(labels.size(), std::size_t(c.sectors)) << c.shape;
        for (int i = 0; i < c.sectors; ++i) {
            const auto& at = labels[std::size_t(i)];
            ASSERT_TRUE(at) << c.shape << ", sector " << i + 1;
            for (int j = 0; j < i; ++j) {
                const QPointF o = *labels[std::size_t(j)];
                EXPECT_GE(std::hypot(at->x() - o.x(), at->y() - o.y()), 2 * MapRules::labelRadius)
                    << c.shape << ": labels " << j + 1 << " and " << i + 1 << " overlap";
            }
            const double d = MapRules::nearest(fit, line, *at);
            EXPECT_GE(d, bounds[std::size_t(i)].first - 1) << c.shape << ", sector " << i + 1;
            EXPECT_LE(d, bounds[std::size_t(i)].second + 1) << c.shape << ", sector " << i + 1;
            EXPECT_GT(clearance(fit, line, *at), MapRules::labelRadius)
                << c.shape << ", sector " << i + 1;
        }
        // Where nothing crowds them, the labels are those of each sector alone.
        if (c.sectors == 4)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(labels[std::size_t(i)], MapRules::labelPoint(fit, line, map, i, panels));
    }
}

// A click closer than 24 points to the drawn line splits there; at 24 points or more it only
// clears the selection.
TEST(MapEditorClicks, SplitReach) {
    const TrackMap map = squareMap(1);
    MapEditorState state(map, nullptr);
    const QSizeF canvas(640, 480);
    const MapFit fit = state.fit(canvas, false);
    const LapTrace& t = state.trace();
    // Metre 40 lies on the first straight, which runs east: the line there is horizontal.
    const QPointF on = fit.project(t.x[40], t.y[40]);
    ASSERT_NEAR(fit.project(t.x[39], t.y[39]).y(), on.y(), 0.05);
    struct Case {
        double away;
        std::size_t sectors;
    } cases[] = {{24.0, 1}, {23.9, 2}};
    for (const Case& c : cases) {
        MapEditorState s(map, nullptr);
        s.select(0);
        s.click(on + QPointF(0, c.away), fit);
        EXPECT_EQ(s.draft().sectors.size(), c.sectors) << c.away;
        if (c.sectors == 2) {
            EXPECT_EQ(s.selected(), 1);
            EXPECT_NEAR(s.draft().sectors[0].end, 40, 0.5);
            EXPECT_EQ(s.draft().sectors[1].name, "Setor 2");
        } else {
            EXPECT_FALSE(s.selected());
        }
    }
    // Within 5 m of a boundary nothing splits; the sector that starts there is selected.
    MapEditorState s(map, nullptr);
    s.click(fit.project(t.x[3], t.y[3]), fit);
    EXPECT_EQ(s.draft().sectors.size(), 1u);
}

TEST(MapEditorDrags, DividersStopFiveMetresShortAndTheLastIsHeldByTheLength) {
    TrackMap map = squareMap(3);
    const double length = map.length();
    // The last sector's stored end lies short of the length (an older map); the last divider
    // still moves up to 5 m before the length, not before that stored end.
    map.sectors.back().end = map.sectors[1].end + 20;
    struct Case {
        qsizetype divider;
        double to;
        double end;
    } cases[] = {
        {0, -50, 5},                               // the first boundary is the line's start
        {0, map.sectors[1].end, map.sectors[1].end - 5},
        {1, length + 100, length - 5},
        {1, 0, map.sectors[0].end + 5},
    };
    for (const Case& c : cases) {
        TrackMap m = map;
        MapRules::moveDivider(m, c.divider, c.to);
        EXPECT_NEAR(m.sectors[std::size_t(c.divider)].end, c.end, 1e-9) << c.divider << " " << c.to;
        EXPECT_EQ(m.sectors.back().end, map.sectors.back().end);  // the stored end stays
    }
    TrackMap m = map;
    MapRules::moveDivider(m, 2, 10);  // not a divider
    EXPECT_EQ(m, map);
}

TEST(MapEditorView, ZoomSequenceAndPan) {
    MapEditorState s(squareMap(), nullptr);
    std::vector<double> zooms;
    for (int i = 0; i < 8; ++i) {
        s.zoomIn();
        zooms.push_back(s.zoom());
    }
    EXPECT_EQ(zooms, (std::vector<double>{1.5, 2.25, 3.375, 5.0625, 7.59375, 11.390625, 12, 12}));
    s.setPan({30, 40});
    s.zoomOut();
    EXPECT_EQ(s.zoom(), 8);
    EXPECT_EQ(s.pan(), QSizeF(30, 40));
    MapEditorState one(squareMap(), nullptr, 1.2, {5, 5});
    one.zoomOut();
    EXPECT_EQ(one.zoom(), 1);
    EXPECT_EQ(one.pan(), QSizeF(0, 0));
    MapEditorState at1(squareMap(), nullptr, 1, {7, 7});
    at1.zoomOut();
    EXPECT_EQ(at1.pan(), QSizeF(0, 0));
    MapEditorState fit(squareMap(), nullptr, 5, {7, 7});
    fit.fitWhole();
    EXPECT_EQ(fit.zoom(), 1);
    EXPECT_EQ(fit.pan(), QSizeF(0, 0));
}

TEST(MapAlignment, StepsReadOutAndClampThroughTheLibrary) {
    EXPECT_EQ(MapRules::nudgeStep(Qt::NoModifier), 0.5);
    EXPECT_EQ(MapRules::nudgeStep(Qt::ShiftModifier), 5);
    EXPECT_EQ(MapRules::nudgeStep(Qt::AltModifier), 5);
    EXPECT_EQ(MapRules::nudgeStep(Qt::ControlModifier), 0.5);
    struct Case {
        MapOffset offset;
        const char* text;
    } cases[] = {
        {{0, 0}, "sem ajuste"},
        {{0.5, -1}, "L +0,5 m · N -1,0 m"},
        {{0, 0.5}, "L +0,0 m · N +0,5 m"},
        {{50, 0}, "L +50,0 m · N +0,0 m"},
        {{-12.25, 3}, "L -12,2 m · N +3,0 m"},
    };
    for (const Case& c : cases) EXPECT_EQ(MapRules::readout(c.offset), QString::fromUtf8(c.text));

    test::TempLibrary lib;
    lib.db->setMapOffset(QStringLiteral("Kartódromo"), {48, 0});
    MapEditorState s(squareMap(), lib.db.get());
    EXPECT_EQ(s.offset(), (MapOffset{48, 0}));
    s.nudge(1, 0, Qt::ShiftModifier);
    EXPECT_EQ(s.offset(), (MapOffset{50, 0}));  // stored clamped and read back
    EXPECT_EQ(lib.db->mapOffset(QStringLiteral("kartódromo ")), (MapOffset{50, 0}));
    s.resetAlignment();
    s.nudge(1, 0, Qt::NoModifier);
    s.nudge(-1, 0, Qt::NoModifier);
    EXPECT_EQ(s.offset(), (MapOffset{0, 0}));
    EXPECT_FALSE(lib.db->offsets().contains(QStringLiteral("kartódromo")));
    // Without a library the line moves on screen only, unclamped.
    MapEditorState loose(squareMap(), nullptr);
    for (int i = 0; i < 11; ++i) loose.nudge(0, -1, Qt::AltModifier);
    EXPECT_EQ(loose.offset(), (MapOffset{0, -55}));
}

TEST(MapEditorIndices, TraceIndexAndSectorPoints) {
    EXPECT_EQ(MapRules::idx(-3, 100), 0);
    EXPECT_EQ(MapRules::idx(12.9, 100), 12);
    EXPECT_EQ(MapRules::idx(99.5, 100), 99);
    EXPECT_EQ(MapRules::idx(1e30, 100), 99);
    EXPECT_EQ(MapRules::idx(std::nan(""), 100), 0);
    EXPECT_EQ(MapRules::idx(5, 0), 0);
    EXPECT_EQ(MapRules::sectorPoints(10.7, 16, 100), (QList<qsizetype>{10, 12, 14, 16}));
    EXPECT_EQ(MapRules::sectorPoints(10, 15.9, 100), (QList<qsizetype>{10, 12, 14}));
    EXPECT_EQ(MapRules::sectorPoints(95, 400, 100), (QList<qsizetype>{95, 97, 99}));
}

TEST(MapEditorSectors, MergeTheLastIntoTheOneBefore) {
    MapEditorState s(squareMap(3), nullptr);
    const QUuid second = s.draft().sectors[1].id;
    s.select(2);
    s.merge(2);
    ASSERT_EQ(s.draft().sectors.size(), 2u);
    EXPECT_EQ(s.draft().sectors[1].id, second);
    EXPECT_FALSE(s.selected());
    s.merge(0);
    ASSERT_EQ(s.draft().sectors.size(), 1u);
    EXPECT_EQ(s.draft().sectors[0].end, s.draft().length());
    s.merge(0);  // a single sector stays
    EXPECT_EQ(s.draft().sectors.size(), 1u);
    s.setEqualSectors(5);
    ASSERT_EQ(s.draft().sectors.size(), 5u);
    EXPECT_EQ(s.draft().sectors[4].name, "S5");
}

TEST(MapTexts, RowsSheetsAndNames) {
    TrackMap map = squareMap(12);
    map.points.resize(618);  // 1234 m
    map.source = QStringLiteral("X.xrk · 05/03/2025 · volta 7");
    EXPECT_EQ(MapRules::rowDetail(map), "12 setores · 1234 m · X.xrk · 05/03/2025 · volta 7");
    map.source.clear();
    map.sectors.resize(1);
    EXPECT_EQ(MapRules::rowDetail(map), "1 setores · 1234 m");
    EXPECT_EQ(MapRules::editorSummary(map), "1234 m · 1 setores");
    EXPECT_EQ(MapRules::newName(0), "Curvas");
    EXPECT_EQ(MapRules::newName(2), "Mapa 3");
    DatabaseEntry e = test::row(QStringLiteral("dev"), QStringLiteral("X.xrk"));
    e.session.date = QStringLiteral("05/03/2025");
    EXPECT_EQ(MapRules::newSource(e, 7), "X.xrk · 05/03/2025 · volta 7");
    EXPECT_EQ(MapRules::deleteTitle(QStringLiteral("Curvas")), "Excluir o mapa \"Curvas\"?");
    e.session.time = QStringLiteral("14:32:10");
    EXPECT_EQ(MapRules::chooserSubtitle(e.session),
              "X.xrk · 05/03/2025 14:32 · nas primeiras voltas o GPS ainda está acertando");
    EXPECT_EQ(MapRules::createTitle(5), "Criar mapa com a volta 5");
    EXPECT_TRUE(MapRules::sheetId(e).startsWith("escolher-dev#X.xrk|"));
    EXPECT_EQ(MapRules::sheetId(map), "editar-" + map.id.toString(QUuid::WithoutBraces));

    // The offer: sessions with their file, in the given order, at most 200.
    QList<DatabaseEntry> many;
    for (int i = 0; i < 250; ++i) {
        DatabaseEntry r = test::row(QStringLiteral("dev"), QStringLiteral("s%1.xrz").arg(i));
        r.fileExists = i != 3;
        many.append(r);
    }
    const QList<DatabaseEntry> offer = MapRules::offered(many);
    ASSERT_EQ(offer.size(), 200);
    EXPECT_EQ(offer[3].session.fileName, "s4.xrz");
    EXPECT_EQ(offer.last().session.fileName, "s200.xrz");
}

}  // namespace
}  // namespace zavora
