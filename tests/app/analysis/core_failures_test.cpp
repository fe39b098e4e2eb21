// Requests sized by a session file reach the core through `Nucleo::call`: a failure of the core
// (here a session past the analysis bounds, domain 4) comes back as a `Nucleo::Failure` the
// caller can report, where `Nucleo::value` used to stop the program.
#include <gtest/gtest.h>

#include <functional>

#include "analysis/AnalysisData.h"
#include "analysis/LapAligner.h"
#include "analysis/LapTrace.h"
#include "analysis/SplitReport.h"
#include "bridge/Nucleo.h"
#include "math/MathEngine.h"

using namespace zavora;

namespace {

constexpr double kLat0 = 45.0, kLon0 = 7.0;

// 91 fixes one second apart along 90 km due north, and `n` laps over all of them.
XRKSession longa(int n) {
    XRKSession s;
    for (int i = 0; i <= 90; ++i) s.gps.emplace_back(i, kLat0 + i * 1000.0 / 111320.0, kLon0, 20.0);
    for (int k = 1; k <= n; ++k) s.laps.push_back({k, 0, 90, XRKLap::Kind::timed});
    return s;
}

void limite(const std::function<void()>& f, const QString& texto) {
    try {
        f();
        ADD_FAILURE() << "no failure";
    } catch (const Nucleo::Failure& e) {
        EXPECT_EQ(e.domain, 4u);
        EXPECT_EQ(e.code, 1u);
        EXPECT_EQ(e.message, texto);
    }
}

const QString kTracados =
    QStringLiteral("Sessão longa demais para analisar: as voltas passariam de 2.000 km de traçado");

TEST(FalhasDoNucleo, TracesPastTheBoundThrowInsteadOfStoppingTheProgram) {
    const XRKSession s = longa(23);
    const GPSSample origin(0, kLat0, kLon0, 0);
    limite([&] { LapTrace::make(s.laps, s.gps, origin); }, kTracados);
    limite([&] { AnalysisData(s, origin, {}); }, kTracados);
    // Within the bound the same calls answer.
    const XRKSession ok = longa(2);
    EXPECT_EQ(LapTrace::make(ok.laps, ok.gps, origin).size(), 2u);
}

TEST(FalhasDoNucleo, AverageLineWithTooManyPassesThrows) {
    LapTrace t;
    t.lap = {1, 0, 10, XRKLap::Kind::timed};
    for (int i = 0; i <= 100; ++i) {
        t.distance.push_back(i);
        t.time.push_back(i / 10.0);
        t.x.push_back(i);
        t.y.push_back(0);
    }
    limite(
        [&] {
            TrackLine::average({t, t}, t, 10, 17);
        },
        QStringLiteral("Passadas demais para a linha média: o limite é de 16"));
    EXPECT_EQ(TrackLine::average({t, t}, t, 10, 2).x.size(), t.x.size());
}

TEST(FalhasDoNucleo, RollingLapPastTheSectorBoundThrows) {
    std::vector<SplitReport::Lap> laps;
    for (int k = 1; k <= 2; ++k) {
        laps.push_back({k, 60000.0 + k, std::vector<double>(60000, 1.0), false});
    }
    const auto report = SplitReport::make(laps);
    ASSERT_TRUE(report);
    limite([&] { report->rolling(); },
           QStringLiteral("Setores demais para a volta rolante: o limite é de 1.000"));
}

// A formula the core refuses to check, or an evaluation past the bounds, is reported per channel.
TEST(FalhasDoNucleo, MathChannelsReportTheBoundAsTheirError) {
    XRKSession s;
    s.laps.push_back({1, 0, 3000, XRKLap::Kind::timed});
    QList<MathChannel> maths;
    for (int i = 0; i < 3; ++i) {
        maths.push_back(
            MathChannel(QStringLiteral("C%1").arg(i), QStringLiteral("1"), {}, 1000, {}, {}));
    }
    const auto e = MathEngine::evaluate(maths, s);
    EXPECT_EQ(e.channels.size(), 2u);
    ASSERT_TRUE(e.errors.contains(QStringLiteral("C2")));
    EXPECT_EQ(e.errors.find(QStringLiteral("C2"))->message,
              QStringLiteral("Canais matemáticos demais para esta sessão: juntos passariam de "
                             "8.000.000 pontos"));
}

}  // namespace
