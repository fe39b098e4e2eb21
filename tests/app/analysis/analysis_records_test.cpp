// Application records of the lap analysis: split reports, the delta check, track maps (JSON,
// geometry, sector edits) and gates, over the real core.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

#include "../../core/trace/synthetic.h"
#include "analysis/DeltaCheck.h"
#include "analysis/SplitReport.h"
#include "analysis/TrackCorner.h"
#include "analysis/TrackGate.h"
#include "analysis/TrackMap.h"

using namespace zavora;

namespace {

std::vector<double> endsOf(const TrackMap& m) {
    std::vector<double> e;
    for (const auto& s : m.sectors) e.push_back(s.end);
    return e;
}

TrackMap mapOfPoints(int n) {
    TrackMap m;
    m.id = QUuid::createUuid();
    m.track = QStringLiteral("Kartódromo");
    m.name = QStringLiteral("Traçado 1");
    m.source = QStringLiteral("volta 3");
    // The points run due north, about 1.1 m apart on the ground. The map's length doesn't depend
    // on that spacing: it counts 2 m for each step from one point to the next.
    for (int i = 0; i < n; ++i) m.points.push_back({45.0 + i * 1e-5, 7.0});
    return m;
}

TrackSector sector(const char* name, double end) {
    return {QUuid::createUuid(), QString::fromUtf8(name), end};
}

TEST(SplitReportApp, WorkedExampleGivesBestLapIdealAndRolling) {
    // Lap 3 has no sector times and drops out of the report. In the other two the sectors add up
    // to the lap: 30 + 31 + 32 = 93 and 29 + 30.5 + 33 = 92.5.
    const std::vector<SplitReport::Lap> laps{
        {3, 99, std::nullopt, false},
        {4, 93.0, std::vector<double>{30.0, 31.0, 32.0}, false},
        {5, 92.5, std::vector<double>{29.0, 30.5, 33.0}, false}};
    const auto r = SplitReport::make(laps);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->laps.size(), 2u);
    EXPECT_EQ(r->laps[0], laps[1]);
    EXPECT_EQ(r->bestLap, laps[2]);
    // The best of each sector, whichever lap it comes from: 29 + 30.5 + 32 = 91.5.
    EXPECT_DOUBLE_EQ(r->ideal(), 91.5);
    const auto roll = r->rolling();
    // The best run of three sectors in a row may cross the finish line. Here it starts in the last
    // sector of lap 4 (index 2, counted from 0) and goes on into lap 5: 32 + 29 + 30.5 = 91.5.
    EXPECT_EQ(roll.lap, 4);
    EXPECT_EQ(roll.sector, 2);
    EXPECT_DOUBLE_EQ(roll.time(), 91.5);
    const auto dev = r->deviation();
    ASSERT_TRUE(dev);
    // The sample deviation, which divides by n - 1: 30 and 29 lie 0.5 from their mean, so the root
    // of (0.25 + 0.25) / 1.
    EXPECT_NEAR(dev->sectors[0], std::sqrt(0.5), 1e-12);
    // Without a single lap that has sector times there is no report at all.
    EXPECT_FALSE(SplitReport::make({{1, 90, std::nullopt, false}}));
    EXPECT_FALSE(SplitReport::make({}));
}

TEST(DeltaCheckApp, LevelAndSummary) {
    DeltaCheck none;
    EXPECT_EQ(none.level(), DeltaCheck::Level::ok);
    EXPECT_EQ(none.summary(), QString());
    DeltaCheck c{
        {{DeltaCheck::Level::caution, QStringLiteral("o GPS ficou 0,6 s sem sinal nesta volta")},
         {DeltaCheck::Level::bad,
          QStringLiteral("Referência: o GPS não passou por 3 de 100 pontos de alinhamento")}}};
    // The worst issue sets the level, whatever its place in the list.
    EXPECT_EQ(c.level(), DeltaCheck::Level::bad);
    EXPECT_EQ(c.summary(),
              QStringLiteral("O GPS ficou 0,6 s sem sinal nesta volta.\n"
                             "Referência: o GPS não passou por 3 de 100 pontos de alinhamento."));
}

TEST(DeltaCheckApp, ReadsLevelTwoAsBadAndAnyOtherAsCaution) {
    WireWriter w;
    w.u8(0);
    // The number of issues, then for each one a level byte and its text. An unknown level such as
    // 7 is read as a caution, so the issue isn't lost.
    w.u32(2);
    w.u8(2);
    w.str(QStringLiteral("a"));
    w.u8(7);
    w.str(QStringLiteral("b"));
    const QByteArray& b = w.bytes();
    WireReader r({reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size())});
    const DeltaCheck c = DeltaCheck::read(r);
    ASSERT_EQ(c.issues.size(), 2u);
    EXPECT_EQ(c.issues[0].level, DeltaCheck::Level::bad);
    EXPECT_EQ(c.issues[1].level, DeltaCheck::Level::caution);
}

TEST(TrackMapApp, GeometryOfThreeHundredAndOnePoints) {
    TrackMap m = mapOfPoints(301);
    // 300 steps of 2 m.
    EXPECT_EQ(m.length(), 600.0);
    // The nearest point wins: 599 / 2 = 299.5, rounded up to 300.
    EXPECT_EQ(m.point(599), m.points[300]);
    EXPECT_EQ(m.point(1000), m.points.back());
    EXPECT_EQ(m.point(-5), m.points.front());
    // Distances outside the map stop at its ends. NaN fails every ordered comparison, so limits
    // alone may not catch it; it has to come out as the first point.
    EXPECT_EQ(m.point(NAN), m.points.front());
    m.sectors = {sector("a", 100), sector("b", 250), sector("c", 590)};
    const auto b = m.bounds();
    ASSERT_EQ(b.size(), 3u);
    // Each sector begins where the one before it ends. The last runs to the map's length, 600,
    // even though its stored end is 590.
    EXPECT_EQ(b[2], (std::pair<double, double>{250, 600}));
    EXPECT_EQ(TrackMap{}.point(3), (GeoPoint{}));
    EXPECT_EQ(TrackMap{}.length(), 0.0);
}

TEST(TrackMapApp, JsonRoundTripAndMissingKeys) {
    TrackMap m = mapOfPoints(5);
    m.sectors = {sector("Curva 1", 4), sector("S2", 8)};
    const QJsonObject o = m.toJson();
    // The identifier is written in capitals and without braces.
    EXPECT_EQ(o.value("id").toString(), m.id.toString(QUuid::WithoutBraces).toUpper());
    const auto back = TrackMap::fromJson(o);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
    for (const char* key : {"id", "track", "name", "source", "points", "sectors"}) {
        // A fresh copy each time, so exactly one key is absent; every one of the six is required.
        QJsonObject missing = o;
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(TrackMap::fromJson(missing)) << key;
    }
    QJsonObject badSector = o;
    QJsonArray secs = o.value("sectors").toArray();
    // Qt's JSON values are copies, so the edited sector has to be put back into the array and the
    // array into the object.
    QJsonObject s0 = secs[0].toObject();
    s0.remove("end");
    secs[0] = s0;
    badSector["sectors"] = secs;
    // One sector without its end refuses the whole map.
    EXPECT_FALSE(TrackMap::fromJson(badSector));
}

TEST(TrackMapApp, SectorEditsFollowTheCoreRules) {
    TrackMap m = mapOfPoints(301);
    m.sectors = {sector("a", 100), sector("b", 250), sector("c", 600)};
    const QUuid firstId = m.sectors[0].id;
    // Too close to the split at 100: sectors keep at least 5 m, so nothing changes.
    m.addSplit(103);
    EXPECT_EQ(endsOf(m), (std::vector<double>{100, 250, 600}));
    // 180 falls inside "b" (100 to 250). The part that ends at 250 becomes the new sector, named
    // after the new count of four, and the first sector keeps its identifier.
    m.addSplit(180);
    EXPECT_EQ(endsOf(m), (std::vector<double>{100, 180, 250, 600}));
    EXPECT_EQ(m.sectors[2].name, QStringLiteral("Setor 4"));
    EXPECT_EQ(m.sectors[0].id, firstId);
    // A split can't pass its neighbour: 300 is held to 180 - 5 = 175.
    m.moveSplit(0, 300);
    EXPECT_EQ(m.sectors[0].end, 175);
    // The end of the last sector is the finish, so it stays where it is.
    m.moveSplit(3, 10);
    EXPECT_EQ(m.sectors[3].end, 600);
    // Removing the split at 175 joins the first two sectors into one that ends at 180. An index
    // outside the list, as in the next call, does nothing.
    m.removeSplit(0);
    EXPECT_EQ(endsOf(m), (std::vector<double>{180, 250, 600}));
    m.removeSplit(5);
    EXPECT_EQ(m.sectors.size(), 3u);

    TrackMap two = mapOfPoints(301);
    two.sectors = {sector("a", 100), sector("b", 590)};
    // The sector left over is the last one, so its end goes to the map's length, 600, and not to
    // the stored 590.
    two.removeSplit(0);
    ASSERT_EQ(two.sectors.size(), 1u);
    EXPECT_EQ(two.sectors[0].end, 600);
}

TEST(TrackMapApp, EqualAndCornerSectors) {
    // Asking for no sectors still gives one, which covers the whole lap.
    EXPECT_EQ(TrackMap::equal(0, 600).size(), 1u);
    const auto four = TrackMap::equal(4, 600);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[1].name, QStringLiteral("S2"));
    EXPECT_NE(four[0].id, four[1].id);

    // A map of the rounded square: one sector per corner, the last ending at the length.
    const auto sq = synth::trace_of(synth::rounded_square(150, 20));
    TrackMap m;
    // Every second point is taken, because a map assumes 2 m between its points.
    for (std::size_t i = 0; i < sq.x.size(); i += 2) {
        const auto f = synth::fix_at(0, {sq.x[i], sq.y[i]});
        m.points.push_back({f.lat, f.lon});
    }
    m.setCornerSectors();
    ASSERT_EQ(m.sectors.size(), 4u);
    EXPECT_EQ(m.sectors[0].name, QStringLiteral("Curva 1"));
    EXPECT_EQ(m.sectors[3].name, QStringLiteral("Curva 4"));
    EXPECT_EQ(m.sectors[3].end, m.length());
    m.setEqualSectors(3);
    // The last end equals the length exactly, with no rounding left over from the division by
    // three.
    EXPECT_EQ(m.sectors[2].end, m.length());
}

TEST(TrackGateApp, NormalisesAndCrossesThroughTheCore) {
    const TrackGate g(0, 0, 3, 4, 5, 0);
    // The direction (3, 4) has length 5 and is stored as (0.6, 0.8).
    EXPECT_DOUBLE_EQ(g.dx, 0.6);
    // Along the direction: 3 · 0.6 + 4 · 0.8 = 5. The lateral distance is positive to the left: 4
    // · 0.8 + 3 · 0.6 = 5.
    EXPECT_DOUBLE_EQ(g.along(3, 4), 5);
    EXPECT_DOUBLE_EQ(g.lateral(-4, 3), 5);
    const TrackGate east(0, 0, 1, 0, 5, 0);
    // The result is a fractional index: x goes from -1 at index 1 to 1 at index 2 and meets the
    // gate halfway, at 1.5.
    EXPECT_EQ(east.crossings({-2, -1, 1, 2}, {0, 0, 0, 0}, 60), (std::vector<double>{1.5}));
    // Crossing against the gate's direction doesn't count.
    EXPECT_TRUE(east.crossings({2, 1, -1}, {0, 0, 0}, 60).empty());
    // A zero direction can't be normalised, and a gate built with one reports no crossings.
    EXPECT_TRUE(TrackGate(0, 0, 0, 0, 5, 0).crossings({-1, 1}, {0, 0}, 60).empty());
}

}  // namespace
