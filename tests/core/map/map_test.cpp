// Track maps: the map line as a trace, nearest distances, matching laps, building maps with corner
// sectors, and the sector edits, directly and through operations 70 to 77.
#include "codec/map.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../trace/synthetic.h"
#include "codec/trace.h"
#include "map/map.h"

namespace {

using nucleo::map::GeoPoint;
using nucleo::map::Sector;
using nucleo::trace::Trace;

// Map points of a trace laid back onto coordinates around the synthetic origin.
std::vector<GeoPoint> points_of(const Trace& t) {
    // `make` keeps every second point of the trace, so the result has half as many points, rounded
    // up, and point k stands for trace index 2k.
    return nucleo::map::make(t, GeoPoint{synth::kLat0, synth::kLon0}).points;
}

std::vector<double> ends_of(const std::vector<Sector>& s) {
    std::vector<double> e;
    for (const Sector& x : s) e.push_back(x.end);
    return e;
}

std::vector<std::string> names_of(const std::vector<Sector>& s) {
    std::vector<std::string> n;
    for (const Sector& x : s) n.push_back(x.name);
    return n;
}

// Distance along a map is counted by index, not measured: the points here lie about 2.83 m apart
// on the diagonal, yet each step counts as 2, with the inserted halfway point at 1. Three points
// therefore give 2 * 3 - 1 = 5 entries ending at 4.
TEST(MapTrace, ThreePointsGiveFiveHalfwayPoints) {
    std::vector<GeoPoint> p;
    for (double x : {0.0, 2.0, 4.0}) {
        const auto f = synth::fix_at(0, {x, x});
        p.push_back({f.lat, f.lon});
    }
    const Trace t = nucleo::map::trace(p, synth::kLat0, synth::kLon0);
    ASSERT_EQ(t.distance, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(t.time, std::vector<double>(5, 0.0));
    EXPECT_NEAR(t.x[1], 1, 1e-6);
    EXPECT_NEAR(t.y[3], 3, 1e-6);
    // A map has no timing, so its trace carries a blank lap numbered 0 and a time of 0 at each
    // point.
    EXPECT_EQ(t.lap, (nucleo::trace::Lap{0, 0, 0, nucleo::trace::LapKind::timed}));
    // One point has no step to halve, so the trace is empty rather than a single entry.
    EXPECT_TRUE(nucleo::map::trace(std::span(p).first(1), 45, 7).distance.empty());
}

TEST(MapNearest, DistanceOfTheNearestPointAlongTheMap) {
    const Trace sq = synth::trace_of(synth::rounded_square(150, 20));
    // The map has a point only every 2 m, which is why the check below allows 2 m around 300 even
    // though the position asked for is just 0.4 m off the line.
    const auto p = points_of(sq);
    EXPECT_NEAR(nucleo::map::nearest(p, sq.x[300], sq.y[300] + 0.4, synth::kLat0, synth::kLon0),
                300, 2.0);
    // An empty map answers 0, the same value as the start of a map, so a caller that must tell the
    // two apart has to check for points first.
    EXPECT_EQ(nucleo::map::nearest({}, 1, 1, 0, 0), 0.0);
}

TEST(MapMatches, EightyFivePercentOfSamplesMustBeNear) {
    const Trace line = synth::straight(400);
    const auto p = points_of(line);
    // A trace of 20 samples (381 points) whose last k samples lie 30 m away.
    auto with_far = [](int k) {
        Trace t = synth::straight(380);
        for (std::size_t i = 0; i < t.y.size(); ++i) {
            // Samples are every 20th point: 0, 20 and so on to 380. With k = 3 the points from
            // index 340 on are moved, which catches the samples 340, 360 and 380 and no others.
            if (i >= std::size_t(20 - k) * 20) t.y[i] = 30;
        }
        return t;
    };
    // The share is inclusive: 17 near samples of 20 are exactly 85% and match, while 16 of 20 are
    // 80% and do not.
    EXPECT_TRUE(nucleo::map::matches(p, with_far(3), synth::kLat0, synth::kLon0));
    EXPECT_FALSE(nucleo::map::matches(p, with_far(4), synth::kLat0, synth::kLon0));
    // Both short traces lie exactly on the line, so only their length decides: 9 m is too short to
    // be judged, 10 m is enough.
    EXPECT_FALSE(nucleo::map::matches(p, synth::straight(9), synth::kLat0, synth::kLon0));
    EXPECT_TRUE(nucleo::map::matches(p, synth::straight(10), synth::kLat0, synth::kLon0));
    EXPECT_FALSE(nucleo::map::matches({}, line, synth::kLat0, synth::kLon0));
}

TEST(MapMake, RoundedSquareGivesFourCornerSectors) {
    const Trace sq = synth::trace_of(synth::rounded_square(150, 20));
    const auto m = nucleo::map::make(sq, GeoPoint{synth::kLat0, synth::kLon0});
    EXPECT_EQ(m.points.size(), (sq.x.size() + 1) / 2);
    EXPECT_TRUE(m.corner_sectors);
    EXPECT_EQ(names_of(m.sectors),
              (std::vector<std::string>{"Curva 1", "Curva 2", "Curva 3", "Curva 4"}));
    // Compared exactly: the last sector must end at the very value `total` gives, so that no
    // stretch of the line is left without a sector.
    EXPECT_EQ(m.sectors.back().end, nucleo::map::total(m.points));
    for (const Sector& s : m.sectors) EXPECT_EQ(s.corners.size(), 1u);
    // The points lie back on the trace's plane.
    const Trace back = nucleo::map::trace(m.points, synth::kLat0, synth::kLon0);
    // The indices line up because `make` drops every second point and `trace` puts a halfway point
    // back: index 200 here is map point 100, which was trace index 200.
    EXPECT_NEAR(back.x[200], sq.x[200], 1e-6);
    // Corner sectors of the stored points: one per corner, the last ending at the line's length.
    const auto cs = nucleo::map::corner_sectors(m.points);
    EXPECT_EQ(names_of(cs), names_of(m.sectors));
}

TEST(MapMake, WithoutCornersOrOriginGivesThreeEqualSectorsAtZero) {
    const Trace line = synth::straight(600);
    const auto m = nucleo::map::make(line, std::nullopt);
    EXPECT_FALSE(m.corner_sectors);
    // With no origin the points are laid around latitude 0, longitude 0, so the map keeps its
    // shape but not its place.
    EXPECT_EQ(m.points.front(), (GeoPoint{0, 0}));
    EXPECT_EQ(names_of(m.sectors), (std::vector<std::string>{"S1", "S2", "S3"}));
    EXPECT_EQ(ends_of(m.sectors), (std::vector<double>{200, 400, 600}));
    const auto empty = nucleo::map::make(Trace{}, std::nullopt);
    EXPECT_TRUE(empty.points.empty());
    // Even an empty line gets its three sectors, all ending at 0, so the sector list is not empty
    // when the point list is.
    EXPECT_EQ(ends_of(empty.sectors), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(ends_of(nucleo::map::corner_sectors({})), (std::vector<double>{0, 0, 0}));
}

TEST(MapEqual, CountsBelowTwoGiveOneSector) {
    EXPECT_EQ(ends_of(nucleo::map::equal(0, 600)), (std::vector<double>{600}));
    EXPECT_EQ(ends_of(nucleo::map::equal(-9, 600)), (std::vector<double>{600}));
    EXPECT_EQ(ends_of(nucleo::map::equal(4, 600)), (std::vector<double>{150, 300, 450, 600}));
    // An enormous count is cut to `kMostSectors` instead of being used as an allocation size.
    EXPECT_EQ(nucleo::map::equal(INT64_MAX, 600).size(), std::size_t(nucleo::map::kMostSectors));
}

TEST(MapSplits, AddSplitTable) {
    // The answer is the index of the sector that would be cut: 180 lies between 100 and 250, so it
    // is 1. A position is refused when it is too close to an existing end, to 0 or to the total.
    // Exactly 5 m away is still too close, so 5 and 595 fail, as does 103, 3 m past the end at
    // 100. NaN is refused too.
    const std::vector<double> ends{100, 250, 600};
    struct Case {
        double at;
        std::optional<std::int64_t> want;
    } cases[] = {{4, std::nullopt},
                 {5, std::nullopt},
                 {596, std::nullopt},
                 {595, std::nullopt},
                 {103, std::nullopt},
                 {180, 1},
                 {50, 0},
                 {400, 2},
                 {NAN, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(nucleo::map::add_split(ends, 600, c.at), c.want);
    }
    // 7 m clears the 5 m margin from the start, so the only sector, index 0, can be cut there.
    EXPECT_EQ(nucleo::map::add_split(std::vector<double>{600}, 600, 7),
              std::optional<std::int64_t>(0));
    EXPECT_EQ(nucleo::map::add_split({}, 600, 300), std::nullopt);
}

TEST(MapSplits, MoveSplitTable) {
    // A moved end is clamped to stay 5 m away from its neighbours. End 0 may range from 0 + 5 to
    // 250 - 5, so 300 becomes 245 and 2 becomes 5; NaN falls to the lower limit.
    const std::vector<double> ends{100, 250, 600};
    EXPECT_EQ(nucleo::map::move_split(ends, 0, 300), std::optional<double>(245));
    EXPECT_EQ(nucleo::map::move_split(ends, 0, 2), std::optional<double>(5));
    EXPECT_EQ(nucleo::map::move_split(ends, 0, NAN), std::optional<double>(5));
    EXPECT_EQ(nucleo::map::move_split(ends, 1, 120), std::optional<double>(120));
    // The last end is the length of the line and cannot be moved; indices outside the list get the
    // same empty answer.
    EXPECT_EQ(nucleo::map::move_split(ends, 2, 300), std::nullopt);
    EXPECT_EQ(nucleo::map::move_split(ends, -1, 300), std::nullopt);
    EXPECT_EQ(nucleo::map::move_split(ends, INT64_MAX, 300), std::nullopt);
    // Here the range is empty, from 5 up to 9 - 5 = 4, so there is no place to clamp to and the
    // move is refused.
    EXPECT_EQ(nucleo::map::move_split(std::vector<double>{8, 9}, 0, 10), std::nullopt);
}

TEST(MapOps, PointsOfDifferentLengthsAreUnreadable) {
    nucleo::wire::W w;
    w.f64s(std::vector<double>{45, 45});
    // Latitudes and longitudes travel as two separate columns; two of one and one of the other
    // cannot be paired, so the whole request fails.
    w.f64s(std::vector<double>{7});
    EXPECT_FALSE(synth::call(72, w).ok());
}

TEST(MapOps, MakeRepliesPointsFlagAndSectorsWithCorners) {
    const Trace sq = synth::trace_of(synth::rounded_square(150, 20));
    nucleo::wire::W w;
    nucleo::codec::put_trace(w, sq);
    // The origin is optional on the wire: a 1 announces that latitude and longitude follow.
    w.u8(1);
    w.f64(synth::kLat0);
    w.f64(synth::kLon0);
    const synth::Reply r = synth::call(70, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    const auto pts = nucleo::codec::get_points(in);
    EXPECT_EQ(pts.size(), (sq.x.size() + 1) / 2);
    EXPECT_EQ(in.u8(), 1);
    ASSERT_EQ(in.u32(), 4u);
    EXPECT_EQ(in.str(), "Curva 1");
    // Reads past the sector's end, which must be consumed to reach the corner count.
    in.f64();
    EXPECT_EQ(in.u32(), 1u);  // one corner
    EXPECT_TRUE(in.ok());
}

TEST(MapOps, EqualAndMoveSplitOverTheBridge) {
    nucleo::wire::W w;
    w.i64(4);
    w.f64(600);
    const synth::Reply r = synth::call(77, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    ASSERT_EQ(in.u32(), 4u);
    EXPECT_EQ(in.str(), "S1");
    EXPECT_EQ(in.f64(), 150);

    nucleo::wire::W m;
    m.f64s(std::vector<double>{100, 250, 600});
    m.i64(2);
    m.f64(300);
    const synth::Reply mr = synth::call(74, m);
    ASSERT_TRUE(mr.ok());
    // A refused move is still a successful call. The last byte is the presence flag, 0 here
    // because index 2 is the final end, and no value follows it.
    ASSERT_EQ(mr.bytes.size(), 2u);
    EXPECT_EQ(mr.bytes[1], 0);
}

}  // namespace
