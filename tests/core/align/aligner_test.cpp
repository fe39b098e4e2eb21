// The lap aligner: gate stations, knots, mapping, stations, deltas, following the line and sector
// times, directly and through operations 36 to 43.
#include "align/aligner.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../trace/synthetic.h"
#include "codec/align.h"
#include "codec/trace.h"

namespace {

using nucleo::align::Aligner;
using nucleo::align::map;
using nucleo::trace::Trace;

// A trace of `length` metres of the path starting at arc length s0.
Trace part_of(const synth::Path& p, double s0, double length, double speed = 20) {
    // Distance and time start at 0 wherever s0 lies on the path, with one point per metre. fmod
    // wraps past the end, so a trace can cross the finish of a closed path. A fractional length is
    // cut for the points but not for the lap's end time.
    Trace t;
    t.lap = {1, 0, length / speed, nucleo::trace::LapKind::timed};
    for (int i = 0; i <= int(length); ++i) {
        const auto q = p.at(std::fmod(s0 + i, p.length));
        t.distance.push_back(i);
        t.time.push_back(i / speed);
        t.x.push_back(q.x);
        t.y.push_back(q.y);
    }
    return t;
}

std::vector<double> stations_of(const Aligner& a) {
    std::vector<double> s;
    for (const auto& g : a.gates) s.push_back(g.station);
    return s;
}

TEST(Aligner, StraightLineGetsAGateEveryTenMetres) {
    const Aligner a = Aligner::make(synth::straight(1000), 10, 15);
    EXPECT_TRUE(a.apexes.empty());
    const auto s = stations_of(a);
    // Gates stand at 0, 10 and so on up to 990. The end at 1000 gets none, and the finish is the
    // gate at station 0.
    ASSERT_EQ(s.size(), 100u);
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], 10.0 * i, 1e-9);
    ASSERT_NE(a.finish(), nullptr);
    EXPECT_EQ(a.finish()->station, 0.0);
}

TEST(Aligner, SpacingBelowFiveIsRaisedToFive) {
    // NaN belongs here because it compares false with everything, so a plain "less than five" test
    // would let it through. Each of these values must act as 5, which gives 100 / 5 = 20 gates.
    for (double spacing : {2.0, 0.0, -3.0, double(NAN)}) {
        SCOPED_TRACE(spacing);
        EXPECT_EQ(Aligner::make(synth::straight(100), spacing, 15).gates.size(), 20u);
    }
}

TEST(Aligner, CornerApexesAreAnchorsBetweenEqualParts) {
    const synth::Path sq = synth::rounded_square(150, 20);
    const Aligner a = Aligner::make(synth::trace_of(sq), 10, 15);
    ASSERT_EQ(a.apexes.size(), 4u);
    const auto s = stations_of(a);
    for (double apex : a.apexes) {
        // An exact search works because a gate is placed at the apex's own station, not at the
        // nearest multiple of the spacing.
        EXPECT_NE(std::find(s.begin(), s.end(), apex), s.end()) << apex;
    }
    // The stretch between two anchors is divided evenly, so gates may stand closer than the
    // spacing but not further apart.
    for (std::size_t i = 1; i < s.size(); ++i) EXPECT_LE(s[i] - s[i - 1], 10.0 + 1e-9);
}

TEST(Aligner, EmptyOrTinyLinesHaveNoGatesAndMapByDistance) {
    // Even 6 m of line is too short for gates. Without them the optional results are empty, and
    // delta still returns one zero per sample, so its size can be relied on.
    for (const Trace& line : {Trace{}, synth::straight(2), synth::straight(6)}) {
        const Aligner a = Aligner::make(line, 10, 15);
        EXPECT_TRUE(a.gates.empty());
        const Trace t = synth::straight(100);
        EXPECT_TRUE(a.knots(t).empty());
        EXPECT_EQ(a.finish(), nullptr);
        EXPECT_FALSE(a.follows(t));
        EXPECT_FALSE(a.cuts(t, std::vector<double>{50}));
        EXPECT_FALSE(a.sector_times(t, std::vector<double>{50}));
        EXPECT_EQ(a.delta(t, t), std::vector<double>(t.distance.size(), 0.0));
    }
    const Aligner empty = Aligner::make(Trace{}, 10, 15);
    // With no knots to map through, stations fall back to the trace's own distances.
    EXPECT_EQ(empty.stations(synth::straight(50)), synth::straight(50).distance);
}

TEST(Map, KnotsInterpolateAndRunOnWithSlopeOne) {
    const std::vector<double> xs{10, 20}, ys{110, 120};
    // Outside the knots the offset of the nearest one is kept: 5 lies 5 before the first knot,
    // giving 110 - 5 = 105, and 25 lies 5 past the last, giving 120 + 5 = 125.
    EXPECT_EQ(map(xs, ys, 5, 0), 105);
    EXPECT_EQ(map(xs, ys, 25, 0), 125);
    EXPECT_EQ(map(xs, ys, 15, 0), 115);
    // With no knots the last argument is the offset: 15 + 3 = 18.
    EXPECT_EQ(map({}, {}, 15, 3), 18);
    // A single knot has no segment to interpolate, so slope one applies around it and 12 maps to
    // 50 + 2 = 52.
    const std::vector<double> one{10}, oney{50};
    EXPECT_EQ(map(one, oney, 10, 0), 50);
    EXPECT_EQ(map(one, oney, 12, 0), 52);
}

TEST(Aligner, LineItselfIsPinnedAtBothEndsAndHasNoDelta) {
    const Trace line = synth::trace_of(synth::rounded_square(150, 20));
    const Aligner a = Aligner::make(line, 10, 15);
    const auto k = a.knots(line);
    ASSERT_GE(k.size(), 2u);
    // The ends are compared exactly because they are pinned to 0 and to the full length. Stations
    // in between are interpolated and get a tolerance.
    EXPECT_EQ(k.front().d, 0.0);
    EXPECT_EQ(k.front().s, 0.0);
    EXPECT_EQ(k.back().d, line.length());
    EXPECT_EQ(k.back().s, line.length());
    const auto st = a.stations(line);
    for (std::size_t i = 0; i < st.size(); ++i) ASSERT_NEAR(st[i], line.distance[i], 1e-6);
    for (double d : a.delta(line, line)) ASSERT_EQ(d, 0.0);
    EXPECT_TRUE(a.follows(line));
}

TEST(Aligner, TraceStartingTenMetresBeforeTheEndStartsAtMinusTen) {
    const synth::Path c = synth::circle(100);
    const Aligner a = Aligner::make(synth::trace_of(c), 10, 15);
    const Trace t = part_of(c, c.length - 10, 300);
    // The start is given as -10 and not as the line's length less 10, so stations keep rising
    // across the finish. The first knot is the finish itself, station 0, met about 10 m into the
    // trace. One metre of tolerance matches the point spacing.
    EXPECT_NEAR(a.start_station(t), -10, 1.0);
    const auto k = a.knots(t);
    ASSERT_FALSE(k.empty());
    EXPECT_EQ(k.front().s, 0.0);
    EXPECT_NEAR(k.front().d, 10, 1.0);
}

TEST(Aligner, FollowsWithinFivePercentOfTheLineLength) {
    const Aligner a = Aligner::make(synth::trace_of(synth::circle(100)), 10, 15);
    // A circle's length grows in step with its size, so 104 is 4 % longer than the line and
    // passes, while 106 is 6 % longer and does not.
    EXPECT_TRUE(a.follows(synth::trace_of(synth::circle(104))));
    EXPECT_FALSE(a.follows(synth::trace_of(synth::circle(106))));
}

TEST(Aligner, CutsAndSectorTimesOfTheLineItself) {
    const Trace line = synth::trace_of(synth::rounded_square(150, 20));
    const Aligner a = Aligner::make(line, 10, 15);
    const double L = line.length();
    // The bounds are the sector ends, and the last one is the line's length. The cuts are the
    // distances where the sectors begin, so 0 comes first and L is not among them.
    const auto c = a.cuts(line, std::vector<double>{100, 250, L});
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 3u);
    EXPECT_NEAR((*c)[0], 0, 1e-6);
    EXPECT_NEAR((*c)[1], 100, 1e-6);
    EXPECT_NEAR((*c)[2], 250, 1e-6);
    const auto times = a.sector_times(line, std::vector<double>{100, 250, L});
    ASSERT_TRUE(times);
    // At 20 m/s the first 100 m take 5 s and the next 150 m take 7.5 s.
    EXPECT_NEAR((*times)[0], 5.0, 1e-6);
    EXPECT_NEAR((*times)[1], 7.5, 1e-6);
    EXPECT_NEAR((*times)[2], (L - 250) / 20, 1e-6);
    const auto whole = a.sector_times(line, std::vector<double>{L});
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 1u);
    EXPECT_NEAR((*whole)[0], line.time.back(), 1e-9);
    // A trace that does not run along the line gets an empty result, so callers must check it
    // before reading cuts.
    EXPECT_FALSE(a.cuts(synth::straight(100), std::vector<double>{L}));
}

TEST(AlignerOps, NewKnotsAndSectorTimesOverTheBridge) {
    const Trace line = synth::trace_of(synth::circle(100));
    nucleo::wire::W w;
    nucleo::codec::put_trace(w, line);
    w.f64(10);
    w.f64(15);
    const synth::Reply made = synth::call(36, w);
    ASSERT_TRUE(made.ok());
    auto in = made.reader();
    // The reply holds the gates and then the apexes, and must be read in that order. ok() is
    // checked after both reads, before either value is used.
    const auto gates = in.list(nucleo::codec::get_gate);
    const auto apexes = in.f64s();
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(gates, Aligner::make(line, 10, 15).gates);

    // Operation 43 takes the line, its gates and apexes, then the trace to measure and the sector
    // bounds. The gates and apexes come from the first reply, which tests that they survive the
    // trip back. Here the line is also the trace measured.
    nucleo::wire::W k;
    nucleo::codec::put_trace(k, line);
    nucleo::codec::put_gates(k, gates);
    k.f64s(apexes);
    nucleo::codec::put_trace(k, line);
    k.f64s(std::vector<double>{line.length()});
    const synth::Reply st = synth::call(43, k);
    ASSERT_TRUE(st.ok());
    auto sin = st.reader();
    // The first byte says whether times follow. It must be 1 before the list is read.
    ASSERT_EQ(sin.u8(), 1);
    const auto times = sin.f64s();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_NEAR(times[0], line.time.back(), 1e-9);
}

}  // namespace
