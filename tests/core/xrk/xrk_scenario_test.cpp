// A whole session written by the fixture writer reads back with the laps, fixes and channel values
// the scenario put in, identically from the XRK file and from its XRZ through the bridge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CoreReply.h"
#include "codec/session.h"
#include "ffi/ffi.h"
#include "fixture.h"
#include "xrk/parse.h"
#include "zlib/zlib.h"

namespace {

using namespace nucleo;
using fixture::Bytes;

using velmora_test::rawCall;

// Builds a synthetic session, encodes it as an XRK file in memory, parses it back and compares the
// result with the scenario it came from, which supplies most of the expected values. SetUp gives
// each fixture test its own scenario, bytes and parsed session; the last test also sends those
// bytes through the compressed form and the bridge. Channels are found by a linear search on the
// id that returns a pointer into the session, or null when the id is absent, so the pointer is
// good only while that session's channel list stays unchanged.
const telemetry::Channel* channelNamed(const telemetry::Session& s, const std::string& id) {
    for (const auto& c : s.channels) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

class XrkScenario : public ::testing::Test {
protected:
    void SetUp() override {
        scenario = fixture::basic_scenario(4, 30);
        xrk = fixture::make_xrk(scenario);
        auto r = xrk::parse(xrk);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // session that was not parsed.
        ASSERT_TRUE(r) << static_cast<int>(r.error());
        session = std::move(*r);
    }
    fixture::Scenario scenario;
    Bytes xrk;
    telemetry::Session session;
};

TEST_F(XrkScenario, TextsComeFromTopLevelAndConfigurationRecords) {
    EXPECT_EQ(session.driver, "Piloto Teste");
    EXPECT_EQ(session.track, "Kartódromo Teste");
    EXPECT_EQ(session.vehicle, "Kart 7");
    EXPECT_EQ(session.championship, "Copa Velmora");
    EXPECT_EQ(session.date, "12/16/2026");  // month first, as the logger writes it
    EXPECT_EQ(session.time, "14:05:00");
}

TEST_F(XrkScenario, LapsAreOutTimedAndInWithTheirTimes) {
    ASSERT_EQ(session.laps.size(), 4u);
    const telemetry::LapKind kinds[] = {telemetry::LapKind::out, telemetry::LapKind::timed,
                                        telemetry::LapKind::timed, telemetry::LapKind::in};
    // Laps must join without gaps: each start is the sum of the durations before it, and the same
    // running sum is then the lap's end.
    double start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& l = session.laps[i];
        EXPECT_EQ(l.number, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(l.kind, kinds[i]);
        EXPECT_DOUBLE_EQ(l.start, start);
        start += scenario.laps[i].duration;
        EXPECT_DOUBLE_EQ(l.end, start);
    }
}

TEST_F(XrkScenario, FixesLieOnThePathWithinCentimetres) {
    // Both ends of the session have a fix, hence the extra one: 60 s at 10 Hz would be 601 fixes.
    const std::size_t want = static_cast<std::size_t>(scenario.total() * scenario.gps_hz) + 1;
    ASSERT_EQ(session.gps.size(), want);
    for (std::size_t i = 0; i < session.gps.size(); ++i) {
        const auto& g = session.gps[i];
        EXPECT_NEAR(g.t, i / scenario.gps_hz, 1e-9);
        double lat, lon, ve, vn;
        scenario.position(g.t, lat, lon, ve, vn);
        // Degrees become metres at 111320 m per degree, with longitude shrunk by the cosine of the
        // latitude. An error of 1e-7 degree in latitude is about 1.1 cm, inside the 2 cm allowed.
        const double dy = (g.lat - lat) * 111320.0;
        const double dx = (g.lon - lon) * 111320.0 * std::cos(lat * M_PI / 180.0);
        EXPECT_LT(std::hypot(dx, dy), 0.02) << "fix " << i;
        EXPECT_NEAR(g.altitude, scenario.alt, 0.02);
        EXPECT_NEAR(g.speed, scenario.speed, 0.01);
        ASSERT_TRUE(g.course.has_value());
        // The course is an angle from north towards east. Comparing its sine and cosine instead of
        // the angle avoids a false mismatch where it wraps round a full turn.
        EXPECT_NEAR(std::sin(*g.course), ve / scenario.speed, 1e-3);
        EXPECT_NEAR(std::cos(*g.course), vn / scenario.speed, 1e-3);
        EXPECT_EQ(g.satellites, 10);
        EXPECT_DOUBLE_EQ(g.posAccuracy, 0.8);
        EXPECT_DOUBLE_EQ(g.speedAccuracy, 0.3);
    }
}

TEST_F(XrkScenario, GpsChannelsComeFirstAndSpeedMatchesThePath) {
    ASSERT_GE(session.channels.size(), 10u);
    const char* ids[] = {"gpsSpeed",   "gpsLatAcc", "gpsLonAcc", "brakeG",    "invRadius",
                         "gpsHeading", "gpsAlt",    "gpsNsat",   "gpsPosAcc", "gpsSpdAcc"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(session.channels[i].id, ids[i]);
    const auto& speed = session.channels[0];
    ASSERT_EQ(speed.values.size(), session.gps.size());
    // The channel is in km/h and the scenario in m/s. The 0.01 m/s allowed for a fix is 0.036
    // km/h, so 0.04 is the same tolerance.
    for (double v : speed.values) EXPECT_NEAR(v, scenario.speed * 3.6, 0.04);
    // A steady left-hand circle: curvature 1/R and lateral acceleration -v²/(R g) in the middle.
    const auto* curv = channelNamed(session, "invRadius");
    const auto* lat = channelNamed(session, "gpsLatAcc");
    const std::size_t mid = session.gps.size() / 2;
    EXPECT_NEAR(curv->values[mid], 1.0 / scenario.radius, 1e-3);
    EXPECT_NEAR(lat->values[mid], -scenario.speed * scenario.speed / scenario.radius / 9.80665,
                1e-2);
}

TEST_F(XrkScenario, LoggedChannelsCarryTheScenarioValues) {
    const auto* rpm = channelNamed(session, "RPM");
    ASSERT_NE(rpm, nullptr);
    EXPECT_EQ(rpm->name, "RPM");
    EXPECT_EQ(rpm->unit, "rpm");
    // Every 37th sample is enough to cover the whole run; at 0.05 s apart, sample 37 must be at
    // 1.85 s.
    for (std::size_t i = 0; i < rpm->times.size(); i += 37) {
        EXPECT_NEAR(rpm->times[i], i * 0.05, 1e-9);
        EXPECT_NEAR(rpm->values[i], std::round(9000 + 1000 * std::sin(rpm->times[i])), 1e-9);
    }
    const auto* water = channelNamed(session, "WaterT");
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->unit, "°C");
    // Between 32 and 64 a half float moves in steps of 1/32, so rounding alone can shift the value
    // by about 0.016.
    EXPECT_NEAR(water->values.back(), 50 + water->times.back() / 100, 0.05);  // half float
    const auto* acc = channelNamed(session, "LatAcc");
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->unit, "g");
    EXPECT_NEAR(acc->times[1], 0.01, 1e-12);
    const auto* lap_time = channelNamed(session, "LapTime");
    ASSERT_NE(lap_time, nullptr);
    EXPECT_EQ(lap_time->name, "LapTime");  // no long name: the short one
    EXPECT_EQ(lap_time->unit, "s");
    EXPECT_DOUBLE_EQ(lap_time->values[3], 3.0);
}

TEST_F(XrkScenario, XrzThroughTheBridgeGivesTheSameSession) {
    const Bytes xrz = fixture::make_xrz(xrk);
    Bytes inflated = rawCall(1, xrz);
    ASSERT_EQ(inflated[0], 0);
    // After the status byte, this reply has four more bytes before the inflated file, so the copy
    // starts at 5. The reply to call 10 has its payload right after the status, at 1.
    Bytes again(inflated.begin() + 5, inflated.end());
    EXPECT_EQ(again, xrk);
    Bytes reply = rawCall(10, again);
    ASSERT_EQ(reply[0], 0);
    wire::W w;
    codec::put_session(w, session);
    // Comparing encoded bytes covers whatever put_session writes, channels included, while the
    // decoded copy below is compared only on laps and fixes.
    EXPECT_EQ(Bytes(reply.begin() + 1, reply.end()), Bytes(w.data(), w.data() + w.size()));
    wire::R r(reply.data() + 1, reply.size() - 1);
    auto back = codec::get_session(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(back.laps, session.laps);
    EXPECT_EQ(back.gps, session.gps);
}

}  // namespace
