// Channels and values (the offered list and its order, cached values, the comparison channels,
// math channels) and maps, sectors and splits (choosing a stored map, the automatic map, segment
// layout, renaming, keeping the automatic map, split rows).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "../qt_print.h"
#include "ModelHelpers.h"
#include "math/ChannelCatalog.h"

using namespace zavora;
using namespace zavora::test;

namespace {

using Kind = XRKLap::Kind;

// The two samples are filler: the tests that use this helper look at ids, names and units, not at
// values.
TelemetryChannel channelOf(const QString& id, const QString& name, const QString& unit) {
    TelemetryChannel c;
    c.id = id;
    c.name = name;
    c.unit = unit;
    c.times = {0, 1};
    c.values = {1, 2};
    return c;
}

// Keeps the list's order, so comparing the result checks the order of the channels as well as
// which ones are there.
QStringList ids(const QList<AnalysisChannel>& list) {
    QStringList out;
    for (const auto& c : list) out.append(c.id);
    return out;
}

// A stored map of this track made from a lap of `data`, with equal sectors.
TrackMap mapFrom(const AnalysisData& data, std::int64_t lap, const QString& track, int sectors) {
    // The lap must have a trace in `data`, since its line becomes the map. The callback answers
    // that no corner has a known name, and the sectors found from the line are then replaced by
    // equal ones, so a test knows the count beforehand.
    TrackMap m = TrackMap::make(track, QStringLiteral("Traçado"), QStringLiteral("teste"),
                                data.traces.at(lap), data,
                                [](const TrackCorner&, const GeoPoint&) { return std::nullopt; });
    m.setEqualSectors(sectors);
    return m;
}

// The list is sorted by a fixed rank, and channels that tie keep the order they were gathered in.
// Lambda is first in the session yet ends near the bottom, ahead of math:M. The three comparison
// channels are added whatever the session holds, and "delta", which the session also brings, must
// appear once.
TEST(ChannelList, OrderedByRankThenGathering) {
    XRKSession s;
    s.channels = {channelOf("Lambda", "Lambda", ""), channelOf("gpsLonAcc", "Mine", "g"),
                  channelOf("RPM", "RPM", "rpm"),    channelOf("math:M", "M", "x"),
                  channelOf("brakeG", "Brake", "g"), channelOf("delta", "Delta", "s")};
    const auto list = AnalysisState::channels({s}, false, {});
    EXPECT_EQ(ids(list), (QStringList{"RPM", "delta", "speedDiff", "sectorDelta", "gpsLonAcc",
                                      "brakeG", "Lambda", "math:M"}));
    // A session channel with a catalog id shows the catalog's name, with its own unit.
    const auto lon =
        std::find_if(list.begin(), list.end(), [](const auto& c) { return c.id == "gpsLonAcc"; });
    // The session called this channel "Mine"; for an id the catalog knows, the catalog's name
    // wins.
    EXPECT_EQ(lon->name, ChannelCatalog::channel("gpsLonAcc")->name());
    EXPECT_EQ(lon->unit, QStringLiteral("g"));
    // Even with no session open the comparison channels are offered.
    EXPECT_EQ(ids(AnalysisState::channels(std::vector<XRKSession>{}, false, {})),
              (QStringList{"delta", "speedDiff", "sectorDelta"}));
}

// When two sessions share a channel id, the first one's description is kept, so Oil reads bar and
// not psi.
TEST(ChannelList, FirstSessionDecidesAndEveryAddsMathAndCatalog) {
    XRKSession a, b;
    a.channels = {channelOf("Oil", "Oil", "bar")};
    b.channels = {channelOf("Oil", "Oil", "psi"), channelOf("Fuel", "Fuel", "l")};
    const auto two = AnalysisState::channels({a, b}, false, {});
    const auto oil =
        std::find_if(two.begin(), two.end(), [](const auto& c) { return c.id == "Oil"; });
    EXPECT_EQ(oil->unit, QStringLiteral("bar"));
    // Oil and Fuel plus the three comparison channels; the second Oil adds no row.
    EXPECT_EQ(two.size(), 5);

    const QString catalogName = ChannelCatalog::channel("power")->name();
    const QList<MathChannel> math = {MathChannel(catalogName, "1", "cv", 10, "", ""),
                                     MathChannel("Mine", "2", "x", 10, "", "")};
    // Asking for every channel lists the whole catalog without any session. A math channel named
    // like a catalog channel takes over that row, with the id "power" and its own unit, cv. "Mine"
    // matches nothing and becomes "math:Mine", which is why the total is the catalog plus one and
    // not plus two.
    const auto every = AnalysisState::channels(std::vector<XRKSession>{}, true, math);
    EXPECT_EQ(every.size(), ChannelCatalog::all().size() + 1);
    EXPECT_EQ(ids(every).count("power"), 1);
    const auto power =
        std::find_if(every.begin(), every.end(), [](const auto& c) { return c.id == "power"; });
    EXPECT_EQ(power->unit, QStringLiteral("cv"));
    EXPECT_EQ(ids(every).last(), QStringLiteral("math:Mine"));
}

// withMath() first removes the channels computed earlier and then adds those of the list, so it
// can be applied again to its own result. The second pass must not double math:Dobro, and
// math:Old, which is no longer in the list, has to go.
TEST(ChannelList, WithMathReplacesComputedChannelsOnly) {
    XRKSession s = squareSession(fourLaps());
    const QString catalogName = ChannelCatalog::channel("brakeG")->name();
    s.channels.push_back(channelOf("math:Old", "Old", "x"));
    s.channels.push_back(channelOf("myBrake", catalogName, "g"));  // a logger channel, own id
    const QList<MathChannel> math = {MathChannel("Dobro", "\"GPS Speed\"*2", "km/h", 10, "", "")};
    const XRKSession once = AnalysisState::withMath(s, math);
    const XRKSession twice = AnalysisState::withMath(once, math);
    const QStringList after = [&] {
        QStringList l;
        for (const auto& c : twice.channels) l.append(c.id);
        return l;
    }();
    EXPECT_EQ(after.count("math:Dobro"), 1);
    EXPECT_FALSE(after.contains("math:Old"));
    // Shares its name with a catalog channel but has an id of its own, so it counts as recorded
    // and must stay. Removing by name would lose logger data.
    EXPECT_TRUE(after.contains("myBrake"));
    // An empty list takes the math channels away again and leaves the laps as they were.
    const XRKSession none = AnalysisState::withMath(twice, {});
    EXPECT_EQ(none.channel("math:Dobro"), nullptr);
    EXPECT_EQ(none.laps, s.laps);
}

TEST(ChannelList, HiddenChannelsAreLeftOut) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    m->show(squareData(fourLaps()), std::nullopt);
    ASSERT_TRUE(ids(m->channels()).contains("gpsSpeed"));
    // Hidden while the session is already open: channels() must reflect the library at the time of
    // the call, without the session being opened again.
    lib.db->hideChannels({"gpsSpeed"});
    EXPECT_FALSE(ids(m->channels()).contains("gpsSpeed"));
}

// An unknown channel on a real lap is remembered as an empty column, so it is not looked up again
// at each repaint. A lap that does not exist also gives an empty result but leaves no entry. Keys
// read channel#session#lap.
TEST(ChannelValues, UnknownIdsAreCachedEmpty) {
    Model m;
    m->show(squareData(fourLaps()), std::nullopt);
    EXPECT_TRUE(m->values("nada", {0, 2}).empty());
    EXPECT_TRUE(m->cache().contains("nada#0#2"));
    const auto speed = m->values("gpsSpeed", {0, 2});
    // A column has one value per sample of the lap's trace, so the same index serves both.
    EXPECT_EQ(speed.size(), m->trace({0, 2})->time.size());
    EXPECT_NEAR(*speed[50], 72, 0.5);
    EXPECT_TRUE(m->values("gpsSpeed", {0, 42}).empty());
    EXPECT_FALSE(m->cache().contains("gpsSpeed#0#42"));
}

// Session 0 has no laps, and comparing a session that does have some still does not make a
// reference. The second session can be traced, but there is nothing to compare it with.
TEST(ChannelValues, ComparisonsWithoutAReference) {
    Model m;
    XRKSession empty = squareSession(fourLaps());
    empty.laps.clear();
    m->show(AnalysisData(empty, std::nullopt, {}), std::nullopt);
    m->compare(squareData(fourLaps(), 0, 0, m->sessions()[0].data.origin), std::nullopt);
    ASSERT_FALSE(m->reference());
    ASSERT_TRUE(m->trace({1, 2}));
    EXPECT_TRUE(m->values("speedDiff", {1, 2}).empty());
    // The two comparisons differ here: speedDiff gives up before the cache and leaves no entry,
    // while delta stores its empty column.
    EXPECT_FALSE(m->cache().contains("speedDiff#1#2"));
    EXPECT_TRUE(m->values("delta", {1, 2}).empty());
    EXPECT_TRUE(m->cache().contains("delta#1#2"));
    // Without a reference to be laid along, a lap keeps its own distances.
    EXPECT_EQ(m->distances(*m->trace({1, 2})), m->trace({1, 2})->distance);
}

// Follows one reference lap and one other lap through the three comparison channels. The reference
// against itself gives about zero and uses its own distances, so along() is still empty after it;
// the other lap is laid along the reference once.
TEST(ChannelValues, ComparisonsAgainstTheReference) {
    Model m;
    m->show(squareData(fourLaps()), std::nullopt);
    const LapKey ref{0, 2}, other{0, 3};
    ASSERT_EQ(m->reference(), ref);
    const auto self = m->values("delta", ref);
    ASSERT_FALSE(self.empty());
    for (const auto& v : self) EXPECT_NEAR(*v, 0, 0.05);
    EXPECT_EQ(m->distances(*m->trace(ref)), m->trace(ref)->distance);
    EXPECT_TRUE(m->along().isEmpty());
    const auto delta = m->values("delta", other);
    EXPECT_EQ(delta.size(), m->trace(other)->time.size());
    const auto diff = m->values("speedDiff", other);
    ASSERT_EQ(diff.size(), m->trace(other)->time.size());
    // A missing value would read as 99 and fail the check, so this also proves that sample 100 has
    // a value.
    EXPECT_NEAR(diff[100].value_or(99), 0, 0.5);
    // delta and speedDiff both need lap 3 along the reference, yet there is one entry: the
    // distances are stored per lap and shared by the channels.
    EXPECT_EQ(m->along().size(), 1);
    const auto sector = m->values("sectorDelta", other);
    EXPECT_EQ(sector.size(), delta.size());
    if (!m->segments().isEmpty()) {
        EXPECT_TRUE(std::any_of(sector.begin(), sector.end(), [](const auto& v) { return v; }));
    }
    EXPECT_TRUE(m->cache().contains("delta#0#3"));
    // Nobody asked for the reference's speed directly. It is cached as a by-product of speedDiff,
    // which subtracts it.
    EXPECT_TRUE(m->cache().contains("gpsSpeed#0#2"));
}

TEST(ChannelValues, RefreshMathKeepsLapsAndRecomputes) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    m->show(squareData(fourLaps()), row("1", "a.xrk"));
    // Adds lap 1 to the selection so that it differs from what opening a session selects. A
    // refresh that reopened the session would show up as a lost lap.
    m->toggle({0, 1});
    const auto selected = m->selected();
    const auto colors = m->colorIndex();
    const auto reference = m->reference();
    // Leaves an empty column in the cache for a channel that does not exist yet. Were the cache
    // not emptied by refreshMath(), this column would still be returned once the channel is saved.
    EXPECT_TRUE(m->values("math:Dobro", {0, 2}).empty());
    lib.db->saveMathChannel(MathChannel("Dobro", "\"GPS Speed\"*2", "km/h", 10, "", ""),
                            std::nullopt);
    m->refreshMath();
    EXPECT_EQ(m->selected(), selected);
    EXPECT_EQ(m->colorIndex(), colors);
    EXPECT_EQ(m->reference(), reference);
    EXPECT_TRUE(m->cache().isEmpty());
    const auto doubled = m->values("math:Dobro", {0, 2});
    ASSERT_FALSE(doubled.empty());
    // Twice the 72 of the recorded speed, with the tolerance widened to match.
    EXPECT_NEAR(*doubled[50], 144, 1.5);
}

// The identity is built from the database entry, so a session opened without one has none, and
// neither does a lap of a session that is not open.
TEST(ChannelValues, SessionIdentity) {
    Model m;
    m->show(squareData(fourLaps()), row("dev9", "a_7.xrk", "10:00:00", 77));
    EXPECT_EQ(m->sessionID({0, 4}), QStringLiteral("dev9#a_7.xrk|16/12/2026|10:00:00|77"));
    EXPECT_FALSE(m->sessionID({1, 4}));
    m->show(squareData(fourLaps()), std::nullopt);
    EXPECT_FALSE(m->sessionID({0, 4}));
}

// ---- Maps, sectors, splits ----------------------------------------------------------------------

TEST(MapSegments, ScaledAndCutStarts) {
    // The sector ends 300, 700 and 1000 are stretched to a 1050 m lap by 1050 / 1000 = 1.05.
    // Starts are 0 followed by the scaled ends of the sectors before, 315 and 735; the last end is
    // not a start.
    TrackMap map;
    for (int i = 0; i <= 500; ++i) map.points.push_back({45 + i * 1e-5, 7});  // 1,000 m line
    map.sectors = {{QUuid::createUuid(), "A", 300},
                   {QUuid::createUuid(), "B", 700},
                   {QUuid::createUuid(), "C", 1000}};
    const auto starts = AnalysisState::scaledStarts(map, 1050);
    EXPECT_EQ(starts, (std::vector<double>{0, 315, 735}));
    const auto plain = AnalysisState::layOut(starts, map, 1050);
    EXPECT_EQ(plain,
              (AnalysisSegments{
                  {0, "A", 0, 315, 1050}, {1, "B", 315, 735, 1050}, {2, "C", 735, 1050, 1050}}));
    // Starts that were cut on the lap itself need not begin at 0. Each sector ends where the next
    // starts and the last runs on to the first start, so C goes from 740 over the line to 12 and
    // wraps.
    const auto cut = AnalysisState::layOut({12, 320, 740}, map, 1050);
    EXPECT_EQ(cut.last(), (AnalysisSegment{2, "C", 740, 12, 1050}));
    EXPECT_TRUE(cut.last().wraps());
    TrackMap one = map;
    one.sectors.resize(1);
    // A single sector has no next start to end at. It runs to the lap length, 900, instead of
    // wrapping round to its own start.
    EXPECT_EQ(AnalysisState::layOut({5}, one, 900), (AnalysisSegments{{0, "A", 5, 900, 900}}));
    EXPECT_TRUE(AnalysisState::layOut({}, TrackMap{}, 900).isEmpty());
}

// The splits add up to 60 and the lap took 61.2, so each is multiplied by 1.02 and the parts sum
// to the lap time. When the sum is 0 there is no factor to compute, and the values come back
// unchanged instead of dividing by zero.
TEST(MapSegments, SplitsAreScaledToTheLapTime) {
    const auto s = AnalysisState::scaledSplits({10, 20, 30}, 61.2);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_NEAR(s[0], 10.2, 1e-9);
    EXPECT_NEAR(s[1], 20.4, 1e-9);
    EXPECT_NEAR(s[2], 30.6, 1e-9);
    EXPECT_TRUE(AnalysisState::scaledSplits({}, 61.2).empty());
    EXPECT_EQ(AnalysisState::scaledSplits({0, 0}, 60), (std::vector<double>{0, 0}));
}

TEST(MapChoice, TheFirstFittingStoredMapIsChosen) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    const AnalysisData data = squareData(fourLaps());
    // A map of the same track that the session does not run on (a circle elsewhere), then one
    // made from the session itself.
    synth::Session circle = synth::drive(synth::circle(150), 1);
    XRKSession other;
    // 0.01 degrees of latitude is about 1.1 km, far enough that the circle cannot be taken for the
    // session's line.
    for (const auto& f : circle.gps) other.gps.emplace_back(f.t, f.lat + 0.01, f.lon, 20.0);
    for (const auto& l : circle.laps) other.laps.push_back({l.number, l.start, l.end, Kind::timed});
    const AnalysisData otherData(other, std::nullopt, {});
    lib.db->saveMap(mapFrom(otherData, 1, "kartódromo", 3));
    // The map returned by saveMap() is kept because its id is what the choice is compared with. It
    // is saved after the circle, so picking simply the first stored map would fail.
    const TrackMap good = lib.db->saveMap(mapFrom(data, 2, "Kartódromo", 3));
    m->show(data, row("1", "a.xrk"));
    ASSERT_TRUE(m->chosenMap());
    EXPECT_EQ(m->chosenMap()->id, good.id);
    EXPECT_TRUE(m->mapFits());
    EXPECT_FALSE(m->mapMismatch());
    EXPECT_EQ(m->activeMap()->id, good.id);
    // The circle is still offered, because its track name matches apart from the capital letter.
    // Being listed depends on the name or the line; being chosen needs the line to fit.
    EXPECT_EQ(m->availableMaps().size(), 2);
    ASSERT_TRUE(m->autoMap());
    EXPECT_EQ(m->autoMap()->name, QStringLiteral("Automático"));
    ASSERT_EQ(m->segments().size(), 3);

    // Split rows: timed laps only, sectors adding up to the logger's lap time.
    const auto splits = m->splits();
    ASSERT_EQ(splits.size(), 1u);
    // Of the four laps the two timed ones get a row; the out and in laps do not.
    ASSERT_EQ(splits[0].size(), 2u);
    for (const auto& lap : splits[0]) {
        ASSERT_TRUE(lap.splits);
        ASSERT_EQ(lap.splits->size(), 3u);
        EXPECT_NEAR((*lap.splits)[0] + (*lap.splits)[1] + (*lap.splits)[2], lap.time, 1e-9);
    }
    EXPECT_EQ(m->timesCache().size(), 2u);
    m->toggleIgnored({0, 3});
    // Row 1 is lap 3, the second timed lap. Ignoring marks the row and does not remove it, so the
    // rows keep their positions.
    EXPECT_TRUE(m->splits()[0][1].ignored);
}

// The library is empty, so no map is chosen and the automatic one, made from the session's own
// line and named after its track, is the active map and supplies the segments.
TEST(MapChoice, WithoutAFittingMapTheAutomaticMapFollowsTheSessionsLine) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    m->show(squareData(fourLaps()), row("1", "a.xrk"));
    EXPECT_FALSE(m->chosenMap());
    EXPECT_FALSE(m->mapFits());
    ASSERT_TRUE(m->autoMap());
    ASSERT_TRUE(m->aligner());
    EXPECT_EQ(m->activeMap(), m->autoMap());
    EXPECT_EQ(m->autoMap()->track, QStringLiteral("Kartódromo"));
    EXPECT_FALSE(m->segments().isEmpty());

    // A stored map chosen by hand that does not fit: mismatch, the automatic map is used.
    synth::Session circle = synth::drive(synth::circle(150), 1);
    XRKSession other;
    for (const auto& f : circle.gps) other.gps.emplace_back(f.t, f.lat + 0.01, f.lon, 20.0);
    for (const auto& l : circle.laps) other.laps.push_back({l.number, l.start, l.end, Kind::timed});
    // Put straight into the model as a choice by hand. A chosen map that the lap does not run on
    // is reported as a mismatch, and the automatic map goes on being used so the segments still
    // match the driven line.
    m->setChosenMap(mapFrom(AnalysisData(other, std::nullopt, {}), 1, "Outra", 2));
    m->refreshMaps(false);
    EXPECT_TRUE(m->mapMismatch());
    EXPECT_EQ(m->activeMap(), m->autoMap());
}

// A map stored under another track name is offered when the reference lap runs on it, which covers
// tracks named differently by different people. "Longe" matches neither by name nor by line, lying
// some 2.2 km away, and is left out.
TEST(MapChoice, AMapOfAnotherNameIsOfferedWhenTheLapRunsOnIt) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    const AnalysisData data = squareData(fourLaps());
    lib.db->saveMap(mapFrom(data, 2, "Outro nome", 4));
    synth::Session circle = synth::drive(synth::circle(150), 1);
    XRKSession far;
    for (const auto& f : circle.gps) far.gps.emplace_back(f.t, f.lat + 0.02, f.lon, 20.0);
    for (const auto& l : circle.laps) far.laps.push_back({l.number, l.start, l.end, Kind::timed});
    lib.db->saveMap(mapFrom(AnalysisData(far, std::nullopt, {}), 1, "Longe", 2));
    m->show(data, std::nullopt);
    const auto offered = m->availableMaps();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].track, QStringLiteral("Outro nome"));
    EXPECT_EQ(m->chosenMap()->track, QStringLiteral("Outro nome"));
}

// The automatic map is not in the library, so renaming one of its sectors first stores a copy,
// named "Curvas", and chooses it. Text that is blank after trimming falls back to the sector's
// position, index 1 giving "Setor 2". The source records the file, the date and the lap the line
// was taken from.
TEST(MapChoice, RenamingABlankSectorOfTheAutomaticMapStoresCurvas) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    m->show(squareData(fourLaps()), row("1", "a_001.xrk"));
    ASSERT_GE(m->segments().size(), 2);
    m->renameSector(1, QStringLiteral("  \n "));
    ASSERT_TRUE(m->chosenMap());
    EXPECT_EQ(m->chosenMap()->name, QStringLiteral("Curvas"));
    EXPECT_EQ(m->chosenMap()->sectors[1].name, QStringLiteral("Setor 2"));
    EXPECT_EQ(m->chosenMap()->source, QStringLiteral("a_001.xrk · 16/12/2026 · volta 2"));
    EXPECT_EQ(lib.db->maps().size(), 1);
    EXPECT_EQ(m->segments()[1].name, QStringLiteral("Setor 2"));

    // Renaming a sector of the chosen, fitting map keeps it (same id), renamed.
    const QUuid id = m->chosenMap()->id;
    // The chosen map is now a stored one that fits, so it is changed in place: same id and still
    // one map in the library, with the spaces around the name trimmed.
    m->renameSector(0, QStringLiteral(" Reta "));
    EXPECT_EQ(m->chosenMap()->id, id);
    EXPECT_EQ(lib.db->maps().size(), 1);
    EXPECT_EQ(lib.db->maps()[0].sectors[0].name, QStringLiteral("Reta"));
    // A sector index outside the map stores nothing.
    m->renameSector(99, QStringLiteral("x"));
    EXPECT_EQ(lib.db->maps().size(), 1);
}

// With no library there is nowhere to store the map, so the call does nothing and no map is
// chosen. Once a library is set the same call works without reopening the session.
TEST(MapChoice, SaveAutoMapNeedsALibrary) {
    Model m;
    XRKSession noTrack = squareSession(fourLaps());
    noTrack.track.clear();
    m->show(AnalysisData(noTrack, std::nullopt, {}), std::nullopt);
    ASSERT_TRUE(m->autoMap());
    m->saveAutoMap();
    EXPECT_FALSE(m->chosenMap());
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    m->saveAutoMap();
    ASSERT_TRUE(m->chosenMap());
    EXPECT_EQ(m->chosenMap()->track, QStringLiteral("Sem pista"));
    // The session has no database entry and so no file name; the separator stays, leaving the text
    // to start with " · ". A missing track is stored as "Sem pista".
    EXPECT_EQ(m->chosenMap()->source, QStringLiteral(" · 16/12/2026 · volta 2"));
    // The stored copy gets an id of its own, so it can't be confused with the automatic map, which
    // goes on existing beside it.
    EXPECT_NE(m->chosenMap()->id, m->autoMap()->id);
}

// Maps and segments are worked out from the reference lap. Without one these calls have to return
// empty results, and the absence of a map must not be reported as a mismatch.
TEST(MapChoice, NoReferenceMeansNoMapsAndNoSegments) {
    Model m;
    XRKSession empty = squareSession(fourLaps());
    empty.laps.clear();
    m->show(AnalysisData(empty, std::nullopt, {}), std::nullopt);
    EXPECT_FALSE(m->autoMap());
    EXPECT_TRUE(m->segments().isEmpty());
    EXPECT_FALSE(m->mapMismatch());
    EXPECT_TRUE(m->sessionSource().isEmpty());
    EXPECT_TRUE(m->availableMaps().isEmpty());
}

}  // namespace
