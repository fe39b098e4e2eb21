// The pure rules of the map and splits cards, as tables: the projection and its fits, the zoom and
// pan rules, the header's texts, the splits' names, geometry, heat and difference texts.
#include <gtest/gtest.h>

#include <cmath>

#include "ZavoraUI/analysis/map/MapView.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"
#include "ZavoraUI/analysis/splits/SplitsTable.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/mapdraw/MapFit.h"

using namespace zavora;

namespace {
LapTrace traceOf(const std::vector<std::pair<double, double>>& points) {
    LapTrace t;
    for (std::size_t i = 0; i < points.size(); ++i) {
        t.distance.push_back(double(i));
        t.time.push_back(double(i) / 10);
        t.x.push_back(points[i].first);
        t.y.push_back(points[i].second);
    }
    return t;
}
}  // namespace

TEST(MapFit, TheViewFitCentresAndFitsTheReferenceLap) {
    // 556 m by 256 m in a 600 × 300 area: one point per metre at zoom 1.
    const LapTrace t = traceOf({{0, 0}, {9, 9}, {556, 256}, {9, 9}});
    const MapFit f = MapFit::viewFit(t, 0, 1, {0, 0}, {600, 300}, {});
    EXPECT_DOUBLE_EQ(f.scale, 1.0);
    const double c = std::ceil(std::hypot(600, 300)) / 2;
    EXPECT_NEAR(f.project(278, 128).x(), c, 1e-9) << "the box's centre lands on the canvas centre";
    EXPECT_NEAR(f.project(278, 128).y(), c, 1e-9);
    EXPECT_NEAR(f.project(0, 256).x(), c - 278, 1e-9);
    EXPECT_NEAR(f.project(0, 256).y(), c - 128, 1e-9) << "north is up";
    // Zoom 3 of a 0.004 fit scale is 0.012; of 0.002 the floor 0.01.
    const LapTrace wide = traceOf({{0, 0}, {0, 0}, {(600 - 44) / 0.004, 1}});
    EXPECT_NEAR(MapFit::viewFit(wide, 0, 3, {0, 0}, {600, 300}, {}).scale, 0.012, 1e-12);
    const LapTrace wider = traceOf({{0, 0}, {0, 0}, {(600 - 44) / 0.002, 1}});
    EXPECT_DOUBLE_EQ(MapFit::viewFit(wider, 0, 3, {0, 0}, {600, 300}, {}).scale, 0.01);
    // A shift moves the traces; the region stays where it is.
    const MapFit shifted = MapFit::viewFit(t, 0, 1, {0, 0}, {600, 300}, MapOffset{10, 5});
    EXPECT_NEAR(shifted.project(278, 128).x() - f.project(278, 128).x(), 10, 1e-9);
    EXPECT_NEAR(shifted.project(278, 128).y() - f.project(278, 128).y(), -5, 1e-9);
    const GPSSample origin(0, -23.5, -46.6, 0);
    EXPECT_EQ(shifted.region({600, 300}, origin), f.region({600, 300}, origin));
}

TEST(MapFit, TheFetchRegionClimbsTheLadder) {
    struct Case {
        double metres, side;
    } cases[] = {{1000, 1708.59375}, {100, 150}, {130, 150}, {131, 225}, {0, 100 * std::pow(1.5, -11)}};
    for (const auto& c : cases) EXPECT_NEAR(MapFit::ladder(c.metres), c.side, 1e-9) << c.metres;
    // The fetch region ignores zoom and pan: the same for every view state of one area.
    const LapTrace t = traceOf({{0, 0}, {9, 9}, {556, 256}, {9, 9}});
    const GPSSample origin(0, -23.5, -46.6, 0);
    const MapRegion r = MapFit::fetchRegion(t, {600, 300}, origin);
    EXPECT_EQ(r.width, r.height);
    EXPECT_GE(r.width, 1.15 * std::ceil(std::hypot(600, 300)));
}

TEST(MapFit, LabelsSitOutsideTheBendOrBesideAStraight) {
    std::vector<std::pair<double, double>> straight;
    for (int i = 0; i < 20; ++i) straight.push_back({double(i), 0});
    const LapTrace t = traceOf(straight);
    const MapFit f = MapFit::viewFit(t, 0, 1, {0, 0}, {400, 300}, {});
    const auto p = f.offsetPoint(10, 0, 10, t);
    ASSERT_TRUE(p);
    const QPointF m = f.project(10, 0);
    EXPECT_NEAR(std::hypot(p->x() - m.x(), p->y() - m.y()), 16, 1e-9);
    EXPECT_NEAR(p->x(), m.x(), 1e-9) << "a straight gets the normal of its chord";
    EXPECT_FALSE(f.offsetPoint(10, 0, std::nan(""), t));
    EXPECT_FALSE(f.offsetPoint(1, 0, 1, traceOf({{0, 0}, {1, 0}, {2, 0}})));
}

TEST(MapView, WheelAndPinchFactors) {
    struct Case {
        double dy;
        bool precise;
        double factor;
    } cases[] = {{1, false, std::exp(0.25)}, {10, true, std::exp(0.25)}, {5, false, 2.0},
                 {-5, false, 0.5},           {0, false, 1.0},             {-1, true, std::exp(-0.025)}};
    for (const auto& c : cases)
        EXPECT_NEAR(MapView::wheelFactor(c.dy, c.precise), c.factor, 1e-12) << c.dy;
    EXPECT_DOUBLE_EQ(MapView::pinchFactor(0.5), 1.5);
    EXPECT_DOUBLE_EQ(MapView::pinchFactor(-0.95), 0.2);
}

TEST(MapView, ZoomKeepsThePointUnderThePointerAndStaysWithinLimits) {
    const QSizeF size(400, 300);
    MapView v;
    EXPECT_FALSE(v.zoomAt({100, 100}, 0.5, size, 0)) << "at zoom 1 zooming out changes nothing";
    const QPointF under = MapView::toCanvas({100, 100}, size, 30);
    const double c = MapFit::canvasSide(size) / 2;
    const QPointF before((under.x() - (v.pan.width() + c)) / v.zoom,
                         (under.y() - (v.pan.height() + c)) / v.zoom);
    ASSERT_TRUE(v.zoomAt({100, 100}, 2, size, 30));
    const QPointF after((under.x() - (v.pan.width() + c)) / v.zoom,
                        (under.y() - (v.pan.height() + c)) / v.zoom);
    EXPECT_NEAR(before.x(), after.x(), 1e-9);
    EXPECT_NEAR(before.y(), after.y(), 1e-9);
    v.zoom = 12;
    EXPECT_FALSE(v.zoomAt({10, 10}, 1.3, size, 0)) << "at zoom 12 zooming in changes nothing";
    ASSERT_TRUE(v.zoomAt({10, 10}, 1.0 / 24, size, 0));
    EXPECT_EQ(v, MapView{}) << "reaching zoom 1 puts the pan back to zero";
    EXPECT_FALSE(v.move(5, 5, size, 0)) << "trackpad scrolling at zoom 1 does nothing";
    v.zoom = 2;
    ASSERT_TRUE(v.move(1e6, -1e6, size, 0));
    EXPECT_DOUBLE_EQ(v.pan.width(), 250 * 2);
    EXPECT_DOUBLE_EQ(v.pan.height(), -250 * 2);
}

TEST(MapView, ShowFocusZoomsTheSectorToNinetyPercent) {
    // Fit scale 0.5 in 400 × 300 (spans 712 × 512), a sector box of 60 × 80 m: zoom 5.4.
    const LapTrace t = traceOf({{0, 0}, {300, 300}, {712, 512}, {300, 300}, {100, 100},
                                {160, 180}, {130, 140}, {100, 180}, {300, 300}, {300, 300}});
    AnalysisSegment sector{0, QStringLiteral("Curva 1"), 4, 8, 10};
    MapView v;
    ASSERT_TRUE(v.showFocus(t, sector, {400, 300}, 0, {}));
    EXPECT_NEAR(v.zoom, 5.4, 1e-9);
    const MapFit f = MapFit::viewFit(t, 0, v.zoom, v.pan, {400, 300}, {});
    const double c = MapFit::canvasSide({400, 300}) / 2;
    EXPECT_NEAR(f.project(130, 140).x(), c, 1e-9) << "the sector's centre is in the middle";
    EXPECT_NEAR(f.project(130, 140).y(), c, 1e-9);
    AnalysisSegment empty{1, QStringLiteral("Reta"), 20, 30, 40};
    EXPECT_FALSE(v.showFocus(t, empty, {400, 300}, 0, {})) << "a sector with no point";
}

TEST(TrackMapHeader, CandidatesAndTexts) {
    const std::array<double, 5> widths{400, 300, 250, 150, 100};
    EXPECT_EQ(TrackMapHeader::candidate(500, widths), 0);
    EXPECT_EQ(TrackMapHeader::candidate(299, widths), 2);
    EXPECT_EQ(TrackMapHeader::candidate(120, widths), 4);
    EXPECT_EQ(TrackMapHeader::title(2), QStringLiteral("Mapa"));
    EXPECT_EQ(TrackMapHeader::title(4), QString());
    EXPECT_EQ(TrackMapHeader::rotateTip(QStringLiteral("anti-horário"), 355),
              QStringLiteral("Girar o mapa 5° no sentido anti-horário (agora 355°). Botão direito: "
                             "voltar ao norte"));
    EXPECT_EQ(TrackMapHeader::rotateTip(QStringLiteral("horário"), 0),
              QStringLiteral("Girar o mapa 5° no sentido horário"));
    EXPECT_EQ(TrackMapHeader::menuText(true, true, QStringLiteral("Oficial"), 7),
              QStringLiteral("Automático · 7 setores"));
    EXPECT_EQ(TrackMapHeader::menuText(true, false, QStringLiteral("Oficial"), 7),
              QStringLiteral("Oficial · 7 setores"));
    EXPECT_EQ(TrackMapHeader::menuText(false, false, QStringLiteral("Oficial"), 7),
              QStringLiteral("7 setores"));
}

TEST(SplitsRules, NamesGeometryAndHeat) {
    EXPECT_EQ(SplitsRules::columnName(QStringLiteral("Curva 12")), QStringLiteral("C12"));
    EXPECT_EQ(SplitsRules::columnName(QStringLiteral("Curvão")), QStringLiteral("Curvão"));
    EXPECT_EQ(SplitsRules::columnName(QStringLiteral("Reta oposta")), QStringLiteral("Reta oposta"));
    struct G {
        double offered;
        int n;
        double w, column;
        bool scrolls;
    } geometries[] = {{500, 12, 980, 60, true}, {980, 12, 980, 60, false},
                      {1200, 4, 1200, 1060.0 / 6, false}, {979, 12, 980, 60, false}};
    for (const auto& g : geometries) {
        const auto r = SplitsRules::geometry(g.offered, g.n);
        EXPECT_DOUBLE_EQ(r.contentWidth, g.w) << g.offered;
        EXPECT_DOUBLE_EQ(r.column, g.column) << g.offered;
        EXPECT_EQ(r.scrolls, g.scrolls) << g.offered;
    }
    struct H {
        double d, scale;
        bool best, counts;
        double opacity;
    } heats[] = {{0.3, 0.6, false, true, 0.165}, {0.9, 0.6, false, true, 0.03},
                 {0, 0.3, true, true, 0.55},     {-0.1, 0.3, false, true, 0.3},
                 {0, 0.3, false, true, 0.3},     {0.1, 0.3, true, false, 0}};
    for (const auto& h : heats)
        EXPECT_NEAR(SplitsRules::heatOpacity(h.d, h.scale, h.best, h.counts), h.opacity, 1e-12)
            << h.d;
}

TEST(SplitsRules, DifferenceTextsFormatTheMagnitudeFirst) {
    SplitReport report;
    report.best = {0.0, 12.0};
    struct Case {
        double x;
        int sector;
        bool delta;
        QString text;
    } cases[] = {
        {-0.0005, 0, true, QStringLiteral("\u22120,001")},  // was "+0,001"
        {-0.0004, 0, true, QStringLiteral("0,000")},        // was "+0,000"
        {0.0003, 0, true, QStringLiteral("0,000")},
        {0.0, 0, true, QStringLiteral("0,000")},
        {12.0123, 1, true, QStringLiteral("+0,012")},
        {12.345, 1, false, QStringLiteral("12:345")},
        {12.345, 5, true, QStringLiteral("12:345")},        // beyond the report's sectors
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitsRules::sectorText(c.x, c.sector, &report, c.delta), c.text) << c.x;
    EXPECT_EQ(Fmt::difference(0.1234), QStringLiteral("+0,123"));
    EXPECT_EQ(Fmt::difference(-1.5), QStringLiteral("\u22121,500"));
    EXPECT_EQ(Fmt::difference(0.0004), QStringLiteral("0,000"));
    EXPECT_EQ(Fmt::delta(-0.0005), QStringLiteral("\u22120,001 s"));
    EXPECT_EQ(SplitsRules::deviationText(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(SplitsRules::deviationText(0.12345), QStringLiteral("0,123"));
    const QStringList names{QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")};
    EXPECT_EQ(SplitsRules::rollingHelp({5, 2, {}}, names),
              QStringLiteral("A volta mais rápida de fato andada: do começo de C3 na volta 5 até o "
                             "mesmo ponto na volta 6"));
    EXPECT_EQ(SplitsRules::rollingHelp({4, 0, {}}, names),
              QStringLiteral("A volta 4 inteira: nenhuma volta começando em outro setor foi mais "
                             "rápida"));
}
