// Gates on traces, crossings of paths, crossing times of GPS tracks, and cutting laps at them.
#include "align/gate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../trace/synthetic.h"
#include "align/cut.h"
#include "codec/align.h"

namespace {

using nucleo::align::Gate;
using nucleo::trace::Fix;
using nucleo::trace::Lap;
using nucleo::trace::LapKind;

// Gate at the origin pointing east, half width 5.
const Gate kEast = Gate::make(0, 0, 1, 0, 5, 0);

TEST(Gate, MakeNormalisesAndKeepsAZeroDirection) {
    const Gate g = Gate::make(1, 2, 3, 4, 5, 6);
    // The direction (3, 4) has length 5, so it becomes (0.6, 0.8).
    EXPECT_DOUBLE_EQ(g.dx, 0.6);
    EXPECT_DOUBLE_EQ(g.dy, 0.8);
    // Dividing a zero direction by its length would give NaN, so it must stay zero.
    const Gate z = Gate::make(0, 0, 0, 0, 5, 0);
    EXPECT_EQ(z.dx, 0.0);
    EXPECT_EQ(z.dy, 0.0);
}

TEST(Gate, CrossingsTable) {
    // The expected values are fractional positions in the path: 1.5 means halfway between points 1
    // and 2.
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
        double max_step;
        std::vector<double> want;
    };
    // A step counts when it starts behind the line and ends on it or in front. For -1, 0, 1 the
    // first step counts, at 1.0, and the second does not because it starts on the line, so
    // touching the line never counts twice. Both limits are inclusive: 5 m aside and a 60 m step
    // are kept, while 5.01 m and 62 m are not.
    const Case cases[] = {
        {"forward through the line", {-2, -1, 1, 2}, {0, 0, 0, 0}, 60, {1.5}},
        {"backward never crosses", {2, 1, -1, -2}, {0, 0, 0, 0}, 60, {}},
        {"on the line then in front", {-1, 0, 1}, {0, 0, 0}, 60, {1.0}},
        {"on the line then behind", {1, 0, -1}, {0, 0, 0}, 60, {}},
        {"ends exactly on the line", {-2, -1, 0}, {0, 0, 0}, 60, {2.0}},
        {"touches the line mid-path then goes on", {-2, 0, 1}, {0, 0, 0}, 60, {1.0}},
        {"exactly half width away is kept", {-1, 1}, {5, 5}, 60, {0.5}},
        {"beyond half width is ignored", {-1, 1}, {5.01, 5.01}, 60, {}},
        {"step longer than the largest", {-31, 31}, {0, 0}, 60, {}},
        {"step exactly the largest", {-30, 30}, {0, 0}, 60, {0.5}},
        {"empty path", {}, {}, 60, {}},
        {"single point", {-1}, {0}, 60, {}},
        {"lists of different lengths use the shorter", {-1, 1, 2}, {0, 0}, 60, {0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = kEast.crossings(c.xs, c.ys, c.max_step);
        // The sizes must match before the loop indexes the expected list by the result's length.
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-12);
    }
}

TEST(Gate, ZeroDirectionNeverCrosses) {
    const Gate z = Gate::make(0, 0, 0, 0, 5, 0);
    // The same path would cross the east gate halfway, but a gate without a direction has no
    // behind or in front.
    EXPECT_TRUE(z.crossings(std::vector<double>{-1, 1}, std::vector<double>{0, 0}, 60).empty());
}

TEST(Gate, OnTraceNeedsFourPointsAndMoreThanSixMetres) {
    // The number is the length in metres with a point at each end, so this trace has three points,
    // one too few.
    nucleo::trace::Trace three = synth::straight(2);
    EXPECT_FALSE(Gate::on(three, 1, 5));
    // Seven points are enough, but 6 m is exactly the limit and the trace must be longer.
    EXPECT_FALSE(Gate::on(synth::straight(6), 3, 5));
    const auto g = Gate::on(synth::straight(100), 0, 7);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, 0.0);
    EXPECT_EQ(g->dx, 1.0);
    EXPECT_EQ(g->half_width, 7.0);
    EXPECT_EQ(g->station, 0.0);
    EXPECT_FALSE(Gate::on(nucleo::trace::Trace{}, 0, 5));
}

TEST(Gate, CrossingTimesDropJumpsAndLongGaps) {
    const Gate g = Gate::make(0, 0, 1, 0, 10, 0);
    // The expected count is 0 or 1. Rows come in pairs on either side of one limit: the distance
    // between two fixes, then the time between them.
    struct Case {
        const char* name;
        double x0, x1, t1;
        std::size_t count;
    } cases[] = {
        {"61 m jump", -30.5, 30.5, 1.0, 0},
        {"60 m jump", -30, 30, 1.0, 1},
        {"1.2 s apart", -5, 5, 1.2, 0},
        {"1.0 s apart", -5, 5, 1.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Fix> gps{synth::fix_at(10, {c.x0, 0}),
                                   synth::fix_at(10 + c.t1, {c.x1, 0})};
        const auto times = nucleo::align::crossing_times(gps, synth::kOrigin, g, 0, 0);
        ASSERT_EQ(times.size(), c.count);
        if (c.count) {
            // Both fixes are equally far from the gate, so the crossing is interpolated to the
            // middle of the step: for 1.0 s between them, at 10.5.
            EXPECT_NEAR(times[0], 10 + c.t1 * 0.5, 1e-6);
        }
    }
    EXPECT_TRUE(nucleo::align::crossing_times({}, synth::kOrigin, g, 0, 0).empty());
}

TEST(Gate, CrossingTimesOpRefusesAShortShift) {
    nucleo::wire::W w;
    synth::put_gps(w, {});
    synth::put_gps(w, {synth::kOrigin});
    nucleo::codec::put_gate(w, kEast);
    w.f64(0);
    // The shift takes two numbers and only one has been written. The next line adds the second to
    // the same buffer, so the two calls differ in that field alone.
    EXPECT_FALSE(synth::call(33, w).ok());
    w.f64(0);
    EXPECT_TRUE(synth::call(33, w).ok());
}

TEST(Cut, NearestTable) {
    using nucleo::align::nearest;
    const std::vector<double> v{1, 3};
    // The target is equally far from both values and the earlier one wins. The distance of 1
    // equals the tolerance, which is therefore inclusive.
    EXPECT_EQ(nearest(v, 2, 1), std::optional<double>(1));
    EXPECT_EQ(nearest(v, 2, 0.5), std::nullopt);
    EXPECT_EQ(nearest(std::vector<double>{}, 2, 10), std::nullopt);
    EXPECT_EQ(nearest(v, -5, 6), std::optional<double>(1));
    EXPECT_EQ(nearest(v, 9, 6), std::optional<double>(3));
    // No distance to NaN compares as within the tolerance, so nothing is found.
    EXPECT_EQ(nearest(v, NAN, 6), std::nullopt);
}

TEST(Cut, CutAtNeedsBothEndsAndMoreThanFiveSeconds) {
    const std::vector<Lap> laps{
        {1, 10, 70, LapKind::out}, {2, 70, 130, LapKind::timed}, {3, 130, 133, LapKind::in}};
    const std::vector<double> times{11, 69, 131, 134};
    // Each boundary moves to the nearest crossing within 2 s. The 70 shared by laps 1 and 2
    // becomes 69 in both, so they still meet.
    const auto out = nucleo::align::cut_at(laps, times, 2);
    EXPECT_EQ(out[0], (Lap{1, 11, 69, LapKind::out}));
    EXPECT_EQ(out[1], (Lap{2, 69, 131, LapKind::timed}));
    // Both ends have a crossing, but the new lap would not be longer than 5 s, so the recorded one
    // is kept whole.
    EXPECT_EQ(out[2], laps[2]);  // 131 to 134 is 3 s
    // Lap 1 could start at 11, but nothing lies near its end at 70. A lap is never moved at one
    // end only.
    const auto none = nucleo::align::cut_at(laps, std::vector<double>{11.0}, 2);
    EXPECT_EQ(none, laps);  // only the start of lap 1 has a crossing
}

TEST(Cut, SessionBoundariesTwelveMetresLateMoveBackAlongThePath) {
    // Laps of a circle recorded 12 m (0.6 s at 20 m/s) after the gate.
    const synth::Path c = synth::circle(100);
    synth::Session s = synth::drive(c, 3);
    // Only the boundaries move; the GPS track stays as driven, so each crossing of the gate now
    // lies 0.6 s before the recorded boundary.
    for (Lap& l : s.laps) {
        l.start += 0.6;
        l.end += 0.6;
    }
    nucleo::align::Analysis a;
    a.origin = synth::kOrigin;
    a.gps = s.gps;
    a.laps = s.laps;
    const Gate gate = Gate::make(0, 0, 1, 0, 15, 0);
    const auto out = nucleo::align::cut_session(a, gate, {}, 0, 0);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        // At 20 m/s the allowed 0.01 s corresponds to 0.2 m along the path.
        EXPECT_NEAR(out[k].start, s.laps[k].start - 0.6, 0.01);
        EXPECT_NEAR(out[k].end, s.laps[k].end - 0.6, 0.01);
        EXPECT_EQ(out[k].number, s.laps[k].number);
    }
}

TEST(Cut, SessionWithoutOriginOrWithTwoFixesKeepsItsLaps) {
    nucleo::align::Analysis a;
    a.laps = {{1, 0, 60, LapKind::timed}};
    a.gps = synth::drive(synth::circle(100), 1).gps;
    EXPECT_EQ(nucleo::align::cut_session(a, kEast, {}, 0, 0), a.laps);
    // With the origin set, the missing origin no longer explains the result; cutting the track to
    // two fixes leaves that as the only reason for keeping the laps.
    a.origin = synth::kOrigin;
    a.gps.resize(2);
    EXPECT_EQ(nucleo::align::cut_session(a, kEast, {}, 0, 0), a.laps);
}

}  // namespace
