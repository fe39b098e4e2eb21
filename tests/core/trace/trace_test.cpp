// Lap traces built from GPS fixes, their lookups and their comparisons, directly and through
// operations 20 to 23.
#include "codec/trace.h"

#include <gtest/gtest.h>

#include <cmath>

#include "codec/session.h"
#include "synthetic.h"
#include "trace/trace.h"

namespace {

using nucleo::trace::Fix;
using nucleo::trace::Lap;
using nucleo::trace::LapKind;
using nucleo::trace::Trace;

// Fixes along the x axis, one every `step` metres and `dt` seconds from t = 0.
std::vector<Fix> line_fixes(int n, double step, double dt, double t0 = 0) {
    std::vector<Fix> out;
    // With y = 0 each fix sits on the origin's latitude, so a trace built around kOrigin reads
    // back x = i × step.
    for (int i = 0; i < n; ++i) out.push_back(synth::fix_at(t0 + i * dt, {i * step, 0}));
    return out;
}

TEST(Trace, CircleOfRadius100IsOnePointPerMetreAnd628MetresLong) {
    // The defaults give 20 m/s at 10 Hz, a fix every 2 m, with 5 s of driving before and after the
    // lap. The lap starts on a fix but ends, 31.416 s later, between two.
    const synth::Session s = synth::drive(synth::circle(100), 1);
    const auto t = Trace::from_gps(s.laps[0], s.gps, synth::kOrigin, 0, 0);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->length(), 628.0, 0.5);
    ASSERT_EQ(t->distance.size(), t->x.size());
    ASSERT_EQ(t->distance.size(), t->time.size());
    // The last point is left out because it carries the exact length, not a whole metre.
    for (std::size_t i = 0; i + 1 < t->distance.size(); ++i) ASSERT_EQ(t->distance[i], double(i));
    EXPECT_EQ(t->time.front(), 0.0);
    // Times count from the lap's start, so the last one is the lap's duration.
    EXPECT_NEAR(t->time.back(), s.laps[0].end - s.laps[0].start, 1e-6);
    // Every point lies on the circle of radius 100 centred at (0, 100).
    for (std::size_t i = 0; i < t->x.size(); i += 37) {
        // The chord between fixes 2 m apart dips only about 5 mm inside the circle, well within
        // the tolerance.
        EXPECT_NEAR(std::hypot(t->x[i], t->y[i] - 100), 100, 0.1);
    }
}

TEST(Trace, LapOf123Point4MetresEndsWithItsExactLength) {
    // 12.34 m per fix, lap exactly on fixes 0 and 10.
    const auto gps = line_fixes(11, 12.34, 1.0);
    const auto t = Trace::from_gps({1, 0, 10, LapKind::timed}, gps, synth::kOrigin, 0, 0);
    ASSERT_TRUE(t);
    // Whole metres 0 to 123 make 124 points, and the end at 123.4 m adds one.
    ASSERT_EQ(t->distance.size(), 125u);
    EXPECT_EQ(t->distance[123], 123.0);
    EXPECT_NEAR(t->distance[124], 123.4, 1e-6);
}

TEST(Trace, LengthWithinAMillionthOfAWholeMetreGetsNoExtraPoint) {
    // Ten steps make 123.0000005 m. The excess of 0.0000005 is under a millionth of a metre, so
    // the trace stops at 123 and that is its last distance.
    const auto gps = line_fixes(11, 12.30000005, 1.0);
    const auto t = Trace::from_gps({1, 0, 10, LapKind::timed}, gps, synth::kOrigin, 0, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->distance.size(), 124u);
    EXPECT_EQ(t->distance.back(), 123.0);
}

TEST(Trace, TooFewPointsOrTooShortAPathHasNoTrace) {
    struct Case {
        int fixes;
        double step;
        bool has;
    } cases[] = {{9, 10, false}, {10, 10, true}, {11, 4.999, false}, {11, 5.01, true}};
    // The rows straddle two limits. Nine fixes are too few even over 80 m, while ten over 90 m
    // pass; eleven over 49.99 m are too short, while 50.1 m is enough.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixes);
        const auto gps = line_fixes(c.fixes, c.step, 1.0);
        // The lap ends exactly on the last fix, so every fix lies inside it.
        const Lap lap{1, 0, double(c.fixes - 1), LapKind::timed};
        EXPECT_EQ(Trace::from_gps(lap, gps, synth::kOrigin, 0, 0).has_value(), c.has);
    }
    EXPECT_FALSE(Trace::from_gps({1, 0, 10, LapKind::timed}, {}, synth::kOrigin, 0, 0));
}

TEST(Trace, StartBetweenCloseFixesIsInterpolatedAndAcrossAGapIsNot) {
    auto gps = line_fixes(30, 10, 1.0);  // fixes at t = 0, 1, 2, …
    // The start at 2.5 s is halfway between the fixes at 20 m and 30 m, so the trace begins at 25
    // m with time 0.
    const auto close = Trace::from_gps({1, 2.5, 20, LapKind::timed}, gps, synth::kOrigin, 0, 0);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->time.front(), 0.0);
    EXPECT_NEAR(close->x.front(), 25.0, 1e-6);
    // A 1.5 s gap around the start: the trace starts at the next fix.
    for (Fix& f : gps) {
        // Moves the fixes from 3 s on, so the neighbours of the start are now at 2 and 3.5 s.
        if (f.t >= 3) f.t += 0.5;
    }
    const auto gap = Trace::from_gps({1, 2.5, 20, LapKind::timed}, gps, synth::kOrigin, 0, 0);
    ASSERT_TRUE(gap);
    // Time still counts from the lap's start at 2.5 s, so a trace that begins late has a first
    // time above 0: 3.5 - 2.5 = 1.
    EXPECT_NEAR(gap->time.front(), 1.0, 1e-9);  // fix at 3.5 s
    EXPECT_NEAR(gap->x.front(), 30.0, 1e-6);
}

TEST(Trace, LookupsByDistanceClampAtBothEnds) {
    const Trace t = synth::straight(100);
    EXPECT_EQ(t.time_at(500), t.time.back());
    EXPECT_EQ(t.time_at(-5), 0.0);
    // NaN is looked up like a distance before the start.
    EXPECT_EQ(t.time_at(NAN), 0.0);
    EXPECT_NEAR(t.point(10.25).x, 10.25, 1e-12);
    EXPECT_EQ(t.point(1e300).x, 100.0);
    const Trace empty;
    // An empty trace answers zeros instead of reading a point that is not there.
    EXPECT_EQ(empty.point(3).x, 0.0);
    EXPECT_EQ(empty.time_at(3), 0.0);
}

TEST(Trace, DeltaAgainstItselfIsZeroEverywhere) {
    const Trace t = synth::trace_of(synth::rounded_square(150, 20));
    // Exact equality: each point has to match itself, with no rounding left over.
    for (double d : t.delta(t)) ASSERT_EQ(d, 0.0);
}

TEST(Trace, ReferenceFarAwayGivesItsFirstDistanceEverywhere) {
    const Trace t = synth::straight(100);
    // A parallel straight 50 m to the north. Its points are too far away to match, so the
    // reference distance stays at the first one, 0, instead of following the nearest point.
    const Trace far = synth::straight(100, 0, 50);
    const auto r = t.reference_distances(far);
    ASSERT_EQ(r.size(), t.x.size());
    for (double d : r) ASSERT_EQ(d, 0.0);
}

TEST(Trace, ReferenceDistancesOfEmptyOrSinglePointTracesAreOwnDistances) {
    const Trace t = synth::straight(100);
    // With no reference points to match, the trace's own distances are returned; an empty trace
    // gives an empty list whatever the reference.
    EXPECT_EQ(t.reference_distances(Trace{}), t.distance);
    EXPECT_TRUE(Trace{}.reference_distances(t).empty());
    EXPECT_TRUE(Trace{}.delta(t).empty());
}

TEST(Trace, OffsetIsZeroWhenFewerThanTwentyPointsLieWithinFifteenMetres) {
    const Trace a = synth::straight(400);
    // 16 m aside, no point lies within 15 m, so the offset is (0, 0) and not a poor estimate.
    const auto o = a.offset(synth::straight(400, 0, 16));
    EXPECT_EQ(o.first, 0.0);
    EXPECT_EQ(o.second, 0.0);
    const auto close = a.offset(synth::straight(400, 0, 14));
    // The offset is the other trace's position minus this one's: 14 m north is +14 in the second
    // part.
    EXPECT_NEAR(close.second, 14, 1e-9);
    const auto e = Trace{}.offset(a);
    EXPECT_EQ(e.first, 0.0);
}

// Operations over the bridge.

TEST(TraceOps, TracesWritesOneEntryPerLapWithAbsentOnesFlaggedZero) {
    const synth::Session s = synth::drive(synth::circle(100), 2);
    std::vector<Lap> laps = s.laps;
    laps.push_back({9, 5000, 5010, LapKind::in});  // after the session: no trace
    nucleo::wire::W w;
    synth::put_gps(w, s.gps);
    // The origin travels as a GPS list with one fix; the next test shows that an empty list is
    // refused. Two doubles and then the laps complete the request.
    synth::put_gps(w, {synth::kOrigin});
    w.f64(0);
    w.f64(0);
    nucleo::codec::put_laps(w, laps);
    const synth::Reply r = synth::call(20, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    ASSERT_EQ(in.u32(), 3u);
    for (int k = 0; k < 2; ++k) {
        // Each lap's entry is a flag byte, followed by the trace only when the flag is 1. Entries
        // keep the order of the laps.
        ASSERT_EQ(in.u8(), 1);
        const Trace t = nucleo::codec::get_trace(in);
        EXPECT_EQ(t.lap, laps[std::size_t(k)]);
        EXPECT_NEAR(t.length(), 628, 0.5);
    }
    EXPECT_EQ(in.u8(), 0);
    EXPECT_TRUE(in.ok());
    // Nothing remains, so the absent lap wrote its flag and no more.
    EXPECT_EQ(in.left(), 0u);
}

TEST(TraceOps, TracesWithAnEmptyOriginListIsUnreadable) {
    nucleo::wire::W w;
    synth::put_gps(w, {});
    synth::put_gps(w, {});
    w.f64(0);
    w.f64(0);
    w.u32(0);
    const synth::Reply r = synth::call(20, w);
    ASSERT_FALSE(r.ok());
    // Domain 99 with code 1 is the reply to a request that cannot be read.
    EXPECT_EQ(r.domain(), 99u);
    EXPECT_EQ(r.code(), 1u);
}

TEST(TraceOps, GpsListWithAShortColumnIsUnreadable) {
    nucleo::wire::W w;
    // The number of fixes comes first, then one column per field, each with its own count, which
    // has to agree with it.
    w.u32(2);
    w.f64s(std::vector<double>{0, 1});
    w.f64s(std::vector<double>{45, 45});
    w.f64s(std::vector<double>{7, 7});
    w.f64s(std::vector<double>{1});  // speed: one value short
    const synth::Reply r = synth::call(20, w);
    EXPECT_FALSE(r.ok());
}

TEST(TraceOps, OffsetOfALapShiftedByThreeAndMinusTwoIsReturned) {
    const synth::Path sq = synth::rounded_square(150, 20);
    const Trace a = synth::trace_of(sq);
    const Trace moved = synth::trace_of(sq, 20, 3, -2);
    nucleo::wire::W w;
    // The order matters: the answer is how far the second trace lies from the first, so swapping
    // them would turn both signs.
    nucleo::codec::put_trace(w, a);
    nucleo::codec::put_trace(w, moved);
    const synth::Reply r = synth::call(23, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    EXPECT_NEAR(in.f64(), 3, 0.1);
    EXPECT_NEAR(in.f64(), -2, 0.1);
}

TEST(TraceOps, DeltaOfASlowerLapIsPositive) {
    const synth::Path c = synth::circle(100);
    const Trace fast = synth::trace_of(c, 20);
    const Trace slow = synth::trace_of(c, 19);
    nucleo::wire::W w;
    // The lap being judged goes first and the reference second; delta is its time minus the
    // reference's, positive when it is slower.
    nucleo::codec::put_trace(w, slow);
    nucleo::codec::put_trace(w, fast);
    const synth::Reply r = synth::call(22, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    const auto d = in.f64s();
    ASSERT_EQ(d.size(), slow.distance.size());
    // Points are 1 m apart, so index 300 is 300 m: 15.789 - 15 = 0.789 s. Over the whole 628.3 m
    // the gap grows to about 1.65 s.
    EXPECT_NEAR(d[300], 300 / 19.0 - 300 / 20.0, 1e-6);
    EXPECT_GT(d.back(), 1.5);
}

}  // namespace
