// Maps made from a session fit it. On the try-out's kart track (one turn a lap), the automatic
// map kept with "Salvar o automático…" and a map drawn over a lap as the track map screens draw
// it both fit the session, are chosen when it is opened again, and give every timed lap its
// splits. A map stored from the session's own automatic map (kept, or made by renaming one of its
// sectors) is used for that session even on a session whose laps are not one turn each, where
// the aligner finds no lap following any line drawn over a lap: the fixture's circle, driven 1.8
// turns a lap. There each rename used to store another map ("Curvas", "Curvas 2", …) while the
// sector kept its old name.
#include <gtest/gtest.h>

#include "ModelHelpers.h"
#include "ThirtyMinutes.h"
#include "analysis/LapAligner.h"
#include "session/XRKReader.h"

using namespace zavora;
using namespace zavora::test;

namespace {

TEST(SavedMaps, AMapMadeFromTheTryOutSessionFitsItAndIsChosenWhenItOpensAgain) {
    TempLibrary lib;
    const DatabaseEntry entry = storeSession(lib.dir.path(), fixture::track_scenario(8, 60));
    const AnalysisData data(XRKReader::read(entry.fileURL()), std::nullopt, {});
    enum class Made { keptAutomatic, drawnOverALap };
    for (const Made made : {Made::keptAutomatic, Made::drawnOverALap}) {
        SCOPED_TRACE(made == Made::keptAutomatic ? "kept automatic" : "drawn over a lap");
        for (const TrackMap& m : lib.db->maps()) lib.db->deleteMap(m.id);
        QUuid id;
        {
            Model m;
            m->setDatabase(lib.db.get());
            m->show(data, entry);
            ASSERT_FALSE(m->chosenMap());
            if (made == Made::keptAutomatic) {
                m->saveAutoMap();
            } else {
                // As the track map screens make it: the average line seeded by the chosen lap.
                const auto best = data.bestLap();
                ASSERT_TRUE(best);
                const auto line = TrackLine::average(data, best->number);
                ASSERT_TRUE(line);
                TrackMap map = TrackMap::make(
                    QString::fromStdString(fixture::track_scenario(1, 60).track),
                    QStringLiteral("Curvas"), QString(), *line, data,
                    [](const TrackCorner&, const GeoPoint&) { return std::nullopt; });
                map.setEqualSectors(4);
                m->setChosenMap(lib.db->saveMap(map));
                m->refreshMaps(false);
            }
            ASSERT_TRUE(m->chosenMap());
            id = m->chosenMap()->id;
            EXPECT_TRUE(m->mapFits());
            EXPECT_FALSE(m->mapMismatch());
        }
        Model again;
        again->setDatabase(lib.db.get());
        again->show(data, entry);
        ASSERT_TRUE(again->chosenMap());
        EXPECT_EQ(again->chosenMap()->id, id);
        EXPECT_TRUE(again->mapFits());
        EXPECT_FALSE(again->mapMismatch());
        const auto rows = again->splits().at(0);
        ASSERT_EQ(rows.size(), 6u);
        for (const auto& row : rows) EXPECT_TRUE(row.splits) << "lap " << row.number;
    }
}

TEST(SavedMaps, TheAutomaticMapStoredFromTheSessionIsUsedAndRenamedInPlace) {
    for (const bool keptFirst : {true, false}) {
        SCOPED_TRACE(keptFirst ? "kept, then renamed" : "renamed at once");
        TempLibrary lib;
        // 60 s laps at 15 m/s on an 80 m circle: each lap 1.8 turns, starting somewhere else.
        const DatabaseEntry entry = storeSession(lib.dir.path(), fixture::basic_scenario(8, 60));
        Model m;
        m->setDatabase(lib.db.get());
        m->show(AnalysisData(XRKReader::read(entry.fileURL()), std::nullopt, {}), entry);
        ASSERT_TRUE(m->autoMap());
        ASSERT_GE(m->segments().size(), 2);
        const auto sectors = m->segments().size();
        if (keptFirst) {
            m->saveAutoMap();
            ASSERT_TRUE(m->chosenMap());
            EXPECT_FALSE(m->mapMismatch());
            EXPECT_EQ(m->activeMap()->id, m->chosenMap()->id);
        }
        m->renameSector(1, QStringLiteral("Curva do lago"));
        m->renameSector(0, QStringLiteral("Reta dos boxes"));
        m->renameSector(1, QStringLiteral("Curva do Lago"));
        EXPECT_FALSE(m->mapFits()) << "this session's laps follow no line drawn over a lap";
        ASSERT_TRUE(m->chosenMap());
        EXPECT_FALSE(m->mapMismatch());
        ASSERT_EQ(lib.db->maps().size(), 1);
        EXPECT_EQ(lib.db->maps()[0].name, QStringLiteral("Curvas"));
        EXPECT_EQ(lib.db->maps()[0].id, m->chosenMap()->id);
        EXPECT_EQ(lib.db->maps()[0].sectors[1].name, QStringLiteral("Curva do Lago"));
        ASSERT_EQ(m->segments().size(), sectors);
        EXPECT_EQ(m->segments()[0].name, QStringLiteral("Reta dos boxes"));
        EXPECT_EQ(m->segments()[1].name, QStringLiteral("Curva do Lago"));
        EXPECT_EQ(m->activeMap()->id, m->chosenMap()->id);
    }
}

}  // namespace
