// Faults of the first design, each with the behaviour that mends it: an administrator's copy that
// rewrote the user's views, edits that reached a closed, deleted or read-only library, a
// reference left on a replaced session, an aligner shared by two sessions of equal file names,
// negative colour indices, and stored colours that are no colours.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <chrono>

#include "../library/MemoryBank.h"
#include "../qt_print.h"
#include "ModelHelpers.h"
#include "analysis/LapColors.h"

using namespace zavora;
using namespace zavora::test;
using namespace std::chrono_literals;

namespace {

using Kind = XRKLap::Kind;

// An administrator's read-only copy: a record database marked as the copy, refusing writes.
struct ReadOnlyLibrary {
    QTemporaryDir dir;
    std::shared_ptr<MemoryBank> bank = [] {
        auto b = std::make_shared<MemoryBank>();
        b->metas.insert(QStringLiteral("admin_espelho"), QStringLiteral("conta-1"));
        for (auto c : {Collection::tags, Collection::maps}) b->failWrite.insert(c);
        return b;
    }();
    std::unique_ptr<SessionDatabase> db =
        std::make_unique<SessionDatabase>(SessionStorage(dir.path()), bank);
};

TEST(Faults, AnAdministratorsCopyNeverRewritesTheUsersViews) {
    Model own;
    own->layout().addView();
    own->layout().rename(1, QStringLiteral("Minhas curvas"));
    const QString before = own.settings->text(AnalysisLayout::viewsKey);

    AnalysisState copy(*own.settings, own.clock, AnalysisLayout::Storage::memory);
    EXPECT_EQ(copy.layout().views(), own->layout().views());
    copy.layout().removeView(1);
    copy.layout().addCard(AnalysisCard::Kind::video, std::nullopt);
    copy.layout().select(0);
    EXPECT_EQ(own.settings->text(AnalysisLayout::viewsKey), before);
    // The window's own model still persists.
    own->layout().rename(0, QStringLiteral("Geral"));
    EXPECT_NE(own.settings->text(AnalysisLayout::viewsKey), before);
}

TEST(Faults, APendingColourForAClosedLibraryIsDropped) {
    Model m;
    auto lib = std::make_unique<TempLibrary>();
    m->setDatabase(lib->db.get());
    const DatabaseEntry e = row("1", "a.xrk");
    m->show(squareData(fourLaps()), e);
    m->setColor({0, 2}, QStringLiteral("#123456"));
    const QString folder = lib->dir.path();
    lib.reset();  // signed out: the library and its folder are gone
    EXPECT_FALSE(m->database());
    m.clock.advance(1s);
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_FALSE(m->hasPendingSaves());
}

TEST(Faults, APendingColourNeverRecreatesADeletedLibraryFolder) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    const DatabaseEntry e = row("1", "a.xrk");
    m->show(squareData(fourLaps()), e);
    QSignalSpy refused(m.state.get(), &AnalysisState::editRefused);
    m->setColor({0, 2}, QStringLiteral("#123456"));
    ASSERT_TRUE(QDir(lib.dir.path()).removeRecursively());  // the copy was closed and removed
    m.clock.advance(1s);
    EXPECT_FALSE(QDir(lib.dir.path()).exists());
    EXPECT_FALSE(storedColor(*lib.db, e.id(), 2));
    EXPECT_EQ(refused.count(), 1);
    // Map edits are refused the same way.
    const auto chosen = m->chosenMap();
    m->saveAutoMap();
    m->renameSector(0, QStringLiteral("Reta"));
    EXPECT_EQ(m->chosenMap(), chosen);
    EXPECT_FALSE(QDir(lib.dir.path()).exists());
}

TEST(Faults, EditsOnAReadOnlyCopyAreRefusedNotShownAsSaved) {
    Model m(AnalysisLayout::Storage::memory);
    ReadOnlyLibrary lib;
    ASSERT_FALSE(lib.db->writable());
    m->setDatabase(lib.db.get());
    const DatabaseEntry e = row("1", "a.xrk");
    m->show(squareData(fourLaps()), e);
    QSignalSpy refused(m.state.get(), &AnalysisState::editRefused);
    const QString before = m->colorHex({0, 2});
    m->setColor({0, 2}, QStringLiteral("#123456"));
    EXPECT_EQ(m->colorHex({0, 2}), before);
    EXPECT_FALSE(m->hasPendingSaves());
    m->saveAutoMap();
    m->renameSector(0, QStringLiteral("Reta"));
    EXPECT_FALSE(m->chosenMap());
    EXPECT_TRUE(lib.db->maps().isEmpty());
    EXPECT_EQ(refused.count(), 3);
    EXPECT_EQ(refused.at(0).at(0).toString(), AnalysisState::readOnlyText);
    EXPECT_EQ(lib.bank->puts, 0);
}

TEST(Faults, TearDownFlushesOrCancelsPendingSaves) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    const DatabaseEntry e = row("1", "a.xrk");
    m->show(squareData(fourLaps()), e);
    m->setColor({0, 2}, QStringLiteral("#123456"));
    m->setColor({0, 3}, QStringLiteral("#654321"));
    m->flushPendingSaves();
    EXPECT_EQ(storedColor(*lib.db, e.id(), 2), QStringLiteral("#123456"));
    EXPECT_EQ(storedColor(*lib.db, e.id(), 3), QStringLiteral("#654321"));
    EXPECT_EQ(m.clock.pending(), 0u);

    m->setColor({0, 2}, QStringLiteral("#000001"));
    m->cancelPendingSaves();
    m.clock.advance(1s);
    EXPECT_EQ(storedColor(*lib.db, e.id(), 2), QStringLiteral("#123456"));

    // A model that goes away writes what it still had pending.
    m->setColor({0, 2}, QStringLiteral("#000002"));
    m.state.reset();
    EXPECT_EQ(storedColor(*lib.db, e.id(), 2), QStringLiteral("#000002"));

    // Changing the library settles the saves meant for the old one first.
    Model n;
    TempLibrary other;
    n->setDatabase(lib.db.get());
    n->show(squareData(fourLaps()), e);
    n->setColor({0, 3}, QStringLiteral("#000003"));
    n->setDatabase(other.db.get());
    EXPECT_EQ(storedColor(*lib.db, e.id(), 3), QStringLiteral("#000003"));
    EXPECT_FALSE(storedColor(*other.db, e.id(), 3));
}

TEST(Faults, ReplacingTheComparedSessionMovesAReferenceThatPointedIntoIt) {
    Model m;
    m->show(squareData(fourLaps()), row("1", "a.xrk"));
    m->compare(squareData(fourLaps()), row("1", "b.xrk"));
    m->setReference({1, 3});
    ASSERT_EQ(m->reference(), (LapKey{1, 3}));
    m->compare(squareData(fourLaps()), row("1", "c.xrk"));
    EXPECT_EQ(m->reference(), (LapKey{0, 2}));
    EXPECT_EQ(m->selected().front(), (LapKey{0, 2}));
    // A reference on the primary session stays where it is.
    m->setReference({0, 3});
    m->compare(squareData(fourLaps()), row("1", "d.xrk"));
    EXPECT_EQ(m->reference(), (LapKey{0, 3}));
}

TEST(Faults, EqualFileNamesFromTwoLoggersNeverShareAnAligner) {
    Model m;
    const DatabaseEntry a = row("111", "a_0001.xrk"), b = row("222", "a_0001.xrk");
    m->show(squareData(fourLaps()), a);
    ASSERT_TRUE(m->trace({0, 2}));
    const QString firstKey = m->alignerKey();
    // Same file name, same number of GPS fixes, another place: 60 m further east.
    m->show(squareData(fourLaps(), 60, 0), b);
    const LapAligner* al = m->aligner();
    ASSERT_TRUE(al);
    EXPECT_NE(m->alignerKey(), firstKey);
    const LapTrace own = m->sessions()[0].data.traces.at(2);
    double line = 0, lap = 0;
    for (double x : al->line.x) line += x;
    for (double x : own.x) lap += x;
    EXPECT_NEAR(line / double(al->line.x.size()), lap / double(own.x.size()), 5);
    const auto cut = m->trace({0, 2});
    ASSERT_TRUE(cut);
    EXPECT_NEAR(cut->x[50], own.x[50], 5);

    // The same row opened again is another open: its caches start over.
    const QString keyOfB = m->alignerKey();
    m->show(squareData(fourLaps(), 60, 0), b);
    EXPECT_TRUE(m->cutLaps().empty() || m->alignerKey() != keyOfB);
    m->aligner();
    EXPECT_NE(m->alignerKey(), keyOfB);
}

TEST(Faults, NegativeColourIndicesNeverIndexOutOfThePalette) {
    Model m;
    m->show(squareData(fourLaps()), std::nullopt);
    ColorIndices indices;
    indices.insert({0, 2}, -1);
    indices.insert({0, 3}, -13);
    m->setColorIndex(indices);
    EXPECT_EQ(m->colorHex({0, 2}), LapColors::all().at(11));
    EXPECT_EQ(m->colorHex({0, 3}), LapColors::all().at(11));

    // A restored record with a negative index: the entry is dropped, the lap gets the default.
    const auto saved = SavedAnalysis::decode(QByteArray(
        R"({"sessions":[],"selected":[{"s":0,"n":2}],"colors":[{"s":0,"n":2},-5,{"s":0,"n":3},2]})"));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->colors.contains({0, 2}));
    EXPECT_EQ(saved->colors.value({0, 3}), 2);
}

TEST(Faults, StoredColoursThatAreNoColoursKeepThePaletteColour) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    const DatabaseEntry e = row("1", "a.xrk");
    lib.db->setLapColor(e.id(), 2, QStringLiteral("vermelho"));
    lib.db->setLapColor(e.id(), 3, QStringLiteral("#12345"));
    m->show(squareData(fourLaps()), e);
    EXPECT_FALSE(m->customColor({0, 2}));
    EXPECT_EQ(m->colorHex({0, 2}), LapColors::all().at(m->colorIndex().value({0, 2})));
    EXPECT_EQ(m->colorHex({0, 3}), LapColors::all().at(m->colorIndex().value({0, 3})));
    m->setColor({0, 2}, QStringLiteral("azul"));
    EXPECT_FALSE(m->liveColors().contains({0, 2}));
    EXPECT_FALSE(m->hasPendingSaves());
}

}  // namespace
