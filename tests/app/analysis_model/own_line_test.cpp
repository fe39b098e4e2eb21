// A map stored from the session's own automatic map (kept with "Salvar o automático…" or made by
// renaming one of its sectors) is used for that session, even on a session whose laps are not one
// turn each, where the aligner finds no lap following any line drawn over a lap: the fixture's
// circle, driven 1.8 turns a lap. There each rename used to store another map ("Curvas",
// "Curvas 2", …) while the sector kept its old name.
#include <gtest/gtest.h>

#include "ModelHelpers.h"
#include "ThirtyMinutes.h"
#include "session/XRKReader.h"

using namespace zavora;
using namespace zavora::test;

namespace {

TEST(OwnLine, TheAutomaticMapStoredFromTheSessionIsUsedAndRenamedInPlace) {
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
