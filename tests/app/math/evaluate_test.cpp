// Evaluating math channels and the catalog's computed channels over sessions held as application
// records, through the real core: a small synthetic session (three 10 s laps, a speed channel in
// km/h equal to the session time) and a circle session written by the fixture writer and read as
// an XRK file (15 m/s on an 80 m radius: 0.287 g of lateral acceleration, no longitudinal).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "../qt_print.h"
#include "analysis/model/AnalysisState.h"
#include "fixture.h"
#include "math/ChannelCatalog.h"
#include "math/MathEngine.h"
#include "session/XRKReader.h"

namespace {

using namespace zavora;

MathChannel math(const QString& name, const QString& formula, double frequency = 10) {
    return MathChannel(name, formula, QString(), frequency, QString(), QString());
}

TelemetryChannel sampled(const QString& name, const QString& unit, double from, double to,
                         double hz, double (*value)(double)) {
    TelemetryChannel c;
    c.id = name;
    c.name = name;
    c.unit = unit;
    // Times are computed from the index, not accumulated, and 1e-9 absorbs rounding at the end: 5
    // to 45 s at 10 Hz gives 401 samples, the last one at 45.
    for (int i = 0; from + i / hz <= to + 1e-9; ++i) {
        const double t = from + i / hz;
        c.times.push_back(t);
        c.values.push_back(value(t));
    }
    return c;
}

// Laps 10-20, 20-30 and 30-40 s; "Speed" (km/h) reads the session time; "RPM" is never asked
// for; GPS fixes every second from 5 to 45 s.
XRKSession smallSession() {
    XRKSession s;
    s.driver = QStringLiteral("Piloto");
    // One lap of each kind, touching end to end. The channels and fixes run 5 s beyond them on
    // both sides, so a test can tell whether a grid came from the laps (10 to 40) or from the GPS
    // (5 to 45).
    s.laps = {{1, 10, 20, XRKLap::Kind::out},
              {2, 20, 30, XRKLap::Kind::timed},
              {3, 30, 40, XRKLap::Kind::in}};
    s.channels.push_back(sampled("Speed", "km/h", 5, 45, 10, [](double t) { return t; }));
    s.channels.push_back(sampled("RPM", "rpm", 5, 45, 10, [](double) { return 9000.0; }));
    for (int i = 5; i <= 45; ++i) s.gps.emplace_back(i, -23.7, -46.7, 10);
    return s;
}

XRKSession circleSession() {
    // The view passed to parse does not own its bytes; xrk is a local so that they outlive the
    // call.
    const fixture::Bytes xrk = fixture::make_xrk(fixture::basic_scenario(4, 30));
    return XRKReader::parse(
        QByteArrayView(reinterpret_cast<const char*>(xrk.data()), qsizetype(xrk.size())));
}

// The pointer leads into the vector passed in: the caller must keep that vector alive and
// unchanged while using it. Null means that no channel has the id.
const TelemetryChannel* withID(const std::vector<TelemetryChannel>& cs, const QString& id) {
    auto it = std::find_if(cs.begin(), cs.end(), [&](const auto& c) { return c.id == id; });
    return it == cs.end() ? nullptr : &*it;
}

TEST(MathEvaluate, AConstantFillsTheGridOverTheLapsAtTheChannelsRate) {
    const auto got = MathEngine::evaluate({math("Um", "1"), math("Zero Hz", "2", 0)},
                                          smallSession());
    EXPECT_TRUE(got.errors.isEmpty());
    ASSERT_EQ(got.channels.size(), 2u);
    const TelemetryChannel& one = got.channels[0];
    EXPECT_EQ(one.id, "math:Um");
    EXPECT_EQ(one.name, "Um");
    EXPECT_FALSE(one.stepped);
    // From 10 to 40 s at 10 Hz is 30 × 10 steps plus the starting point, 301 samples.
    ASSERT_EQ(one.times.size(), 301u);
    EXPECT_DOUBLE_EQ(one.times.front(), 10.0);
    EXPECT_DOUBLE_EQ(one.times.back(), 40.0);
    EXPECT_TRUE(std::all_of(one.values.begin(), one.values.end(), [](double v) { return v == 1; }));
    EXPECT_EQ(got.channels[1].times.size(), 301u);  // 0 Hz is evaluated at 10 Hz
}

TEST(MathEvaluate, AFormulaReadsTheSessionChannelWhateverItsLetterCaseAndConverts) {
    // Dobro converts km/h to m/s before doubling, and Quádruplo reads Dobro's result, so one math
    // channel can feed another. At t = 12.3 the speed is 12.3 km/h = 3.4167 m/s, giving 6.8333 and
    // 13.6667.
    const auto got = MathEngine::evaluate(
        {math("Dobro", "\"speed\"[m/s] * 2"), math("Quádruplo", "\"Dobro\" * 2")}, smallSession());
    EXPECT_TRUE(got.errors.isEmpty());
    ASSERT_EQ(got.channels.size(), 2u);
    for (double t : {10.0, 12.3, 25.0, 40.0}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(got.channels[0].valueAt(t));
        EXPECT_NEAR(*got.channels[0].valueAt(t), t / 3.6 * 2, 1e-9);
        ASSERT_TRUE(got.channels[1].valueAt(t));
        EXPECT_NEAR(*got.channels[1].valueAt(t), t / 3.6 * 4, 1e-9);
    }
}

TEST(MathEvaluate, WithoutLapsTheSpanRunsFromTheFirstToTheLastGPSFix) {
    XRKSession s = smallSession();
    s.laps.clear();
    const auto got = MathEngine::evaluate({math("Um", "1", 2)}, s);
    ASSERT_EQ(got.channels.size(), 1u);
    EXPECT_DOUBLE_EQ(got.channels[0].times.front(), 5.0);
    EXPECT_DOUBLE_EQ(got.channels[0].times.back(), 45.0);
    // (45 - 5) × 2 + 1 = 81 samples at 2 Hz.
    EXPECT_EQ(got.channels[0].times.size(), 81u);
}

TEST(MathEvaluate, FailuresComeBackAsMathErrorsWithTheCoresTexts) {
    // Four ways to fail with a good channel among them: an impossible unit conversion, a channel
    // the session lacks, a formula that reads itself and a syntax error. A failure is stored under
    // the channel's name and does not stop Bom from being evaluated.
    const auto got = MathEngine::evaluate({math("Unidade", "\"Speed\"[g]"),
                                           math("Bom", "\"Speed\" + 1"),
                                           math("Sumido", "\"Nada\" + 1"),
                                           math("Ciclo", "\"Ciclo\" + 1"),
                                           math("Quebrada", "1 +")},
                                          smallSession());
    ASSERT_EQ(got.channels.size(), 1u);
    EXPECT_EQ(got.channels[0].id, "math:Bom");
    ASSERT_EQ(got.errors.size(), 4);
    EXPECT_EQ(got.errors.constFind("Unidade").value(),
              MathError("Não dá para converter km/h em g"));
    EXPECT_EQ(got.errors.constFind("Sumido").value(),
              MathError("Esta sessão não tem o canal \"Nada\""));
    EXPECT_EQ(got.errors.constFind("Ciclo").value(),
              MathError("Ciclo: \"Ciclo\" depende de si mesmo"));
    EXPECT_TRUE(got.errors.constFind("Quebrada").value().message.startsWith("Fórmula: "));
}

TEST(MathEvaluate, NoMathChannelsGiveNothing) {
    const auto got = MathEngine::evaluate({}, smallSession());
    EXPECT_TRUE(got.channels.empty());
    EXPECT_TRUE(got.errors.isEmpty());
}

TEST(CatalogChannels, ACircleSessionGetsDistanceAndCombinedGOfTheCircle) {
    const XRKSession s = circleSession();
    // With no timed laps the loops below would check nothing and still pass.
    ASSERT_GE(s.timedLaps().size(), 2u);
    const auto got = ChannelCatalog::channels(s, {});
    const TelemetryChannel* distance = withID(got, "distance");
    ASSERT_TRUE(distance);
    EXPECT_EQ(distance->name, "Distance");
    EXPECT_EQ(distance->unit, "m");
    for (const XRKLap& lap : s.timedLaps()) {
        SCOPED_TRACE(lap.number);
        // Distance restarts at each lap, so half a second before the end it is 15 m/s times the
        // time since the lap's start. For a 30 s lap that would be 442.5 m, give or take 3% of the
        // lap's length, 13.5 m.
        const auto d = distance->valueAt(lap.end - 0.5);
        ASSERT_TRUE(d);
        EXPECT_NEAR(*d, 15 * (lap.duration() - 0.5), 0.03 * 15 * lap.duration());
    }
    const TelemetryChannel* g = withID(got, "gComb");
    ASSERT_TRUE(g);
    // v² / r in g: 225 / 80 = 2.8125 m/s², divided by 9.80665 is 0.287. With no longitudinal part
    // the combined value equals the lateral one.
    const double circle = 15.0 * 15.0 / 80.0 / 9.80665;
    for (const XRKLap& lap : s.timedLaps()) {
        const auto v = g->valueAt((lap.start + lap.end) / 2);
        ASSERT_TRUE(v);
        EXPECT_NEAR(*v, circle, 0.03 * circle);
    }
    // Channels with no finite value are left out: the session has no temperature in the exhaust.
    EXPECT_FALSE(withID(got, "exhaustRate"));
}

// The try-out file the fixture writer makes (the README's `mkfixture xrz`: a track session,
// compressed) carries its engine speed as a logger names it, so the catalog's channels that read
// "RPM" and the onboard gauge find it.
TEST(CatalogChannels, TheFixtureFilesEngineSpeedFeedsTheCatalogsRpmChannels) {
    const fixture::Bytes xrz = fixture::make_xrz(fixture::make_xrk(fixture::track_scenario(5, 60)));
    QTemporaryDir dir;
    QFile file(dir.filePath("sessão de teste.xrz"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(xrz.data()), qint64(xrz.size()));
    // QFile buffers its writes; closing hands them over before the reader opens the file by name.
    file.close();
    const XRKSession s = XRKReader::read(file.fileName());
    ASSERT_GE(s.timedLaps().size(), 2u);
    ASSERT_TRUE(AnalysisState::rpmChannel(s));
    EXPECT_EQ(AnalysisState::rpmChannel(s)->unit, "rpm");
    namespace cc = ChannelCatalog;
    const auto got = cc::channels(s, {});
    for (const char* id : {"rpmSpeed", "rpmAccel", "phase"}) {
        SCOPED_TRACE(id);
        // This general text, which names no absent input, shows that the inputs of these channels
        // were found in the session.
        EXPECT_EQ(cc::missing(*cc::channel(id), s), "Esta sessão não tem dados para este canal.");
        const TelemetryChannel* c = withID(got, id);
        ASSERT_TRUE(c);
        const XRKLap lap = s.timedLaps().front();
        EXPECT_TRUE(c->valueAt((lap.start + lap.end) / 2).has_value());
    }
    // Engine speed over road speed: the fixture's engine turns 4200 + 420 per m/s.
    const TelemetryChannel* ratio = withID(got, "rpmSpeed");
    const XRKLap lap = s.timedLaps().front();
    const auto v = ratio->valueAt(lap.start + 20);
    ASSERT_TRUE(v && std::isfinite(*v));
    // At v m/s the ratio is (4200 + 420v) / 3.6v = 1166.7 / v + 116.7 rpm per km/h, so for a
    // positive speed it stays above 420 / 3.6 = 116.7.
    EXPECT_GT(*v, 420 / 3.6);
}

TEST(CatalogChannels, UserMathChannelsComeUnderTheirOwnIdOrTheCatalogIdTheyReplace) {
    const XRKSession s = circleSession();
    // Three outcomes: a name the catalog does not know gets a "math:" id, one that matches a
    // catalog id takes that id and the catalog's name, and one whose formula fails is left out
    // without disturbing the others.
    const auto got = ChannelCatalog::channels(
        s, {math("Minha", "\"GPS Speed\"[km/h]"), math("slip", "\"GPS Speed\" * 0"),
            math("Falha", "\"Nada\"")});
    const TelemetryChannel* mine = withID(got, "math:Minha");
    ASSERT_TRUE(mine);
    const auto v = mine->valueAt(s.timedLaps().front().start + 10);
    ASSERT_TRUE(v);
    EXPECT_NEAR(*v, 54, 0.03 * 54);
    const TelemetryChannel* slip = withID(got, "slip");
    ASSERT_TRUE(slip);
    EXPECT_EQ(slip->name, "Slip");
    EXPECT_FALSE(withID(got, "math:Falha"));
}

TEST(CatalogMissing, ASessionWithoutGPSLatAccIsToldWhatItLacks) {
    XRKSession s = smallSession();
    // Speed and longitudinal acceleration are added so that GPS LatAcc is the input left to name
    // for gComb and radius.
    s.channels.push_back(sampled("GPS Speed", "m/s", 5, 45, 10, [](double) { return 10.0; }));
    s.channels.push_back(sampled("GPS LonAcc", "g", 5, 45, 10, [](double) { return 0.1; }));
    namespace cc = ChannelCatalog;
    EXPECT_EQ(cc::missing(*cc::channel("gComb"), s), "Esta sessão não tem GPS LatAcc.");
    EXPECT_EQ(cc::missing(*cc::channel("radius"), s), "Esta sessão não tem GPS LatAcc.");
    EXPECT_EQ(cc::missing(*cc::channel("waterRate"), s),
              "Esta sessão não tem temperatura da água.");
    // What distance needs is present, so the general text comes back, and the call to channels
    // below does compute it.
    EXPECT_EQ(cc::missing(*cc::channel("distance"), s),
              "Esta sessão não tem dados para este canal.");
    const auto got = cc::channels(s, {});
    EXPECT_TRUE(withID(got, "distance"));
    EXPECT_FALSE(withID(got, "gComb"));
}

}  // namespace
