// The try-out sessions written on the kart track read back as a kart session would: every timed
// lap is one turn from the line back to it, the lap times are the ones asked for (a session asked
// a second slower is a second slower on every lap), the drive is slower in the corners than on
// the straights, the out lap starts in the pits and the in lap ends there, and the same scenario
// always writes the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fixture.h"
#include "xrk/parse.h"

namespace {

using namespace nucleo;

struct Plane {
    double lat0, lon0;
    void xy(const telemetry::Gps& g, double& x, double& y) const {
        y = (g.lat - lat0) * 111320.0;
        x = (g.lon - lon0) * 111320.0 * std::cos(lat0 * std::numbers::pi / 180.0);
    }
};

telemetry::Session read(const fixture::Scenario& s) {
    auto r = xrk::parse(fixture::make_xrk(s));
    EXPECT_TRUE(r);
    return r ? std::move(*r) : telemetry::Session{};
}

// Metres driven between two session times, along the fixes.
double driven(const telemetry::Session& s, const Plane& p, double from, double to) {
    double d = 0, px = 0, py = 0;
    bool first = true;
    for (const auto& g : s.gps) {
        if (g.t < from || g.t > to) continue;
        double x, y;
        p.xy(g, x, y);
        if (!first) d += std::hypot(x - px, y - py);
        px = x, py = y, first = false;
    }
    return d;
}

const telemetry::Gps& fixAt(const telemetry::Session& s, double t) {
    return *std::min_element(s.gps.begin(), s.gps.end(), [t](const auto& a, const auto& b) {
        return std::abs(a.t - t) < std::abs(b.t - t);
    });
}

TEST(TrackScenario, TheTrackIsAClosedKilometreOfStraightsAndCorners) {
    const fixture::Track track;
    EXPECT_GT(track.length(), 900);
    EXPECT_LT(track.length(), 1200);
    const auto outline = track.outline();
    EXPECT_NEAR(outline.front().x, outline.back().x, 1e-6);
    EXPECT_NEAR(outline.front().y, outline.back().y, 1e-6);
    // Not a circle: the points' distances from the centre spread widely.
    double cx = 0, cy = 0;
    for (const auto& p : outline) cx += p.x / outline.size(), cy += p.y / outline.size();
    double lo = 1e9, hi = 0;
    for (const auto& p : outline) {
        lo = std::min(lo, std::hypot(p.x - cx, p.y - cy));
        hi = std::max(hi, std::hypot(p.x - cx, p.y - cy));
    }
    EXPECT_GT(hi / lo, 2.5);
}

TEST(TrackScenario, EveryTimedLapIsOneTurnInTheTimeAskedFor) {
    const fixture::Track track;
    struct Case {
        int laps;
        double lap;
    } cases[] = {{8, 60}, {8, 61}, {5, 45}, {4, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "laps=" << c.laps << " lap=" << c.lap);
        const fixture::Scenario s = fixture::track_scenario(c.laps, c.lap);
        const telemetry::Session session = read(s);
        ASSERT_EQ(session.laps.size(), std::size_t(c.laps));
        EXPECT_EQ(session.gps.size(), std::size_t(s.total() * 10) + 1);  // 10 Hz
        const Plane p{s.lat0, s.lon0};
        double line_x = 0, line_y = 0;
        p.xy(fixAt(session, session.laps[0].end), line_x, line_y);
        for (const auto& lap : session.laps) {
            if (lap.kind != telemetry::LapKind::timed) continue;
            SCOPED_TRACE(lap.number);
            EXPECT_NEAR(lap.duration(), c.lap, 0.6);
            // It starts and ends on the line (within the GPS noise) and covers one turn.
            double x, y;
            p.xy(fixAt(session, lap.end), x, y);
            EXPECT_LT(std::hypot(x - line_x, y - line_y), 2.5);
            EXPECT_NEAR(driven(session, p, lap.start, lap.end), track.length(),
                        0.02 * track.length());
        }
        // The laps vary a little, not all alike.
        double lo = 1e9, hi = 0;
        for (std::size_t i = 1; i + 1 < session.laps.size(); ++i) {
            lo = std::min(lo, session.laps[i].duration());
            hi = std::max(hi, session.laps[i].duration());
        }
        EXPECT_GT(hi - lo, 0.1);
    }
}

TEST(TrackScenario, ASessionAskedASecondSlowerIsASecondSlowerOnEveryLap) {
    const telemetry::Session a = read(fixture::track_scenario(30, 60));
    const telemetry::Session b = read(fixture::track_scenario(30, 61));
    ASSERT_EQ(a.laps.size(), b.laps.size());
    for (std::size_t i = 1; i + 1 < a.laps.size(); ++i)
        EXPECT_NEAR(b.laps[i].duration() - a.laps[i].duration(), 1.0, 0.002) << i;
}

TEST(TrackScenario, SlowerInTheCornersThanOnTheStraights) {
    const fixture::Scenario s = fixture::track_scenario(4, 60);
    const telemetry::Session session = read(s);
    const auto& lap = session.laps[1];
    double lo = 1e9, hi = 0;
    for (const auto& g : session.gps) {
        if (g.t < lap.start || g.t > lap.end) continue;
        lo = std::min(lo, g.speed);
        hi = std::max(hi, g.speed);
    }
    EXPECT_LT(lo, 0.6 * hi);
    // An average of about a kilometre a minute.
    EXPECT_NEAR(fixture::Track().length() / lap.duration(), 1000.0 / 60, 3);
}

TEST(TrackScenario, TheOutLapLeavesThePitsAndTheInLapStopsThere) {
    const fixture::Scenario s = fixture::track_scenario(4, 60);
    const telemetry::Session session = read(s);
    const Plane p{s.lat0, s.lon0};
    double line_x, line_y, box_x, box_y, end_x, end_y;
    p.xy(fixAt(session, session.laps[0].end), line_x, line_y);
    p.xy(session.gps.front(), box_x, box_y);
    p.xy(session.gps.back(), end_x, end_y);
    // The box is off the track's line, on the pit lane; the in lap ends at it, standing.
    EXPECT_GT(std::hypot(box_x - line_x, box_y - line_y), 10);
    EXPECT_LT(std::hypot(end_x - box_x, end_y - box_y), 3);
    EXPECT_LT(session.gps.back().speed, 1);
    EXPECT_GT(session.laps[0].duration(), session.laps[1].duration());
    EXPECT_GT(session.laps[3].duration(), session.laps[2].duration());
}

// Any number of laps and any pace mkfixture accepts make a drive without jumps: the kart never
// moves between two fixes further than its speed carries it (plus the GPS noise), at the line
// between laps included.
TEST(TrackScenario, FewLapsAndExtremePacesDriveWithoutJumps) {
    struct Case {
        int laps;
        double lap;
    } cases[] = {{1, 60}, {2, 60}, {3, 5}, {3, 600}, {30, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "laps=" << c.laps << " lap=" << c.lap);
        const fixture::Scenario s = fixture::track_scenario(c.laps, c.lap);
        const telemetry::Session session = read(s);
        ASSERT_EQ(session.laps.size(), std::size_t(c.laps));
        ASSERT_GE(session.gps.size(), 2u);
        const Plane p{s.lat0, s.lon0};
        double worst = 0;
        for (std::size_t i = 1; i < session.gps.size(); ++i) {
            const auto &a = session.gps[i - 1], &b = session.gps[i];
            ASSERT_TRUE(std::isfinite(b.lat) && std::isfinite(b.lon) && std::isfinite(b.speed));
            double ax, ay, bx, by;
            p.xy(a, ax, ay);
            p.xy(b, bx, by);
            const double allowed = std::max(a.speed, b.speed) * (b.t - a.t) * 1.1 + 0.5;
            worst = std::max(worst, std::hypot(bx - ax, by - ay) - allowed);
        }
        EXPECT_LE(worst, 0) << "a jump between two fixes";
    }
}

TEST(TrackScenario, TheSameScenarioWritesTheSameBytesAndTheSeedChangesThem) {
    EXPECT_EQ(fixture::make_xrk(fixture::track_scenario(4, 60, 7)),
              fixture::make_xrk(fixture::track_scenario(4, 60, 7)));
    EXPECT_NE(fixture::make_xrk(fixture::track_scenario(4, 60, 7)),
              fixture::make_xrk(fixture::track_scenario(4, 60, 8)));
}

}  // namespace
