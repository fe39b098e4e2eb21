// The average line, its smoothing and resampling, and the small numeric functions it uses.
#include "align/line.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../trace/synthetic.h"
#include "codec/trace.h"

namespace {

using nucleo::align::average_line;
using nucleo::align::resample;
using nucleo::align::smooth;
using nucleo::trace::Trace;

TEST(Smooth, ShrinksItsWindowAtBothEnds) {
    // The window is five points wide and stays centred, so near an end it narrows on both sides.
    // The second value averages three points, 10 / 3, the middle one five, 10 / 5 = 2, and the end
    // values only themselves.
    const auto s = smooth(std::vector<double>{0, 0, 10, 0, 0});
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0], 0);
    EXPECT_DOUBLE_EQ(s[1], 10.0 / 3);
    EXPECT_DOUBLE_EQ(s[2], 2);
    EXPECT_DOUBLE_EQ(s[3], 10.0 / 3);
    EXPECT_EQ(s[4], 0);
    EXPECT_EQ(smooth(std::vector<double>{4}), (std::vector<double>{4}));
    // Both points are ends, so neither is changed.
    EXPECT_EQ(smooth(std::vector<double>{4, 5}), (std::vector<double>{4, 5}));
    EXPECT_TRUE(smooth(std::vector<double>{}).empty());
}

TEST(Resample, LengthsGiveTheirSampleCounts) {
    const Trace templ = synth::straight(100);
    const auto a = resample(std::vector<double>{0, 10.5}, std::vector<double>{0, 0}, templ);
    // Samples lie one metre apart from 0 to 10, which makes 11, and the end at 10.5 is added as
    // the twelfth.
    ASSERT_EQ(a.distance.size(), 12u);
    EXPECT_EQ(a.distance.back(), 10.5);
    EXPECT_EQ(a.x[5], 5.0);
    // Times come from the template scaled to its length: 100 m at 20 m/s over 10.5 m.
    EXPECT_NEAR(a.time.back(), 5.0, 1e-12);
    const auto b = resample(std::vector<double>{0, 10}, std::vector<double>{0, 0}, templ);
    // The end falls on a whole metre here, so it is not added a second time.
    EXPECT_EQ(b.distance.size(), 11u);
    // A single point has no length to divide, and it is returned as it is.
    const auto one = resample(std::vector<double>{3}, std::vector<double>{4}, templ);
    ASSERT_EQ(one.x.size(), 1u);
    EXPECT_EQ(one.x[0], 3.0);
    EXPECT_TRUE(resample({}, {}, templ).distance.empty());
}

TEST(AverageLine, TracesOneMetreEitherSideLeaveAStraightSeedInPlace) {
    const Trace seed = synth::straight(200);
    // The laps' offsets of +1 and -1 cancel, so the seed must not drift, even though the line is
    // smoothed and resampled on the way.
    const std::vector<Trace> traces{synth::straight(200, 0, 1), synth::straight(200, 0, -1)};
    const Trace line = average_line(traces, seed, 2, 10);
    ASSERT_EQ(line.distance.size(), seed.distance.size());
    for (std::size_t i = 0; i < line.y.size(); ++i) ASSERT_NEAR(line.y[i], 0.0, 1e-9);
}

TEST(AverageLine, PointsMoveTowardsWhereTheLapsDrove) {
    const Trace seed = synth::straight(200);
    const std::vector<Trace> traces{synth::straight(200, 0, 2), synth::straight(200, 0, 2.2),
                                    synth::straight(200, 0, 1.8)};
    const Trace line = average_line(traces, seed, 1, 10);
    // The offsets 2, 2.2 and 1.8 average to 2.0. The point checked is halfway along, far from both
    // ends.
    EXPECT_NEAR(line.y[100], 2.0, 1e-6);
}

TEST(AverageLine, AnOffsetFourMetresFromTheMedianIsLeftOut) {
    const Trace seed = synth::straight(200);
    const std::vector<Trace> traces{synth::straight(200, 0, 1), synth::straight(200, 0, 1),
                                    synth::straight(200, 0, 5)};
    const Trace line = average_line(traces, seed, 1, 10);
    // The median of 1, 1 and 5 is 1. The third offset is 4 m from it and is dropped, which leaves
    // an average of 1.
    EXPECT_NEAR(line.y[100], 1.0, 1e-6);
    const std::vector<Trace> kept{synth::straight(200, 0, 1), synth::straight(200, 0, 1),
                                  synth::straight(200, 0, 4)};
    // With 4 in place of 5 the distance to the median is 3 m, so the offset is kept: (1 + 1 + 4) /
    // 3 = 2.
    EXPECT_NEAR(average_line(kept, seed, 1, 10).y[100], 2.0, 1e-6);
}

TEST(AverageLine, DegenerateInputsReturnTheSeed) {
    const Trace seed = synth::straight(200);
    // These two traces are enough for a normal result, so each call below fails for one reason of
    // its own: no rounds, a single trace, no traces, a short seed, an empty seed.
    const std::vector<Trace> two{synth::straight(200, 0, 1), synth::straight(200, 0, 1)};
    EXPECT_EQ(average_line(two, seed, 0, 10), seed);
    EXPECT_EQ(average_line(std::span(two).first(1), seed, 2, 10), seed);
    EXPECT_EQ(average_line({}, seed, 2, 10), seed);
    const Trace short_seed = synth::straight(19);  // 20 points
    EXPECT_EQ(average_line(two, short_seed, 2, 10), short_seed);
    EXPECT_EQ(average_line(two, Trace{}, 2, 10), Trace{});
}

TEST(AverageLine, SessionWithoutOriginHasNoLine) {
    nucleo::align::Analysis a;
    // A default analysis has no origin, and the result is empty even though a usable seed is
    // given.
    EXPECT_FALSE(nucleo::align::average_session(a, synth::straight(100)));
}

TEST(AverageLine, SessionOfOneLapReturnsTheSeedThroughTheOperation) {
    const synth::Session s = synth::drive(synth::circle(100), 1);
    const Trace seed = *Trace::from_gps(s.laps[0], s.gps, synth::kOrigin, 0, 0);
    nucleo::wire::W w;
    // The analysis is written field by field: GPS, origin flag and origin, one lap with its
    // number, start, end and kind, one traced lap number, then the traces. The seed follows as a
    // separate field.
    synth::put_gps(w, s.gps);
    w.u8(1);
    synth::put_gps(w, {synth::kOrigin});
    w.u32(1);
    w.i64(s.laps[0].number);
    w.f64(s.laps[0].start);
    w.f64(s.laps[0].end);
    w.u8(1);
    w.u32(1);
    w.i64(1);
    nucleo::codec::put_traces(w, std::vector<Trace>{seed});
    nucleo::codec::put_trace(w, seed);
    const synth::Reply r = synth::call(32, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    // A leading 1 says that a line follows; without an origin there would be none.
    ASSERT_EQ(in.u8(), 1);
    // One lap is too few to average, so the seed must come back exactly equal, having passed
    // through the codec in both directions.
    EXPECT_EQ(nucleo::codec::get_trace(in), seed);
}

}  // namespace
