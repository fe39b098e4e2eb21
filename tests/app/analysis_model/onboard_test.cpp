// What the onboard video cards follow and draw: the lap a card plays (pinned or not, with and
// without linked videos), the linked video, the lap's span, the gauge scales of a session (the
// percentile rule, its rounding, the laps that count) and the gauge readings at a session time.
#include <gtest/gtest.h>

#include <cmath>

#include "../qt_print.h"
#include "ModelHelpers.h"

using namespace zavora;
using namespace zavora::test;

namespace {

using Kind = XRKLap::Kind;

// A channel whose samples are (times[i], values[i]).
TelemetryChannel channel(const QString& id, const QString& name, std::vector<double> times,
                         std::vector<double> values) {
    TelemetryChannel c;
    c.id = id;
    c.name = name;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

// One timed lap from 0 to 100 s and `values` spread evenly inside it.
TelemetryChannel inLap(const QString& id, const QString& name, const std::vector<double>& values) {
    std::vector<double> times;
    for (std::size_t i = 0; i < values.size(); ++i)
        times.push_back(100.0 * double(i) / double(values.size()));
    return channel(id, name, times, values);
}

XRKSession sessionWith(std::vector<TelemetryChannel> channels) {
    XRKSession s;
    s.laps = {{1, 0, 100, Kind::timed}};
    s.channels = std::move(channels);
    return s;
}

std::vector<double> ramp(int n, double from, double step) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(from + step * i);
    return v;
}

// A model with two sessions open from the library ("a" and "b"), and the library.
struct TwoSessions {
    TempLibrary lib;
    Model m;
    DatabaseEntry a = row(QStringLiteral("1"), QStringLiteral("a.xrk"));
    DatabaseEntry b = row(QStringLiteral("2"), QStringLiteral("b.xrk"));

    TwoSessions() {
        m->setDatabase(lib.db.get());
        m->show(squareData(fourLaps()), a);
        m->compare(squareData(fourLaps()), b);
    }
};

TEST(OnboardLap, NoneWithoutReferenceOrSelection) {
    Model m;
    EXPECT_EQ(m->onboardLap(std::nullopt), std::nullopt);
    EXPECT_EQ(m->onboardLap(0), std::nullopt);
    m->show(squareData(fourLaps()), std::nullopt);
    m->setSelected({});
    ASSERT_TRUE(m->reference());
    EXPECT_EQ(m->onboardLap(std::nullopt), m->reference());
}

TEST(OnboardLap, FollowsTheFirstCandidateWhoseSessionHasAVideoUnlessPinned) {
    TwoSessions t;
    const LapKey reference = *t.m->reference();
    ASSERT_EQ(reference.s, 0);
    const auto onSecond = std::find_if(t.m->selected().begin(), t.m->selected().end(),
                                       [](const LapKey& k) { return k.s == 1; });
    ASSERT_NE(onSecond, t.m->selected().end());

    // No video anywhere: the reference, pinned to a session or not.
    EXPECT_EQ(t.m->onboardLap(std::nullopt), reference);
    EXPECT_EQ(t.m->onboardLap(2), reference);

    t.lib.db->setVideo(t.b.id(), SessionVideo{QStringLiteral("/videos/b.mp4"), 12.5});
    EXPECT_EQ(t.m->onboardLap(std::nullopt), *onSecond);
    EXPECT_EQ(t.m->onboardLap(0), reference);
    EXPECT_EQ(t.m->onboardLap(1), *onSecond);
    // Pinned to a session with no candidate: the first candidate with a video.
    EXPECT_EQ(t.m->onboardLap(2), *onSecond);

    t.lib.db->setVideo(t.a.id(), SessionVideo{QStringLiteral("/videos/a.mp4"), std::nullopt});
    EXPECT_EQ(t.m->onboardLap(std::nullopt), reference);
}

TEST(OnboardVideo, TheLinkOfTheSessionOrNone) {
    TwoSessions t;
    const SessionVideo v{QStringLiteral("/videos/b.mp4"), -3.25};
    t.lib.db->setVideo(t.b.id(), v);
    EXPECT_EQ(t.m->video(1), v);
    EXPECT_EQ(t.m->video(0), std::nullopt);
    EXPECT_EQ(t.m->video(2), std::nullopt);
    EXPECT_EQ(t.m->video(-1), std::nullopt);
    t.lib.db.reset();  // the library goes away: the model reads no link
    EXPECT_EQ(t.m->video(1), std::nullopt);
    EXPECT_EQ(t.m->onboardLap(std::nullopt), t.m->reference());
}

TEST(OnboardVideo, ASessionOpenedWithoutLibraryRowHasNone) {
    TempLibrary lib;
    Model m;
    m->setDatabase(lib.db.get());
    m->show(squareData(fourLaps()), std::nullopt);
    EXPECT_EQ(m->video(0), std::nullopt);
}

TEST(LapSpanOf, StartToStartPlusTheTracesLastTime) {
    Model m;
    AnalysisData data = squareData(fourLaps());
    LapTrace& two = data.traces.at(2);
    two.lap.start = 812.4;
    two.time.back() = 61.25;
    LapTrace& three = data.traces.at(3);
    for (double& t : three.time) t = 0;
    // No alignment: the model keeps these traces as they are (no re-cut).
    m->show(std::move(data), std::nullopt, PrimaryAlignments{{QStringLiteral("auto"), {}}});
    const auto span = m->lapSpan({0, 2});
    ASSERT_TRUE(span);
    EXPECT_DOUBLE_EQ(span->lower, 812.4);
    EXPECT_DOUBLE_EQ(span->upper, 873.65);
    EXPECT_EQ(m->lapSpan({0, 3}), std::nullopt);  // last time 0
    EXPECT_EQ(m->lapSpan({0, 9}), std::nullopt);  // no trace
    EXPECT_EQ(m->lapSpan({4, 2}), std::nullopt);  // no session
}

TEST(GaugeScale, EngineSpeedRoundsUpToWholeThousands) {
    const struct {
        double top;
        double rpm;
    } rows[] = {{7321, 8000}, {450, 1000}, {12000, 12000}, {0, 1000}, {8000.5, 9000}};
    for (const auto& r : rows) {
        const XRKSession s = sessionWith({inLap("RPM", "RPM", {r.top})});
        EXPECT_EQ(AnalysisState::onboardScale(s).rpm, r.rpm) << r.top;
    }
}

TEST(GaugeScale, DefaultsWithoutChannelsAndForAnIndexOutOfRange) {
    EXPECT_EQ(AnalysisState::onboardScale(sessionWith({})), (OnboardScale{8000, 0.8, 1}));
    Model m;
    EXPECT_EQ(m->onboardScale(0), (OnboardScale{8000, 0.8, 3}));
    EXPECT_EQ(m->onboardScale(-1), (OnboardScale{8000, 0.8, 3}));
}

TEST(GaugeScale, AccelerationAndBraking) {
    // Lateral tops at 1.3 g (either side), longitudinal at 0.9 g accelerating and 1.07 g braking.
    const XRKSession s = sessionWith({inLap("gpsLatAcc", "GPS LatAcc", {0.2, -1.3, 1.1}),
                                      inLap("gpsLonAcc", "GPS LonAcc", {0.9, -1.07, 0.1})});
    const OnboardScale scale = AnalysisState::onboardScale(s);
    EXPECT_EQ(scale.g, 2);
    EXPECT_DOUBLE_EQ(scale.brake, 1.07);
    // Only accelerating: the braking top is the smallest deceleration, negative.
    const XRKSession pushing = sessionWith({inLap("gpsLonAcc", "GPS LonAcc", {0.3, 0.6})});
    EXPECT_DOUBLE_EQ(AnalysisState::onboardScale(pushing).brake, -0.3);
    EXPECT_EQ(AnalysisState::onboardScale(pushing).g, 1);
}

TEST(GaugeScale, TheTopIsThe995thPercentile) {
    const auto same = [](double v) { return v; };
    const std::vector<XRKLap> lap = {{1, 0, 100, Kind::timed}};
    const struct {
        int count;
        double top;
    } rows[] = {{1, 0}, {200, 199}, {1000, 995}, {2000, 1990}};
    for (const auto& r : rows) {
        // Values 0 … count − 1, shuffled by reversing.
        std::vector<double> values = ramp(r.count, 0, 1);
        std::reverse(values.begin(), values.end());
        const TelemetryChannel c = inLap("x", "x", values);
        EXPECT_EQ(AnalysisState::onboardTop(&c, lap, same), r.top) << r.count;
    }
    EXPECT_EQ(AnalysisState::onboardTop(nullptr, lap, same), std::nullopt);
}

TEST(GaugeScale, OnlyFiniteSamplesInsideTimedLapsCount) {
    const auto same = [](double v) { return v; };
    // Laps: out 0–10, timed 10–20, timed 20–30, in 30–40. The big values lie in the out lap, at
    // the exact end of the last timed lap (excluded), in the in lap and as a NaN.
    XRKSession s;
    s.laps = {{0, 0, 10, Kind::out},
              {1, 10, 20, Kind::timed},
              {2, 20, 30, Kind::timed},
              {3, 30, 40, Kind::in}};
    const double nan = std::nan("");
    s.channels = {channel("RPM", "rpm", {5, 10, 15, 25, 29.99, 30, 35},
                          {14000, 6100, nan, 7200, 5000, 13000, 15000})};
    EXPECT_EQ(AnalysisState::onboardTop(&s.channels[0], s.timedLaps(), same), 7200);
    EXPECT_EQ(AnalysisState::onboardScale(s).rpm, 8000);
    // A channel without samples in a timed lap has no top.
    const TelemetryChannel outside = channel("x", "x", {1, 35}, {3, 4});
    EXPECT_EQ(AnalysisState::onboardTop(&outside, s.timedLaps(), same), std::nullopt);
    // Times and values of different lengths: only the pairs count.
    const TelemetryChannel uneven = channel("x", "x", {11, 12, 13}, {1, 2});
    EXPECT_EQ(AnalysisState::onboardTop(&uneven, s.timedLaps(), same), 2);
}

TEST(RpmChannelOf, FoundByNameInAnyLetterCase) {
    XRKSession s = sessionWith({inLap("c1", "Speed", {1}), inLap("c7", "rpm", {5000}),
                                inLap("c9", "RPM", {6000})});
    const TelemetryChannel* rpm = AnalysisState::rpmChannel(s);
    ASSERT_NE(rpm, nullptr);
    EXPECT_EQ(rpm->id, "c7");
    EXPECT_EQ(AnalysisState::rpmChannel(sessionWith({inLap("RPM", "Engine", {1})})), nullptr);
    Model m;
    EXPECT_EQ(m->rpmChannel(0), nullptr);
}

// The square session with an engine speed channel of 100 × session time, sampled every 0.5 s.
AnalysisData withRpm(AnalysisData data) {
    const int n = int(data.session.laps.back().end * 2) + 2;
    data.session.channels.push_back(
        channel(QStringLiteral("RPM"), QStringLiteral("RPM"), ramp(n, 0, 0.5), ramp(n, 0, 50)));
    return data;
}

TEST(GaugeReadings, ClampedToTheLapAndIndexedOnItsTrace) {
    Model m;
    m->show(withRpm(squareData(fourLaps())), std::nullopt);
    const LapKey lap{0, 3};
    ASSERT_NE(*m->reference(), lap);
    const LapTrace trace = *m->trace(lap);
    const double start = trace.lap.start;
    const double length = trace.time.back();

    const auto before = m->onboardValues(lap, start - 5);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->lapTime, 0);
    EXPECT_EQ(before->index, 0);

    const auto after = m->onboardValues(lap, start + length + 5);
    ASSERT_TRUE(after);
    EXPECT_DOUBLE_EQ(after->lapTime, length);
    EXPECT_EQ(after->index, qsizetype(trace.time.size()) - 1);

    // Between two points of the trace: the point at or just after the moment, as the charts read
    // it (its lap time, and the channels at its moment, to the digit the charts show).
    const double mid = start + length / 2;
    const auto v = m->onboardValues(lap, mid);
    ASSERT_TRUE(v);
    const qsizetype i = trace.indexAtTime(length / 2);
    ASSERT_GT(trace.time[std::size_t(i)], length / 2);
    EXPECT_EQ(v->index, i);
    EXPECT_EQ(v->lapTime, trace.time[std::size_t(i)]);
    EXPECT_EQ(v->rpm, m->values(QStringLiteral("RPM"), lap).at(std::size_t(i)));
    EXPECT_EQ(v->speed, m->values(QStringLiteral("gpsSpeed"), lap).at(std::size_t(i)));
    EXPECT_NEAR(*v->rpm, 100 * (start + trace.time[std::size_t(i)]), 1e-6);
    EXPECT_NEAR(*v->speed, 72, 1.5);  // 20 m/s
    ASSERT_TRUE(v->lon);
    ASSERT_TRUE(v->lat);
    const auto delta = m->values(QStringLiteral("delta"), lap);
    EXPECT_EQ(v->delta, delta.at(std::size_t(v->index)));
    EXPECT_TRUE(v->delta);
}

TEST(GaugeReadings, NoDeltaForTheReferenceOrWhereTheDeltaIsMissing) {
    Model m;
    m->show(squareData(fourLaps()), std::nullopt);
    const LapKey reference = *m->reference();
    const double start = m->trace(reference)->lap.start;
    const auto v = m->onboardValues(reference, start + 3);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->delta, std::nullopt);
    EXPECT_EQ(v->rpm, std::nullopt);  // no RPM channel

    // Another lap whose delta column has a hole at the moment's point.
    const LapKey other{0, reference.n == 2 ? 3 : 2};
    const auto at = m->onboardValues(other, m->trace(other)->lap.start + 3);
    ASSERT_TRUE(at && at->delta);
    QHash<QString, ValueColumn> cache = m->cache();
    ValueColumn column = m->values(QStringLiteral("delta"), other);
    column.at(std::size_t(at->index)) = std::nullopt;
    cache.insert(QStringLiteral("delta#") + other.text(), column);
    m->setCache(cache);
    EXPECT_EQ(m->onboardValues(other, m->trace(other)->lap.start + 3)->delta, std::nullopt);
}

TEST(GaugeReadings, NoneWithoutTraceOrSession) {
    Model m;
    m->show(squareData(fourLaps()), std::nullopt);
    EXPECT_EQ(m->onboardValues({0, 42}, 10), std::nullopt);
    EXPECT_EQ(m->onboardValues({3, 2}, 10), std::nullopt);
}

TEST(OnboardStats, RawTextsAndSets) {
    EXPECT_EQ(OnboardStatSet::standard().raw(),
              (QStringList{"speed", "rpm", "g", "map", "lap"}));
    EXPECT_EQ(OnboardStatSet::fromRaw({"delta", "nada", "delta", "speed"}).raw(),
              (QStringList{"speed", "delta"}));
    EXPECT_TRUE(OnboardStatSet::fromRaw({}).isEmpty());
    for (OnboardStat s : allOnboardStats) EXPECT_EQ(statFromRaw(statRaw(s)), s);
    EXPECT_EQ(statFromRaw(QStringLiteral("Speed")), std::nullopt);
}

}  // namespace
