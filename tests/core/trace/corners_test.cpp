// Corner detection on synthetic laps and the best-lap rule, directly and through operations 24
// and 25.
#include "trace/corners.h"

#include <gtest/gtest.h>

#include "codec/session.h"
#include "synthetic.h"

namespace {

using nucleo::trace::best_lap;
using nucleo::trace::detect_corners;
using nucleo::trace::Lap;
using nucleo::trace::LapKind;
using nucleo::trace::Trace;

TEST(Corners, RoundedSquareHasFourLeftCornersInDrivingOrder) {
    // Each corner is a quarter circle of 20 m radius, 31.4159 m long, and the sides are 150 m. The
    // path runs anticlockwise, hence left turns only.
    const Trace t = synth::trace_of(synth::rounded_square(150, 20));
    const auto c = detect_corners(t);
    ASSERT_EQ(c.size(), 4u);
    double arc_start = 75;  // first corner begins after half a straight
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(c[k].number, std::int64_t(k + 1));
        EXPECT_TRUE(c[k].left);
        EXPECT_LE(c[k].start, c[k].apex);
        EXPECT_LE(c[k].apex, c[k].end);
        // Detection works on samples 2 m apart, so an apex always falls on an even distance.
        EXPECT_EQ(std::fmod(c[k].apex, 2.0), 0.0);
        // Half an arc is 15.7 m: the first middle is at 90.7 m, the second at 75 + 181.4 + 15.7 =
        // 272.1 m.
        const double middle = arc_start + 15.7;  // apex near the arc's middle
        EXPECT_NEAR(c[k].apex, middle, 10);
        arc_start += 150 + 31.4159;
    }
}

TEST(Corners, ShortTracesAndStraightsHaveNone) {
    EXPECT_TRUE(detect_corners(synth::straight(500)).empty());
    EXPECT_TRUE(detect_corners(Trace{}).empty());
    // 120 points give 60 samples: too few, even on a tight circle.
    Trace small = synth::trace_of(synth::circle(19.0));
    // A circle of 19 m radius is 119.38 m round: points at 0 to 119 m plus one at the exact
    // length, 121 in all. The cut drops that closing point.
    small.x.resize(120);
    small.y.resize(120);
    EXPECT_TRUE(detect_corners(small).empty());
}

TEST(BestLap, Table) {
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        std::vector<double> lengths;
        std::optional<std::size_t> best;
    };
    // `best` is a position in the list, not a lap number. In the first row the 40 s lap covers
    // only half the distance and is passed over, so 60 s beats 61 s. In the last row the 50 s lap
    // wins although `lengths` has an entry for the first lap alone.
    const Case cases[] = {
        {"short lap never beats full ones",
         {{1, 0, 60, LapKind::timed}, {2, 60, 121, LapKind::timed}, {3, 121, 161, LapKind::timed}},
         {1000, 1001, 500},
         0},
        {"equal durations keep the first",
         {{1, 0, 60, LapKind::timed}, {2, 60, 120, LapKind::timed}},
         {1000, 1000},
         0},
        {"out and in laps never win",
         {{1, 0, 30, LapKind::out}, {2, 30, 90, LapKind::timed}, {3, 90, 100, LapKind::in}},
         {1000, 1000, 1000},
         1},
        {"no timed lap",
         {{1, 0, 30, LapKind::out}, {2, 30, 40, LapKind::in}},
         {1, 1},
         std::nullopt},
        {"empty list", {}, {}, std::nullopt},
        {"missing lengths count as 0",
         {{1, 0, 60, LapKind::timed}, {2, 60, 110, LapKind::timed}, {3, 110, 170, LapKind::timed}},
         {1000},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(best_lap(c.laps, c.lengths), c.best);
    }
}

TEST(BestLapOp, AnswersTheIndexOrAbsent) {
    nucleo::wire::W w;
    // Lap numbers 4 and 5 differ from their positions, so the expected 1 can only be an index. The
    // laps last 61.2 and 60.9 s.
    nucleo::codec::put_laps(w, {{4, 0, 61.2, LapKind::timed}, {5, 61.2, 122.1, LapKind::timed}});
    // The lengths follow the laps in the request, one per lap.
    w.f64s(std::vector<double>{1000, 1000});
    const synth::Reply r = synth::call(25, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    EXPECT_EQ(in.opt_i64(), std::optional<std::int64_t>(1));

    nucleo::wire::W none;
    nucleo::codec::put_laps(none, {{4, 0, 61.2, LapKind::out}});
    none.f64s(std::vector<double>{1000});
    const synth::Reply r2 = synth::call(25, none);
    ASSERT_TRUE(r2.ok());
    // An absent answer is two bytes: status 0, then the presence flag 0 with no value after it.
    ASSERT_EQ(r2.bytes.size(), 2u);
    EXPECT_EQ(r2.bytes[1], 0);
}

}  // namespace
