// Lap traces, analysis data, the aligner, lap cutting and track maps on the application side,
// with synthetic sessions over the real core.
#include <gtest/gtest.h>

#include <cmath>

#include "../../core/trace/synthetic.h"
#include "analysis/AnalysisData.h"
#include "analysis/LapAligner.h"
#include "analysis/LapTrace.h"
#include "analysis/TrackGate.h"
#include "analysis/TrackMap.h"

using namespace zavora;

namespace {

// A synthetic session as the application holds it.
XRKSession sessionOf(const synth::Session& s, double dx = 0, double dy = 0) {
    // The offset is in metres: each fix is projected around kLat0/kLon0, moved by dx and dy, then
    // turned back into degrees, so the application code still starts from latitude and longitude.
    XRKSession out;
    for (const auto& f : s.gps) {
        const auto p = nucleo::trace::project(f.lat, f.lon, synth::kLat0, synth::kLon0);
        const auto g = synth::fix_at(f.t, {p.x + dx, p.y + dy});
        out.gps.emplace_back(g.t, g.lat, g.lon, 20.0);
    }
    for (const auto& l : s.laps) {
        // The cast carries the numeric value over, so the kinds of the synthetic laps and
        // XRKLap::Kind have to keep the same numbering.
        out.laps.push_back({l.number, l.start, l.end, static_cast<XRKLap::Kind>(l.kind)});
    }
    return out;
}

// The same point sessionOf projects around. Traces made from it share one frame of metres, which
// lets the tests compare a measured offset with the dx and dy they asked for.
const GPSSample kOrigin(0, synth::kLat0, synth::kLon0, 0);

TEST(LapTraceApp, CircleSessionGivesOneTracePerLapAndNoneOutside) {
    XRKSession s = sessionOf(synth::drive(synth::circle(100), 2));
    std::vector<XRKLap> laps = s.laps;
    // Lap 9 runs from 5000 to 5010 s, long after the last fix of this two-lap session.
    laps.push_back({9, 5000, 5010, XRKLap::Kind::in});
    const auto traces = LapTrace::make(laps, s.gps, kOrigin);
    // The result keeps one slot per lap passed in, in the same order; a lap without fixes leaves
    // an empty slot, so the indexes still match `laps`.
    ASSERT_EQ(traces.size(), 3u);
    ASSERT_TRUE(traces[0]);
    // The circumference is 2π · 100 = 628.3 m.
    EXPECT_NEAR(traces[0]->length(), 628, 0.5);
    EXPECT_EQ(traces[0]->lap, laps[0]);
    EXPECT_FALSE(traces[2]);
    EXPECT_FALSE(LapTrace::make(laps[2], s.gps, kOrigin));
}

TEST(LapTraceApp, LookupsAtTheEdges) {
    LapTrace t;
    // 421 points, 1 m and 0.05 s apart: the lap is 420 m long and lasts 21 s.
    for (int i = 0; i <= 420; ++i) {
        t.distance.push_back(i);
        t.time.push_back(i / 20.0);
        t.x.push_back(i);
        t.y.push_back(0);
    }
    // The position is scaled by the ratio of the two lap lengths: 200 of 400 m is half the
    // reference lap, so half of 420 m, index 210. A distance far beyond the end stops at the last
    // index.
    EXPECT_EQ(t.indexAtReferenceDistance(200, 400), 210);
    EXPECT_EQ(t.indexAtReferenceDistance(1e300, 400), 420);
    // Outside the lap the time is held at its ends: 21 s past the finish, 0 s before the start.
    EXPECT_EQ(t.timeAtDistance(1000), t.time.back());
    EXPECT_EQ(t.timeAtDistance(-5), 0.0);
    // Between two points the position is interpolated: 10.5 m lies midway between x = 10 and x =
    // 11.
    EXPECT_EQ(t.pointAtDistance(10.5).first, 10.5);
    EXPECT_EQ(t.indexAtTime(1.0), 20);
    EXPECT_EQ(t.indexAtTime(1e9), 420);
    // An empty trace answers with index 0 and fraction 0. That index points at nothing, so a
    // caller still has to check for points before using it.
    EXPECT_EQ(LapTrace{}.indexAtTime(3), 0);
    EXPECT_EQ(LapTrace{}.segment(3), (std::pair<qsizetype, double>{0, 0.0}));
    // Only the coordinates move, 5 + 3 = 8 and 0 - 2 = -2; the times stay as they were.
    const LapTrace moved = t.translated(3, -2);
    EXPECT_EQ(moved.x[5], 8);
    EXPECT_EQ(moved.y[5], -2);
    EXPECT_EQ(moved.time, t.time);
}

TEST(LapTraceApp, OffsetOfAShiftedLapComesBack) {
    const auto sq = synth::rounded_square(150, 20);
    XRKSession a = sessionOf(synth::drive(sq, 1));
    XRKSession b = sessionOf(synth::drive(sq, 1), 3, -2);
    const auto ta = LapTrace::make(a.laps[0], a.gps, kOrigin);
    const auto tb = LapTrace::make(b.laps[0], b.gps, kOrigin);
    ASSERT_TRUE(ta && tb);
    // The offset tells where the other lap lies seen from this one, so it has the sign of the
    // displacement. LapAligner::shift, tested below, gives the opposite sign.
    const auto o = ta->offset(*tb);
    EXPECT_NEAR(o.first, 3, 0.1);
    EXPECT_NEAR(o.second, -2, 0.1);
}

TEST(AnalysisDataApp, ExcludedLapsLeaveLapsButKeepTheirTraces) {
    XRKSession s = sessionOf(synth::drive(synth::circle(100), 3));
    s.laps[0].kind = XRKLap::Kind::out;
    // With no origin given, the first fix of the session becomes the origin. The last argument
    // holds lap numbers, not indexes.
    const AnalysisData d(s, std::nullopt, {2});
    EXPECT_EQ(d.origin, s.gps.front());
    EXPECT_EQ(d.traces.size(), 3u);
    const auto laps = d.laps();
    // Only the excluded lap leaves the list. The out lap stays in it, so index 1 is lap 3,
    // although bestLap passes over the out lap too.
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_EQ(laps[1].number, 3);
    ASSERT_TRUE(d.bestLap());
    EXPECT_EQ(d.bestLap()->number, 3);  // lap 1 is an out lap, lap 2 is excluded
    const auto c = d.coordinate(0, 0);
    EXPECT_EQ(c.first, d.origin->lat);

    // A session without fixes has no origin to convert from, and coordinate answers (0, 0) for
    // whatever position it is asked.
    const AnalysisData none(XRKSession{}, std::nullopt, {});
    EXPECT_TRUE(none.traces.empty());
    EXPECT_FALSE(none.bestLap());
    EXPECT_EQ(none.coordinate(5, 5), (std::pair<double, double>{0, 0}));
    // The index of the first value not below the one sought: the first of the two 2s is at 1, and
    // a value above them all gives the size.
    EXPECT_EQ(Telemetry::lowerBound({1, 2, 2, 3}, 2), 1);
    EXPECT_EQ(Telemetry::lowerBound({1, 2}, 5), 2);
}

TEST(LapAlignerApp, SessionAlignerOnItsAverageLineGivesSectorTimesAndChecks) {
    const auto sq = synth::rounded_square(150, 20);
    const AnalysisData d(sessionOf(synth::drive(sq, 3)), kOrigin, {});
    // Without a track map the aligner builds its line from the session's own laps.
    const auto aligner = LapAligner::make(d, nullptr);
    ASSERT_TRUE(aligner);
    ASSERT_NE(aligner->finish(), nullptr);
    EXPECT_EQ(aligner->apexes.size(), 4u);
    // Traces are looked up by lap number, so at(2) is lap 2.
    const LapTrace& t = d.traces.at(2);
    const LapTrace& ref = d.traces.at(1);
    EXPECT_TRUE(aligner->follows(t));
    // The second sector ends at the full length of the line; only then do the two sector times add
    // up to the whole lap.
    const double L = aligner->line.length();
    const auto times =
        aligner->sectorTimes(t, {{QUuid::createUuid(), "a", L / 2}, {QUuid::createUuid(), "b", L}});
    ASSERT_TRUE(times);
    EXPECT_NEAR((*times)[0] + (*times)[1], t.time.back(), 1e-6);
    // The synthetic laps are driven alike, so the gap between them stays near zero along the whole
    // line.
    for (double v : aligner->delta(t, ref)) ASSERT_NEAR(v, 0, 0.05);
    // A GPS hole of 0.6 s inside lap 2.
    std::vector<GPSSample> gps = d.session.gps;
    const double hole = std::floor(t.lap.start) + 20;  // on a whole second: fixes every 0.1 s
    // The 0.01 s margins keep the fixes on both edges. Those at +0.1 to +0.5 s go, which leaves
    // 0.6 s between the two neighbours that remain.
    std::erase_if(gps, [&](const GPSSample& g) { return g.t > hole + 0.01 && g.t < hole + 0.59; });
    const DeltaCheck c = aligner->check(t, ref, std::nullopt, gps, std::nullopt);
    ASSERT_EQ(c.issues.size(), 1u);
    // An issue's text starts in lower case and has no full stop; summary adds the capital and the
    // stop.
    EXPECT_EQ(c.issues[0].text, QStringLiteral("o GPS ficou 0,6 s sem sinal nesta volta"));
    EXPECT_EQ(c.summary(), QStringLiteral("O GPS ficou 0,6 s sem sinal nesta volta."));
}

TEST(LapAlignerApp, ShiftOfASessionOffByThreeAndMinusTwo) {
    const auto sq = synth::rounded_square(150, 20);
    const AnalysisData ref(sessionOf(synth::drive(sq, 3)), kOrigin, {});
    const auto aligner = LapAligner::make(ref, nullptr);
    ASSERT_TRUE(aligner);
    const AnalysisData off(sessionOf(synth::drive(sq, 3), 3, -2), kOrigin, {});
    // The shift is the correction that brings the other session onto this line: it was displaced
    // by (3, -2), so it has to move by (-3, 2).
    const Shift s = aligner->shift(off);
    EXPECT_NEAR(s.first, -3, 0.1);
    EXPECT_NEAR(s.second, 2, 0.1);
    const auto laps = aligner->laps(off, s);
    EXPECT_EQ(laps.size(), 3u);
    EXPECT_TRUE(aligner->laps(AnalysisData{}, s).empty());
}

TEST(TrackMapApp, MadeFromALapWithNamesTheUserGave) {
    const auto sq = synth::rounded_square(150, 20);
    const AnalysisData d(sessionOf(synth::drive(sq, 1)), kOrigin, {});
    const LapTrace& t = d.traces.at(1);
    const TrackMap m = TrackMap::make(
        QStringLiteral("Kartódromo"), QStringLiteral("Traçado"), QStringLiteral("volta 1"), t, d,
        [](const TrackCorner& c, const GeoPoint&) -> std::optional<QString> {
            // Returning nothing leaves the default name, "Curva" and the corner's number.
            if (c.number == 2) return QStringLiteral("Curva do Lago");
            return std::nullopt;
        });
    ASSERT_EQ(m.sectors.size(), 4u);
    EXPECT_EQ(m.sectors[0].name, QStringLiteral("Curva 1"));
    EXPECT_EQ(m.sectors[1].name, QStringLiteral("Curva do Lago"));
    EXPECT_EQ(m.sectors[3].end, m.length());
    EXPECT_TRUE(m.matches(t, *d.origin));
    // A lap moved 100 m sideways no longer fits the map, though its shape is the same.
    EXPECT_FALSE(m.matches(t.translated(100, 0), *d.origin));
    // The answer is a distance along the map in metres, not a point index. Map points are 2 m
    // apart, hence the tolerance.
    EXPECT_NEAR(m.nearest(t.x[300], t.y[300], *d.origin), 300, 2);
    const LapTrace line = m.trace(*d.origin);
    EXPECT_EQ(line.length(), m.length());
    EXPECT_EQ(TrackMap{}.trace().distance.size(), 0u);
    // Given a map, the aligner takes the map's line exactly instead of working one out from the
    // laps.
    const auto aligner = LapAligner::make(d, &m);
    ASSERT_TRUE(aligner);
    EXPECT_EQ(aligner->line, line);
}

TEST(TrackGateApp, GateOnATrace) {
    LapTrace t;
    // A straight line along +x, so the gate's direction at the start has to be (1, 0).
    for (int i = 0; i <= 100; ++i) {
        t.distance.push_back(i);
        t.time.push_back(i);
        t.x.push_back(i);
        t.y.push_back(0);
    }
    const auto g = TrackGate::on(t, 0, 7);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->dx, 1.0);
    EXPECT_EQ(g->station, 0.0);
    // Only x is cut, so the columns no longer have equal lengths; such a trace gives no gate.
    t.x.resize(3);
    EXPECT_FALSE(TrackGate::on(t, 0, 7));
}

}  // namespace
