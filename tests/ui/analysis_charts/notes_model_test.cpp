// The model's lap notes: which notes a lap has and in what order, saving and removing through the
// library, the time into the lap, bringing a note into view, and stored notes that do not read.
#include <gtest/gtest.h>

#include <QFile>

#include "ChartsBench.h"

using namespace zavora;
using namespace zavora::test;

namespace {

QStringList texts(const QList<LapNote>& notes) {
    QStringList out;
    for (const LapNote& n : notes) out.append(n.text);
    return out;
}

}  // namespace

TEST(LapNotes, ALapListsItsOwnNotesByTimeKeepingStoredOrderOnTies) {
    ChartsBench b;
    b.add(0, 30, "gpsSpeed", "tarde");
    b.add(0, 10, "gpsSpeed", "cedo A");
    b.add(1, 5, "gpsSpeed", "outra volta");
    b.add(0, 10, "delta", "cedo B");

    EXPECT_EQ(texts(b.model->notes(b.key(0))), (QStringList{"cedo A", "cedo B", "tarde"}));
    EXPECT_EQ(texts(b.model->notes(b.key(0), QStringLiteral("gpsSpeed"))),
              (QStringList{"cedo A", "tarde"}));
    EXPECT_EQ(texts(b.model->notes(b.key(1))), QStringList{"outra volta"});
    // `all` is the session's list in stored order, every lap and channel.
    EXPECT_EQ(texts(b.model->all(b.key(2))),
              (QStringList{"tarde", "cedo A", "outra volta", "cedo B"}));
}

TEST(LapNotes, SavingTrimsReplacesByIdAndAnEmptiedTextDropsTheNote) {
    ChartsBench b;
    LapNote n = b.add(0, 12, "gpsSpeed", "  \n freada tarde \t\n");
    ASSERT_EQ(b.model->notes(b.key(0)).size(), 1);
    EXPECT_EQ(b.model->notes(b.key(0)).front().text, "freada tarde");

    n.text = "freada cedo";
    b.model->saveNote(b.key(0), n);
    ASSERT_EQ(b.model->notes(b.key(0)).size(), 1);
    EXPECT_EQ(b.model->notes(b.key(0)).front().text, "freada cedo");
    EXPECT_EQ(b.model->notes(b.key(0)).front().id, n.id);

    n.text = " \n ";
    b.model->saveNote(b.key(0), n);
    EXPECT_TRUE(b.model->notes(b.key(0)).isEmpty());
    EXPECT_FALSE(b.library.db->tags().value(b.entry.id()).annotations.has_value());
}

TEST(LapNotes, RemovingTakesOnlyThatNote) {
    ChartsBench b;
    const LapNote a = b.add(0, 1, "gpsSpeed", "a");
    b.add(0, 2, "gpsSpeed", "b");
    b.model->removeNote(b.key(0), a.id);
    EXPECT_EQ(texts(b.model->notes(b.key(0))), QStringList{"b"});
    b.model->removeNote(b.key(0), QUuid::createUuid());
    EXPECT_EQ(texts(b.model->notes(b.key(0))), QStringList{"b"});
}

TEST(LapNotes, NotesAreStillThereAfterReopeningTheLibrary) {
    ChartsBench b;
    b.add(0, 4, "gpsSpeed", "curva 3: soltar antes");
    b.model->setDatabase(nullptr);
    EXPECT_TRUE(b.model->notes(b.key(0)).isEmpty());
    SessionDatabase reopened(SessionStorage(b.library.dir.path()), nullptr);
    b.model->setDatabase(&reopened);
    EXPECT_EQ(texts(b.model->notes(b.key(0))), QStringList{"curva 3: soltar antes"});
}

TEST(LapNotes, ALapWithoutALibrarySessionHasNoNotesAndTakesNone) {
    ChartsBench b(3, /*fromLibrary=*/false);
    b.model->saveNote(b.key(0), ChartsBench::note(b.key(0), 1, "gpsSpeed", "perdida"));
    EXPECT_TRUE(b.model->all(b.key(0)).isEmpty());
    EXPECT_TRUE(b.library.db->tags().isEmpty());
}

TEST(LapNotes, ANoteWhoseTimeIsNotFiniteIsRefusedAndTheLibraryStillSaves) {
    ChartsBench b;
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        b.model->saveNote(b.key(0), ChartsBench::note(b.key(0), bad, "gpsSpeed", "x"));
    EXPECT_TRUE(b.model->all(b.key(0)).isEmpty());
    b.add(0, 3, "gpsSpeed", "depois");
    EXPECT_FALSE(b.library.db->lastSaveError().has_value());
    SessionDatabase reopened(SessionStorage(b.library.dir.path()), nullptr);
    b.model->setDatabase(&reopened);
    EXPECT_EQ(texts(b.model->notes(b.key(0))), QStringList{"depois"});
}

TEST(LapNotes, LapTimeIsTheTimeIntoTheLapNeverBelowZero) {
    ChartsBench b;
    const XRKLap& lap = b.laps.at(1);
    struct Case {
        double sessionTime;
        double expected;
    } cases[] = {
        {lap.start + 12.5, 12.5},
        {lap.start, 0},
        {lap.start - 3, 0},                  // before the lap's start
        {lap.start + 500, 500},              // no upper clamp
        {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        const LapNote n = ChartsBench::note(b.key(1), c.sessionTime, "gpsSpeed", "x");
        EXPECT_NEAR(b.model->lapTime(b.key(1), n), c.expected, 1e-9) << c.sessionTime;
    }
    // A lap the analysis does not hold has no trace.
    EXPECT_EQ(b.model->lapTime({0, 999}, ChartsBench::note({0, 999}, 50, "x", "x")), 0);
}

TEST(LapNotes, ShowSelectsTheLapShowsTheWholeLapAndPutsTheCursorOnTheNote) {
    ChartsBench b(4);
    const LapKey k = b.key(3);
    b.model->setSelected({b.key(0)});
    b.model->setRange(AxisRange{10, 20});
    const LapNote n = ChartsBench::note(k, b.laps.at(3).start + 7.25, "gpsSpeed", "x");

    b.model->show(k, n, /*time=*/true);
    EXPECT_TRUE(b.model->selected().contains(k));
    EXPECT_FALSE(b.model->range().has_value());
    ASSERT_TRUE(b.model->cursor().has_value());
    EXPECT_NEAR(*b.model->cursor(), 7.25, 1e-9);

    b.model->show(k, n, /*time=*/false);
    ASSERT_TRUE(b.model->cursor().has_value());
    // 20 m/s on the square: 7.25 s into the lap is about 145 m along it.
    EXPECT_NEAR(*b.model->cursor(), 145, 3);
    // A lap the analysis cannot convert on clears the cursor.
    b.model->show({0, 999}, n, true);
    EXPECT_FALSE(b.model->cursor().has_value());
}

// A stored note that does not read is left out on its own: the session's other tags and notes
// stay, and what is written next holds no damaged note.
TEST(LapNotes, AStoredNoteThatDoesNotReadIsSkippedAndNeverWrittenBackDamaged) {
    ChartsBench b;
    b.library.db->update({b.entry.id()}, [](SessionTags& t) { t.driver = QStringLiteral("Ana"); });
    b.add(0, 1, "gpsSpeed", "boa");
    const LapNote bad = b.add(0, 2, "gpsSpeed", "estragada");
    b.model->setDatabase(nullptr);
    b.library.db.reset();

    const QString path = b.library.dir.filePath(QStringLiteral("database.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray json = f.readAll();
    f.close();
    const QByteArray id = bad.id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    ASSERT_TRUE(json.contains(id));
    json.replace("\"" + id + "\"", "12");  // the id is no longer a text
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
    f.close();

    b.library.db = std::make_unique<SessionDatabase>(SessionStorage(b.library.dir.path()), nullptr);
    b.model->setDatabase(b.library.db.get());
    EXPECT_EQ(b.library.db->tags().value(b.entry.id()).driver, QStringLiteral("Ana"));
    EXPECT_EQ(texts(b.model->notes(b.key(0))), QStringList{"boa"});

    b.add(0, 3, "gpsSpeed", "nova");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    EXPECT_FALSE(written.contains("estragada"));
    EXPECT_TRUE(written.contains("boa"));
    EXPECT_TRUE(written.contains("nova"));
}
