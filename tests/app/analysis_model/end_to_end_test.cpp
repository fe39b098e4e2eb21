// End to end: a 30-minute session written by the fixture writer is stored in a library folder
// with a track map of its track, opened into the model through the real detached read, and what
// the model shows (laps, best lap, traces, the chosen map, split times, the automatic map) is
// checked against the core's own answers computed here independently. The saved analysis of the
// result is then restored into a second model from the same file.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "../qt_print.h"
#include "ModelHelpers.h"
#include "ThirtyMinutes.h"
#include "session/XRKReader.h"

using namespace zavora;
using namespace zavora::test;

namespace {

TEST(EndToEnd, AThirtyMinuteSessionOpensIntoTheModel) {
    TempLibrary lib;
    const fixture::Scenario scenario = thirtyMinutes();
    const DatabaseEntry entry = storeSession(lib.dir.path(), scenario);

    // The core's own answers.
    const XRKSession recorded =
        AnalysisState::withMath(XRKReader::read(entry.fileURL()), lib.db->mathChannels());
    const AnalysisData expected(recorded, std::nullopt, {});
    ASSERT_EQ(recorded.laps.size(), 30u);
    const auto best = expected.bestLap();
    ASSERT_TRUE(best);
    TrackMap map = TrackMap::make(recorded.track, QStringLiteral("Oficial"), QString(),
                                  expected.traces.at(best->number), expected,
                                  [](const TrackCorner&, const GeoPoint&) { return std::nullopt; });
    map.setEqualSectors(4);
    map = lib.db->saveMap(map);

    Model m;
    m->setDatabase(lib.db.get());
    QSignalSpy loading(m.state.get(), &AnalysisState::loadingChanged);
    auto open = m->load(entry, false);
    EXPECT_TRUE(m->loading());
    ASSERT_TRUE(spinUntil([&] { return open.isReady(); }, 120000));
    ASSERT_FALSE(m->error()) << m->error()->toStdString();
    EXPECT_FALSE(m->loading());
    EXPECT_EQ(loading.count(), 2);

    // Laps and traces.
    ASSERT_EQ(m->sessions().size(), 1u);
    const AnalysisData& data = m->sessions()[0].data;
    EXPECT_EQ(data.session.laps, recorded.laps);
    EXPECT_EQ(data.origin, recorded.gps.front());
    ASSERT_EQ(data.traces.size(), expected.traces.size());
    for (const auto& [number, trace] : expected.traces) EXPECT_EQ(data.traces.at(number), trace);
    EXPECT_EQ(data.session.channels.size(), recorded.channels.size());

    // Best lap, selection, reference and colours. The best lap is the logger's fastest timed lap,
    // as the library lists it: no lap is judged short.
    const auto fastest = std::min_element(
        recorded.laps.begin() + 1, recorded.laps.end() - 1,
        [](const XRKLap& a, const XRKLap& b) { return a.duration() < b.duration(); });
    EXPECT_EQ(best->number, fastest->number);
    EXPECT_EQ(m->reference(), (LapKey{0, best->number}));
    ASSERT_EQ(m->selected().size(), 2);
    EXPECT_EQ(m->selected().front(), (LapKey{0, best->number}));
    EXPECT_EQ(m->colorIndex().value(m->selected()[0]), 0);
    EXPECT_EQ(m->colorIndex().value(m->selected()[1]), 1);
    EXPECT_EQ(m->trackName(), QString::fromStdString(scenario.track));

    // The stored map fits and is chosen; the aligner follows it.
    ASSERT_TRUE(m->chosenMap());
    EXPECT_EQ(m->chosenMap()->id, map.id);
    EXPECT_TRUE(m->mapFits());
    EXPECT_FALSE(m->mapMismatch());
    ASSERT_EQ(m->segments().size(), 4);
    const auto aligner = LapAligner::make(expected, &map);
    ASSERT_TRUE(aligner);
    EXPECT_EQ(m->aligner()->line, aligner->line);

    // Split times: the core's sector times of every timed lap cut again on the map's line,
    // scaled to the logger's lap time.
    const std::map<std::int64_t, LapTrace> cut = aligner->laps(expected, aligner->shift(expected));
    const auto splits = m->splits();
    ASSERT_EQ(splits.size(), 1u);
    ASSERT_EQ(splits[0].size(), 28u);
    int measured = 0;
    for (const SplitReport::Lap& row : splits[0]) {
        const XRKLap& lap = recorded.laps.at(std::size_t(row.number - 1));
        EXPECT_EQ(row.time, lap.duration());
        const auto it = cut.find(row.number);
        std::optional<std::vector<double>> raw;
        if (it != cut.end()) raw = aligner->sectorTimes(it->second, map.sectors);
        ASSERT_EQ(row.splits.has_value(), raw.has_value()) << row.number;
        if (!raw) continue;
        ++measured;
        const auto scaled = AnalysisState::scaledSplits(*raw, lap.duration());
        ASSERT_EQ(row.splits->size(), scaled.size());
        for (std::size_t i = 0; i < scaled.size(); ++i) EXPECT_EQ((*row.splits)[i], scaled[i]);
        EXPECT_EQ(m->trace({0, row.number}), it->second);
    }
    EXPECT_EQ(measured, 28);  // every timed lap is one turn of the track: split on each

    // The automatic map is made from the reference lap's own trace (the stored map fits).
    ASSERT_TRUE(m->autoMap());
    const TrackMap automatic = TrackMap::make(
        recorded.track, QStringLiteral("Automático"), QString(), *m->trace(*m->reference()), data,
        [](const TrackCorner&, const GeoPoint&) { return std::nullopt; });
    EXPECT_EQ(m->autoMap()->points, automatic.points);
    ASSERT_EQ(m->autoMap()->sectors.size(), automatic.sectors.size());
    for (std::size_t i = 0; i < automatic.sectors.size(); ++i)
        EXPECT_EQ(m->autoMap()->sectors[i].end, automatic.sectors[i].end);

    // Values of a logged channel along the reference lap come from the session's channel.
    const LapKey ref = *m->reference();
    const auto rpm = m->values(QStringLiteral("RPM"), ref);
    ASSERT_EQ(rpm.size(), m->trace(ref)->time.size());

    // Save, then restore into a second model from the same library.
    m->toggleIgnored({0, 5});
    m->setCursor(12.5);
    m->save(lib.dir.path(), *m.settings);
    Model again;
    again->setDatabase(lib.db.get());
    auto restore = again->restore(lib.dir.path(), lookupIn({entry}), *m.settings);
    ASSERT_TRUE(spinUntil([&] { return restore.isReady(); }, 120000));
    EXPECT_EQ(again->selected(), m->selected());
    EXPECT_EQ(again->reference(), m->reference());
    EXPECT_EQ(again->colorIndex(), m->colorIndex());
    EXPECT_EQ(again->ignored(), m->ignored());
    EXPECT_EQ(again->cursor(), 12.5);
    ASSERT_TRUE(again->chosenMap());
    EXPECT_EQ(again->chosenMap()->id, map.id);
}

// The README's try-out: the same laps a second slower in the compared session read a second
// behind on the delta, all along the lap and at its end, and both sessions have split times on
// every timed lap.
TEST(EndToEnd, TheTryOutComparedWithASessionASecondSlowerReadsASecondBehind) {
    TempLibrary lib;
    const DatabaseEntry a = storeSession(lib.dir.path(), thirtyMinutes(60));
    const DatabaseEntry b = storeSession(lib.dir.path(), thirtyMinutes(61), QStringLiteral("4343"),
                                         QStringLiteral("sessão b"));
    Model m;
    m->setDatabase(lib.db.get());
    auto first = m->load(a, false);
    ASSERT_TRUE(spinUntil([&] { return first.isReady(); }, 120000));
    auto second = m->load(b, true);
    ASSERT_TRUE(spinUntil([&] { return second.isReady(); }, 120000));
    ASSERT_FALSE(m->error()) << m->error()->toStdString();
    ASSERT_EQ(m->sessions().size(), 2u);

    for (const std::int64_t lap : {2, 9, 17, 29}) {
        SCOPED_TRACE(lap);
        m->setReference({0, lap});
        const ValueColumn delta = m->values(QStringLiteral("delta"), {1, lap});
        const auto trace = m->trace({1, lap});
        ASSERT_TRUE(trace);
        ASSERT_EQ(delta.size(), trace->time.size());
        std::optional<double> last;
        double worst = 0;
        for (std::size_t i = 0; i < delta.size(); ++i) {
            if (!delta[i]) continue;
            // Behind by the share of the second the lap has driven so far, never far off it.
            const double share = trace->time[i] / trace->time.back();
            worst = std::max(worst, std::abs(*delta[i] - share));
            last = delta[i];
        }
        ASSERT_TRUE(last);
        EXPECT_LT(worst, 0.25);
        EXPECT_NEAR(*last, 1.0, 0.1);
    }

    const auto splits = m->splits();
    ASSERT_EQ(splits.size(), 2u);
    for (const auto& session : splits) {
        ASSERT_EQ(session.size(), 28u);
        for (const auto& row : session) EXPECT_TRUE(row.splits) << row.number;
    }
}

TEST(EndToEnd, AFileThatIsNotASessionSetsTheError) {
    TempLibrary lib;
    DatabaseEntry entry = storeSession(lib.dir.path(), thirtyMinutes());
    QFile damaged(*entry.xrkURL());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("isto não é uma sessão");
    damaged.close();
    Model m;
    m->setDatabase(lib.db.get());
    auto open = m->load(entry, false);
    ASSERT_TRUE(spinUntil([&] { return open.isReady(); }));
    EXPECT_EQ(m->error(), QStringLiteral("Este arquivo não é um .xrk do MyChron."));
    EXPECT_TRUE(m->sessions().empty());
    EXPECT_FALSE(m->loading());
}

}  // namespace
