// Split reports: counting laps, best lap, best sectors and ideal lap, rolling lap and deviations,
// directly and through operations 65 to 67.
#include "split/split.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../trace/synthetic.h"

namespace {

using nucleo::split::Lap;

// The arguments are the lap number, its time, the sector times and the ignored flag. An absent
// optional means a lap without sector data, which differs from an empty list.
Lap lap(std::int64_t n, double t, std::optional<std::vector<double>> s, bool ignored = false) {
    return {n, t, std::move(s), ignored};
}

double sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

// Writes the request shared by operations 65 to 67: the number of laps, then for each one its
// number, time, optional sectors and ignored flag.
void put_laps(nucleo::wire::W& w, const std::vector<Lap>& laps) {
    w.len(laps.size());
    for (const Lap& l : laps) {
        w.i64(l.number);
        w.f64(l.time);
        // This byte tells the reader whether a list follows. The list is written only after a 1,
        // otherwise all later fields would be read from the wrong place.
        w.u8(l.splits ? 1 : 0);
        if (l.splits) w.f64s(*l.splits);
        w.u8(l.ignored ? 1 : 0);
    }
}

TEST(SplitReport, WorkedExampleGivesIdealAndRollingLaps) {
    const std::vector<Lap> laps{lap(4, 93.0, std::vector<double>{30.0, 31.0, 32.0}),
                                lap(5, 92.5, std::vector<double>{29.0, 30.5, 33.0})};
    const auto r = nucleo::split::report(laps);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->laps, (std::vector<std::size_t>{0, 1}));
    // Laps are named by their index in the input: 1 is the lap numbered 5, the faster one at 92.5.
    EXPECT_EQ(r->best_lap, 1u);
    // The minimum of each sector over both laps: 29.0 and 30.5 from lap 5, 32.0 from lap 4.
    EXPECT_EQ(r->best, (std::vector<double>{29.0, 30.5, 32.0}));
    EXPECT_DOUBLE_EQ(sum(r->best), 91.5);
    const auto roll = nucleo::split::rolling(laps, *r);
    // The rolling lap starts in lap 4 at sector index 2 and runs on into lap 5: 32.0 + 29.0 + 30.5
    // = 91.5, better than either full lap. Here the lap is given by its number, not its index.
    EXPECT_EQ(roll.lap, 4);
    EXPECT_EQ(roll.sector, 2);
    // The times are listed by sector position, not in the order in which they were driven.
    EXPECT_EQ(roll.splits, (std::vector<double>{29.0, 30.5, 32.0}));
    EXPECT_DOUBLE_EQ(sum(roll.splits), 91.5);
}

TEST(SplitReport, Table) {
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        // Indices of the laps that count, or absent when no report is expected.
        std::optional<std::vector<std::size_t>> counting;
        // Also an index into the full input, so in the first case it is 2 although a single lap
        // counts.
        std::size_t best = 0;
    };
    // In the first case the ignored lap has the shortest time, 80, and must still not become the
    // best. In the third, laps with different sector counts cannot be compared sector by sector.
    const Case cases[] = {
        {"ignored and split-less laps are left out",
         {lap(1, 80, std::vector<double>{10, 10}, true), lap(2, 90, std::nullopt),
          lap(3, 95, std::vector<double>{40, 55})},
         std::vector<std::size_t>{2},
         2},
        {"equal times keep the earlier lap",
         {lap(1, 90, std::vector<double>{45, 45}), lap(2, 90, std::vector<double>{44, 46})},
         std::vector<std::size_t>{0, 1},
         0},
        {"three and four sectors give no report",
         {lap(1, 90, std::vector<double>{30, 30, 30}),
          lap(2, 91, std::vector<double>{20, 20, 20, 31})},
         std::nullopt},
        {"best lap without sectors gives no report",
         {lap(1, 90, std::vector<double>{})},
         std::nullopt},
        {"no counting lap", {lap(1, 90, std::nullopt)}, std::nullopt},
        {"empty list", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = nucleo::split::report(c.laps);
        ASSERT_EQ(r.has_value(), c.counting.has_value());
        // Both sides agree that there is no report, so there is nothing to read from r.
        if (!r) continue;
        EXPECT_EQ(r->laps, *c.counting);
        EXPECT_EQ(r->best_lap, c.best);
    }
}

TEST(SplitReport, OneCountingLapIsItsOwnRollingLapWithoutDeviation) {
    const std::vector<Lap> laps{lap(7, 60, std::vector<double>{20, 20, 20})};
    const auto r = nucleo::split::report(laps);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->best, (std::vector<double>{20, 20, 20}));
    const auto roll = nucleo::split::rolling(laps, *r);
    EXPECT_EQ(roll.lap, 7);
    // Sector 0 means that the rolling lap starts at the line, so it is simply the whole lap.
    EXPECT_EQ(roll.sector, 0);
    // A sample deviation divides by n - 1, which is zero for one lap, so the answer is absent.
    EXPECT_FALSE(nucleo::split::deviation(laps, *r));
}

TEST(SplitReport, LapsFourAndSixAreNotConsecutive) {
    const std::vector<Lap> laps{lap(4, 93.0, std::vector<double>{30.0, 31.0, 32.0}),
                                lap(6, 92.5, std::vector<double>{29.0, 30.5, 33.0})};
    const auto r = nucleo::split::report(laps);
    const auto roll = nucleo::split::rolling(laps, *r);
    // Joining the end of lap 4 to the start of lap 6 would give 91.5, but lap 5 lies between them.
    // The best whole lap is what remains.
    EXPECT_EQ(roll.lap, 6);
    EXPECT_EQ(roll.sector, 0);
}

TEST(SplitReport, LapNumberAtTheTopOfTheRangeHasNoSuccessor) {
    // The number after INT64_MAX does not fit the type, and a wrapped sum would make INT64_MIN
    // look like the next lap.
    const std::vector<Lap> laps{lap(INT64_MAX, 93.0, std::vector<double>{30.0, 31.0}),
                                lap(INT64_MIN, 92.5, std::vector<double>{29.0, 30.5})};
    const auto r = nucleo::split::report(laps);
    // The winner is the whole second lap, whose sectors add up to 59.5 against 61.
    EXPECT_EQ(nucleo::split::rolling(laps, *r).lap, INT64_MIN);
}

TEST(SplitReport, DeviationOfTwoLapsIsTheSampleDeviation) {
    const std::vector<Lap> laps{lap(1, 60, std::vector<double>{10.0, 50}),
                                lap(2, 62, std::vector<double>{12.0, 50})};
    const auto r = nucleo::split::report(laps);
    const auto d = nucleo::split::deviation(laps, *r);
    ASSERT_TRUE(d);
    // The mean of 10 and 12 is 11, the squares add up to 2, and dividing by n - 1 = 1 leaves the
    // root of 2. Dividing by n would give 1. The lap times 60 and 62 lead to the same figure.
    EXPECT_NEAR(d->sectors[0], std::sqrt(2.0), 1e-12);
    EXPECT_EQ(d->sectors[1], 0.0);
    EXPECT_NEAR(d->lap, std::sqrt(2.0), 1e-12);
}

TEST(SplitOps, NoReportIsAbsentForSixtyFiveAndSixtySevenAndUnreadableForSixtySix) {
    nucleo::wire::W w;
    put_laps(w, {lap(1, 90, std::vector<double>{30, 30, 30}),
                 lap(2, 91, std::vector<double>{20, 20, 20, 31})});
    // For these two operations a missing report is a normal answer: the success byte, then a 0 for
    // absent.
    for (std::uint32_t op : {65u, 67u}) {
        const synth::Reply r = synth::call(op, w);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.bytes.size(), 2u);
        EXPECT_EQ(r.bytes[1], 0);
    }
    // Operation 66 has no way to say absent, so the same laps make the call fail with the domain
    // and code of an unreadable request.
    const synth::Reply r66 = synth::call(66, w);
    ASSERT_FALSE(r66.ok());
    EXPECT_EQ(r66.domain(), 99u);
    EXPECT_EQ(r66.code(), 1u);
}

TEST(SplitOps, ReportAndRollingOverTheBridge) {
    nucleo::wire::W w;
    // Lap 3 has no sectors and stands first, so the indices in the reply start at 1 and differ
    // from positions among the counting laps.
    put_laps(w, {lap(3, 99, std::nullopt), lap(4, 93.0, std::vector<double>{30.0, 31.0, 32.0}),
                 lap(5, 92.5, std::vector<double>{29.0, 30.5, 33.0})});
    const synth::Reply r = synth::call(65, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    EXPECT_EQ(in.u8(), 1);
    // After the presence byte come the count and indices of the counting laps, then the index of
    // the best lap, then the best sector times. These reads must keep that order.
    ASSERT_EQ(in.u32(), 2u);
    EXPECT_EQ(in.i64(), 1);
    EXPECT_EQ(in.i64(), 2);
    EXPECT_EQ(in.i64(), 2);
    EXPECT_EQ(in.f64s(), (std::vector<double>{29.0, 30.5, 32.0}));
    const synth::Reply rr = synth::call(66, w);
    ASSERT_TRUE(rr.ok());
    auto rin = rr.reader();
    // There is no presence byte here: the reply starts with the lap number 4, followed by the
    // starting sector and the times.
    EXPECT_EQ(rin.i64(), 4);
    EXPECT_EQ(rin.i64(), 2);
    EXPECT_EQ(rin.f64s(), (std::vector<double>{29.0, 30.5, 32.0}));
}

}  // namespace
