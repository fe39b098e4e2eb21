// Operation 57 on a synthetic circle session (a kart going round a 50 m circle at 15 m/s, its
// speed and accelerations derived from the positions): the catalog channels must agree with the
// geometry. Also operations 61 and 62, the lap-comparison columns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/difference.h"
#include "codec/math.h"
#include "codec/session.h"
#include "ffi/ffi.h"
#include "wire/wire.h"

namespace {

using nucleo::telemetry::Channel;
using nucleo::telemetry::Session;
using Bytes = std::vector<std::uint8_t>;

// A 50 m radius at 15 m/s gives every expected figure below: 314.16 m a lap, a lateral 225 / 50 /
// 9.80665 = 0.459 g, and a yaw rate of 0.3 rad/s.
constexpr double kRadius = 50;
constexpr double kSpeed = 15;
constexpr double kHz = 10;
constexpr double kG = 9.80665;

// Three laps round the circle, starting at 5 s; positions every 0.1 s, and the three GPS channels
// computed from them by finite differences.
Session circle() {
    const double lap = 2 * M_PI * kRadius / kSpeed;
    const double t0 = 5;
    // One lap lasts 20.944 s, so three laps span 628.3 steps and n is 629.
    const int n = static_cast<int>(3 * lap * kHz) + 1;
    std::vector<double> t, x, y;
    // Positions run one step beyond the wanted range at both ends, from i = -1, because the
    // central differences below need a neighbour on each side. After this, t[1] is exactly t0.
    for (int i = -1; i <= n; ++i) {
        const double ti = t0 + i / kHz;
        const double a = (ti - t0) * kSpeed / kRadius;
        t.push_back(ti);
        x.push_back(kRadius * std::cos(a));
        y.push_back(kRadius * std::sin(a));
    }
    std::vector<double> times, speed, lat, lon;
    const double dt = 1 / kHz;
    // Index 1 is the sample at 5.0 s and index n the one at 67.8 s, just before the third lap ends
    // at 67.83 s. x[n + 1] is the last position pushed, so the loop cannot run further.
    for (int i = 1; i <= n; ++i) {
        const double vx = (x[i + 1] - x[i - 1]) / (2 * dt);
        const double vy = (y[i + 1] - y[i - 1]) / (2 * dt);
        const double ax = (x[i + 1] - 2 * x[i] + x[i - 1]) / (dt * dt);
        const double ay = (y[i + 1] - 2 * y[i] + y[i - 1]) / (dt * dt);
        const double v = std::hypot(vx, vy);
        times.push_back(t[i]);
        speed.push_back(v * 3.6);
        // The cross product of velocity and acceleration over the speed is the sideways part,
        // positive here because the kart turns anticlockwise. The dot product in the next line is
        // the forward part, close to zero at constant speed.
        lat.push_back((vx * ay - vy * ax) / v / kG);
        lon.push_back((vx * ax + vy * ay) / v / kG);
    }
    Session s;
    for (int k = 0; k < 3; ++k) {
        nucleo::telemetry::Lap l;
        l.number = k + 1;
        // Laps touch: each one ends where the next starts, so no sample falls between two laps.
        l.start = t0 + k * lap;
        l.end = t0 + (k + 1) * lap;
        s.laps.push_back(l);
    }
    s.channels.push_back(Channel::make("gpsSpeed", "GPS Speed", "km/h", times, speed));
    s.channels.push_back(Channel::make("gpsLatAcc", "GPS LatAcc", "g", times, lat));
    s.channels.push_back(Channel::make("gpsLonAcc", "GPS LonAcc", "g", times, lon));
    return s;
}

// Runs operation 57 and returns the channels it answers with. The user list is flat, name then
// formula, and each pair becomes one math channel of six fields; the four fields not under test
// are the same for every pair. The session must follow the math channels in the request.
std::vector<Channel> catalog_channels(const Session& s, const std::vector<std::string>& user) {
    nucleo::wire::W w;
    // Count and loop agree on an odd list: both ignore a last name that has no formula.
    w.u32(static_cast<std::uint32_t>(user.size() / 2));
    for (std::size_t i = 0; i + 1 < user.size(); i += 2) {
        w.str(user[i]);
        w.str(user[i + 1]);
        w.str("");
        w.f64(10);
        w.str("");
        w.str("");
    }
    nucleo::codec::put_session(w, s);
    ZvBuffer b = zv_call(57, w.data(), w.size());
    // The reply is copied out before the buffer goes back through zv_free, since the reader below
    // needs the bytes to stay alive.
    Bytes reply(b.ptr, b.ptr + b.len);
    zv_free(b);
    nucleo::wire::R r(reply.data(), reply.size());
    EXPECT_EQ(r.u8(), 0);
    auto channels = nucleo::codec::get_channels(r);
    EXPECT_TRUE(r.ok());
    return channels;
}

// The result points into the given vector, so it is valid only while that vector lives unchanged.
// A missing id gives nullptr, which the tests also use to check that a channel was left out.
const Channel* by_id(const std::vector<Channel>& v, const std::string& id) {
    for (const auto& c : v) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// The median of the finite values: robust against the ends of the grid.
double median(std::vector<double> v) {
    // NaN has to go before the sort: it breaks the strict ordering std::sort relies on. The vector
    // is taken by value, so the caller's samples keep their order.
    std::erase_if(v, [](double x) { return !std::isfinite(x); });
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    // With an even count this is the upper of the two middle values, not their mean.
    return v[v.size() / 2];
}

TEST(CatalogChannels, CircleSessionMatchesItsGeometry) {
    const auto out = catalog_channels(circle(), {});
    const Channel* distance = by_id(out, "distance");
    const Channel* gcomb = by_id(out, "gComb");
    const Channel* radius = by_id(out, "radius");
    ASSERT_TRUE(distance && gcomb && radius);
    EXPECT_EQ(distance->name, "Distance");
    EXPECT_EQ(distance->unit, "m");
    // The distance restarts every lap: its largest value in each lap is one circumference.
    const double circumference = 2 * M_PI * kRadius;
    // Splits the channel at its NaN breaks and keeps the largest value of each piece. Three laps
    // need exactly two breaks, as the last piece is pushed after the loop; a break at the very
    // first sample would give four pieces and fail the size check.
    std::vector<double> per_lap;
    double best = 0;
    for (double v : distance->values) {
        if (std::isnan(v)) {  // the break at a lap start
            per_lap.push_back(best);
            best = 0;
        } else {
            best = std::max(best, v);
        }
    }
    per_lap.push_back(best);
    ASSERT_EQ(per_lap.size(), 3u);
    for (double d : per_lap) EXPECT_NEAR(d, circumference, 0.02 * circumference);
    // Expected 0.459 g. With almost no forward acceleration, the combined value should equal the
    // lateral one.
    const double lateral_g = kSpeed * kSpeed / kRadius / kG;
    EXPECT_NEAR(median(gcomb->values), lateral_g, 0.02 * lateral_g);
    EXPECT_NEAR(median(radius->values), kRadius, 0.02 * kRadius);
    const Channel* yaw = by_id(out, "yaw");
    ASSERT_TRUE(yaw);
    // The angular speed v / r in degrees: 0.3 rad/s is 17.19 degrees per second.
    const double yaw_rate = kSpeed / kRadius * 180 / M_PI;
    EXPECT_NEAR(median(yaw->values), yaw_rate, 0.02 * yaw_rate);
    // No RPM and no temperatures: those formulas have no finite value and are left out.
    EXPECT_FALSE(by_id(out, "rpmSpeed"));
    EXPECT_FALSE(by_id(out, "waterRate"));
    const Channel* brake_on = by_id(out, "brakeOn");
    ASSERT_TRUE(brake_on);
    EXPECT_TRUE(brake_on->stepped);
    EXPECT_EQ(median(brake_on->values), 0);
}

// Covers both outcomes for a user's channel name. Names that match a catalog channel, "distance"
// and "Slip", take over its id; the other two get the id "math:" plus the name, even "GPS LonAcc",
// which is also the name of a session channel.
TEST(CatalogChannels, UserMathChannelsReplaceCatalogChannelsUnderTheCatalogId) {
    const auto out =
        catalog_channels(circle(), {"distance", "LAP_INTEG(1)", "Slip", "\"GPS Speed\" * 0",
                                    "GPS LonAcc", "1", "Minha", "\"Combined G\" * 2"});
    const Channel* distance = by_id(out, "distance");
    ASSERT_TRUE(distance);
    // The user typed "distance" in lower case, yet the catalog's own spelling is kept.
    EXPECT_EQ(distance->name, "Distance");
    // Integrating 1 at 0.1 s per sample gives 0.6 at index 5, six steps and not five: the first
    // sample already counts one.
    EXPECT_NEAR(distance->values[5], 0.6, 1e-9);  // the user's formula, not the GPS one
    ASSERT_TRUE(by_id(out, "slip"));
    EXPECT_EQ(by_id(out, "slip")->name, "Slip");
    EXPECT_TRUE(by_id(out, "math:GPS LonAcc"));
    const Channel* mine = by_id(out, "math:Minha");
    ASSERT_TRUE(mine);
    // The formula names a catalog channel by its display name, so catalog results must be readable
    // from user formulas: about 2 * 0.459 = 0.918.
    EXPECT_NEAR(median(mine->values), 2 * median(by_id(out, "gComb")->values), 1e-3);
}

// Sends any operation and returns the raw reply, status byte included.
Bytes call(std::uint32_t op, const nucleo::wire::W& w) {
    ZvBuffer b = zv_call(op, w.data(), w.size());
    Bytes reply(b.ptr, b.ptr + b.len);
    zv_free(b);
    return reply;
}

TEST(CatalogChannels, DifferenceInterpolatesTheReferenceAtTheSameDistance) {
    using O = std::vector<std::optional<double>>;
    nucleo::wire::W w;
    // Request order: the lap's values, the distances they were taken at, then the reference's
    // values and distances.
    w.opt_f64s(O{10, 20, 5, std::nullopt, 7});
    w.f64s(std::vector<double>{5, 15, 20, 10, -1});
    w.opt_f64s(O{8, 12, 18});
    w.f64s(std::vector<double>{0, 10, 20});
    Bytes reply = call(61, w);
    nucleo::wire::R r(reply.data(), reply.size());
    EXPECT_EQ(r.u8(), 0);
    // At 5 m the reference is halfway between 8 and 12, so 10 - 10 = 0; at 15 m it is 15, so 20 -
    // 15 = 5; at 20 m it is 18, so 5 - 18 = -13. The fourth point has no value of its own, and -1
    // m lies before the reference starts.
    EXPECT_EQ(r.opt_f64s(), (O{0, 5, -13, std::nullopt, std::nullopt}));
    namespace cat = nucleo::catalog;
    // A missing reference at k gives nothing; a missing one at k - 1 uses reference[k] alone.
    EXPECT_EQ(cat::difference({1.0, 1.0}, {5, 15}, {std::nullopt, 2.0, std::nullopt}, {0, 10, 20}),
              (O{-1, std::nullopt}));
    // Columns of unequal length do not fail: the answer has one entry per distance here, two for
    // three values, and an empty reference leaves both absent.
    EXPECT_EQ(cat::difference({1.0, 1.0, 1.0}, {1, 2}, {0.0}, {}), (O{std::nullopt, std::nullopt}));
}

TEST(CatalogChannels, SectorDeltaSumsTheGrowthOverEachSector) {
    using O = std::vector<std::optional<double>>;
    namespace cat = nucleo::catalog;
    const std::vector<double> along = {0, 50, 100, 150, 200, 900, 1000};
    const O delta = {0.0, 0.1, 0.5, 0.6, 0.8, 1.0, 1.2};
    nucleo::wire::W w;
    w.opt_f64s(delta);
    w.f64s(along);
    // Two sectors follow, each a count of ranges and then its start and end pairs. The second has
    // two ranges because it crosses the finish line: 900 m to the end, then 0 to 50 m.
    w.u32(2);
    w.u32(1);
    w.f64(100);
    w.f64(200);
    w.u32(2);
    w.f64(900);
    w.f64(1e9);  // beyond the last point: the last value
    w.f64(0);
    w.f64(50);
    Bytes reply = call(62, w);
    nucleo::wire::R r(reply.data(), reply.size());
    EXPECT_EQ(r.u8(), 0);
    const O got = r.opt_f64s();
    ASSERT_EQ(got.size(), 7u);
    // Every point inside a sector carries the whole sector's growth, here 0.8 - 0.5 = 0.3 between
    // 100 m and 200 m, rather than the growth up to that point.
    EXPECT_NEAR(*got[2], 0.3, 1e-12);
    EXPECT_NEAR(*got[3], 0.3, 1e-12);
    EXPECT_FALSE(got[4]);              // exactly at 200 m: outside [100, 200)
    EXPECT_NEAR(*got[0], 0.3, 1e-12);  // wrapped sector: (1.2 - 1.0) + (0.1 - 0.0)
    EXPECT_NEAR(*got[5], 0.3, 1e-12);
    // Two distances for seven deltas cannot be matched, so every point stays absent. O(7) is seven
    // empty entries; O{7} would be a single entry holding 7.
    EXPECT_EQ(cat::sector_delta(delta, {1, 2}, {{{0, 1}}}), O(7));
    EXPECT_EQ(cat::sector_delta(delta, along, {}), O(7));
}

TEST(CatalogChannels, TruncatedRequestsAreUnreadable) {
    nucleo::wire::W w;
    w.u32(4000000000u);  // a math-channel count with nothing behind it
    // For 61 and 62 the same four bytes are read as the length of the first column, so each
    // operation meets a huge count and no data.
    for (std::uint32_t op : {52u, 53u, 56u, 57u, 61u, 62u}) {
        Bytes reply = call(op, w);
        // Nine bytes hold the status, the u32 domain at 1 and the u32 code at 5; the checks below
        // read the low byte of each and need that size.
        ASSERT_GE(reply.size(), 9u) << op;
        EXPECT_EQ(reply[0], 1) << op;
        EXPECT_EQ(reply[1], 99) << op;
        EXPECT_EQ(reply[5], 1) << op;
    }
}

}  // namespace

namespace {

TEST(CatalogChannels, NeedsListsTheSessionChannelsTheFormulasRead) {
    nucleo::wire::W v;
    v.strs({"RPM", "Water Temp"});
    v.u32(1);
    v.str("Mine");
    v.str("\"Oil\" + 1");
    v.str("");
    v.f64(10);
    v.str("");
    v.str("");
    Bytes reply = call(56, v);
    nucleo::wire::R r(reply.data(), reply.size());
    EXPECT_EQ(r.u8(), 0);
    // Names come back in lower case and in byte order, which puts "{escape}" last because the
    // brace sorts after the letters. "oil" is there only because the formula of "Mine" reads it.
    const std::vector<std::string> want = {
        "brake on",          "combined g", "gps latacc", "gps lonacc", "gps speed", "lateral jerk",
        "longitudinal jerk", "oil",        "rpm",        "water temp", "{escape}"};
    EXPECT_EQ(r.strs(), want);
}

}  // namespace
