// GPS-derived channels and the geodesy under them: counts, order, sampling-rate windows, signs of
// turns, slow fixes, smoothing and the ECEF conversion's limits.
#include "telemetry/gps_channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "telemetry/geo.h"

namespace {

using namespace nucleo::telemetry;

// Marks a missing sample; NaN compares unequal even to itself, so the tests look for it with
// std::isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixes on a circle of radius r at speed v, every dt seconds; left turn when `left`.
std::vector<Gps> circle(int n, double dt, double v, double r, bool left, bool course = true) {
    std::vector<Gps> out;
    // Degrees of longitude shrink with latitude, so dividing by k as well as by 111320 m per
    // degree keeps the path round in metres.
    const double lat0 = -23.7, k = std::cos(lat0 * std::numbers::pi / 180);
    for (int i = 0; i < n; ++i) {
        const double t = i * dt;
        // Both directions start at the circle's easternmost point; a positive angle then runs
        // anticlockwise (left), a negative one clockwise (right).
        const double th = (left ? 1 : -1) * v / r * t;
        Gps g;
        g.t = t;
        g.lat = lat0 + r * std::sin(th) / 111320.0;
        g.lon = -46.7 + r * std::cos(th) / 111320.0 / k;
        g.speed = v;
        if (course) {
            // East and north parts of the direction of travel, the derivative of the position
            // above. Course is atan2(east, north), in radians clockwise from north: a left circle
            // starts at 0 (north), a right one at π (south).
            const double ve = -std::sin(th) * (left ? 1 : -1), vn = std::cos(th) * (left ? 1 : -1);
            g.course = std::atan2(ve, vn);
        }
        out.push_back(g);
    }
    return out;
}

TEST(GpsChannels, FourFixesGiveNoneAndFiveGiveTenOfFiveValues) {
    EXPECT_TRUE(gps_channels(circle(4, 0.1, 10, 50, true)).empty());
    auto c = gps_channels(circle(5, 0.1, 10, 50, true));
    ASSERT_EQ(c.size(), 10u);
    const char* names[] = {"GPS Speed",         "GPS LatAcc",     "GPS LonAcc",   "Brake GForce",
                           "Inv Corner Radius", "GPS Heading",    "GPS Altitude", "GPS Nsat",
                           "GPS PosAccuracy",   "GPS SpdAccuracy"};
    const char* units[] = {"km/h", "g", "g", "g", "1/m", "°", "m", "", "m", "m/s"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(c[i].name, names[i]);
        EXPECT_EQ(c[i].unit, units[i]);
        EXPECT_EQ(c[i].values.size(), 5u);
        EXPECT_FALSE(c[i].stepped);
    }
}

TEST(GpsChannels, TurnSignsAgreeFromBothPasses) {
    // Without a course the fixes carry only time, position and speed, so the turn has to come from
    // the positions; both ways must agree in size and sign.
    for (bool course : {true, false}) {
        auto right = gps_channels(circle(40, 0.1, 10, 50, false, course));
        auto left = gps_channels(circle(40, 0.1, 10, 50, true, course));
        // v²/r in g: 10 × 10 / 50 / 9.80665 ≈ 0.204. A right turn has positive lateral
        // acceleration but negative inverse radius (-0.02 1/m); a left turn flips both.
        EXPECT_NEAR(right[1].values[20], 10.0 * 10 / 50 / 9.80665, 0.01) << course;
        EXPECT_NEAR(right[4].values[20], -1.0 / 50, 1e-3) << course;
        EXPECT_NEAR(left[1].values[20], -10.0 * 10 / 50 / 9.80665, 0.01) << course;
        EXPECT_NEAR(left[4].values[20], 1.0 / 50, 1e-3) << course;
    }
}

TEST(GpsChannels, FastTrackUsesWiderWindowAndOffset) {
    // Steps of 0.04 s count as fast GPS. The 1000 km radius makes the path practically straight,
    // and only the speed field is overwritten below: the positions stay those of a steady 10 m/s.
    auto fixes = circle(40, 0.04, 10, 1e6, true, false);
    for (std::size_t i = 0; i < fixes.size(); ++i) fixes[i].speed = 10 + 2.0 * fixes[i].t;
    auto c = gps_channels(fixes);
    // Constant 2 m/s² plus 0.014 g; the first four fixes have no window of their own.
    EXPECT_NEAR(c[2].values[20], 2.0 / 9.80665 + 0.014, 1e-9);
    // Brake GForce is GPS LonAcc with its sign turned, offset included.
    EXPECT_NEAR(c[3].values[20], -(2.0 / 9.80665 + 0.014), 1e-9);
    // At 0.1 s per fix the 0.014 g is not added: the same ramp gives 0.2039 g here and 0.2179 g
    // above.
    auto slow = circle(40, 0.1, 10, 1e6, true, false);
    for (auto& f : slow) f.speed = 10 + 2.0 * f.t;
    EXPECT_NEAR(gps_channels(slow)[2].values[20], 2.0 / 9.80665, 1e-9);
}

TEST(GpsChannels, SlowFixesHaveNoHeading) {
    auto fixes = circle(20, 0.1, 10, 50, true);
    // One fix at 2 m/s among fixes at 10 m/s: its heading becomes NaN while that of the next fix
    // stays.
    fixes[10].speed = 2;
    auto c = gps_channels(fixes);
    EXPECT_TRUE(std::isnan(c[5].values[10]));
    EXPECT_FALSE(std::isnan(c[5].values[11]));
    EXPECT_FALSE(std::isnan(c[1].values[10]));  // filled by smoothing
}

TEST(Smooth, MeanOfFiniteNeighbours) {
    auto s = smooth({1, kNaN, 3, kNaN, 5});
    // The window reaches two samples to each side and is cut at the ends: the first value is the
    // mean of 1 and 3, the fourth that of 3 and 5.
    EXPECT_EQ(s, (std::vector<double>{2, 2, 3, 4, 4}));
    auto empty = smooth({kNaN, kNaN});
    EXPECT_TRUE(std::isnan(empty[0]) && std::isnan(empty[1]));
}

TEST(IsFastGps, UpperMedianOfPositiveSteps) {
    // The steps are about 0.04, 0.04 and 0.10 s; the median ignores the single long one.
    EXPECT_TRUE(is_fast_gps({0, 0.04, 0.08, 0.18}));
    EXPECT_FALSE(is_fast_gps({0, 0.1, 0.2, 0.3}));
    EXPECT_TRUE(is_fast_gps({0, 0, 0, 0.04, 0.08}));
    // Steps of 0 and -0.5 s leave nothing positive to take a median of, and the answer is then
    // false, as for an empty list.
    EXPECT_FALSE(is_fast_gps({1, 1, 0.5}));
    EXPECT_FALSE(is_fast_gps({}));
}

TEST(Coordinate, EquatorAndLimits) {
    // The WGS 84 equatorial radius along X is latitude 0, longitude 0, height 0.
    auto g = coordinate(6378137, 0, 0);
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->lat, 0, 1e-12);
    EXPECT_NEAR(g->lon, 0, 1e-12);
    EXPECT_NEAR(g->altitude, 0, 1e-6);
    // About 0.7 m from the polar axis, at the height of the pole.
    EXPECT_FALSE(coordinate(0.5, 0.5, 6356752));
    // About 141 m from the axis and some 357 km below the pole's surface.
    EXPECT_FALSE(coordinate(100, 100, 6000000));
    EXPECT_FALSE(coordinate(kNaN, 1e6, 6e6));
}

TEST(Distance, FlatEarthMetres) {
    Gps a, b;
    // 30 m expressed in degrees of latitude; both points share a longitude, so its scale plays no
    // part.
    a.lat = -23.7 + 30 / 111320.0;
    a.lon = -46.7;
    b.lat = -23.7;
    b.lon = -46.7;
    EXPECT_NEAR(distance(a, b), 30, 1e-9);
}

}  // namespace
