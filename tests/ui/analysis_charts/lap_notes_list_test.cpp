// The notes list of one lap, as the sidebar's popover shows it: rows in time order for every
// channel, plain texts, the jump to a note and the removal, following the library.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "ChartsBench.h"
#include "ZavoraUI/analysis/notes/LapNotesList.h"
#include "ZavoraUI/kit/IconButton.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Matches by object name and keeps only labels not hidden inside w, whether or not w itself is on
// screen. A replaced row that is hidden but still waiting for deletion is a child too, and this
// check leaves it out. The texts come in findChildren order, which the tests read as the row
// order.
QStringList labels(const QWidget& w, const char* name) {
    QStringList out;
    for (QLabel* l : w.findChildren<QLabel*>(QString::fromLatin1(name)))
        if (l->isVisibleTo(&w)) out.append(l->text());
    return out;
}

// Gives the clickable rows; the trash buttons are not among them and are looked up as IconButton.
QList<QPushButton*> rows(const QWidget& w) {
    QList<QPushButton*> out;
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->isVisibleTo(&w)) out.append(b);
    return out;
}

}  // namespace

TEST(LapNotesList, ListsEveryChannelsNotesOfTheLapInTimeOrderAsPlainText) {
    ChartsBench b;
    // Added with the later note first, so the expected order has to come from the list's own
    // sorting; the third note belongs to another lap and must not appear.
    b.add(0, 20, "gpsSpeed", "<b>depois</b>");
    b.add(0, 5, "math:Sumido", "antes");
    b.add(1, 1, "gpsSpeed", "de outra volta");
    LapNotesList list(b.state(), b.key(0), b.settings());
    list.show();

    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(labels(list, "textoAnotacao"), (QStringList{"antes", "<b>depois</b>"}));
    for (QLabel* l : list.findChildren<QLabel*>("textoAnotacao"))
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
    const QStringList lines = labels(list, "linhaAnotacao");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("05:000 · math:Sumido"));  // not open: its id
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("20:000 · "))) << lines[1].toStdString();
    EXPECT_FALSE(lines[1].endsWith(QStringLiteral("gpsSpeed")));   // the channel's name
    EXPECT_EQ(list.width(), LapNotesList::listWidth);
}

TEST(LapNotesList, ARowBringsItsNoteIntoViewAndSwitchesThePinsOn) {
    ChartsBench b(4);
    // The start is the opposite of what the click must leave behind: pins off, lap 3 not selected,
    // and a zoom of 1 to 2 s that excludes the note at 8.5 s.
    b.settings().setValue(LapNotesList::notesKey, false);
    b.settings().setValue(QStringLiteral("analiseEixo"), QStringLiteral("tempo"));
    b.add(3, 8.5, "gpsSpeed", "aqui");
    b.model->setSelected({b.key(0)});
    b.model->setRange(AxisRange{1, 2});
    LapNotesList list(b.state(), b.key(3), b.settings());
    list.show();
    QSignalSpy jumped(&list, &LapNotesList::jumped);

    const auto buttons = rows(list);
    ASSERT_EQ(buttons.size(), 1);
    QTest::mouseClick(buttons.front(), Qt::LeftButton);

    EXPECT_EQ(jumped.count(), 1);
    EXPECT_EQ(b.settings().flag(LapNotesList::notesKey), std::optional<bool>(true));
    EXPECT_TRUE(b.model->selected().contains(b.key(3)));
    EXPECT_FALSE(b.model->range().has_value());
    ASSERT_TRUE(b.model->cursor().has_value());
    EXPECT_NEAR(*b.model->cursor(), 8.5, 1e-9);

    // On the distance axis the cursor is in metres.
    b.settings().setValue(QStringLiteral("analiseEixo"), QStringLiteral("distancia"));
    EXPECT_FALSE(list.byTime());
    // The button is looked up again because the first click or the settings change may have
    // rebuilt the rows.
    QTest::mouseClick(rows(list).front(), Qt::LeftButton);
    EXPECT_NEAR(*b.model->cursor(), 170, 3);  // 8.5 s at 20 m/s
}

TEST(LapNotesList, TheTrashButtonRemovesTheNoteAndTheRowGoes) {
    ChartsBench b;
    b.add(0, 1, "gpsSpeed", "fica");
    const LapNote gone = b.add(0, 2, "gpsSpeed", "sai");
    LapNotesList list(b.state(), b.key(0), b.settings());
    list.show();

    QList<IconButton*> trash;
    for (IconButton* t : list.findChildren<IconButton*>())
        if (t->isVisibleTo(&list)) trash.append(t);
    ASSERT_EQ(trash.size(), 2);
    EXPECT_EQ(trash[1]->accessibleName(), QStringLiteral("Excluir anotação"));
    // Rows run in time order, so index 1 is the note at 2 s, the one kept in gone.
    QTest::mouseClick(trash[1], Qt::LeftButton);
    QCoreApplication::processEvents();  // the old rows are deleted later

    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(labels(list, "textoAnotacao"), QStringList{"fica"});
    for (const LapNote& n : b.model->all(b.key(0))) EXPECT_NE(n.id, gone.id);
    // A second database on the same folder shows that the removal reached the disk, not just the
    // model's memory.
    SessionDatabase reopened(SessionStorage(b.library.dir.path()), nullptr);
    b.model->setDatabase(&reopened);
    EXPECT_EQ(b.model->notes(b.key(0)).size(), 1);
}

TEST(LapNotesList, FollowsNotesAddedElsewhereAndAnotherLibrary) {
    ChartsBench b;
    LapNotesList list(b.state(), b.key(0), b.settings());
    list.show();
    EXPECT_EQ(list.rowCount(), 0);
    b.add(0, 1, "gpsSpeed", "nova");
    // No refresh or event loop runs in between: the list must follow the model's change within the
    // add call.
    EXPECT_EQ(list.rowCount(), 1);

    TempLibrary other;
    b.model->setDatabase(other.db.get());
    // Switching the library is followed by an explicit refresh, unlike the add above.
    list.refresh();
    EXPECT_EQ(list.rowCount(), 0);
    b.add(0, 2, "gpsSpeed", "na outra");
    // The exact match also proves that the first library's note is gone.
    EXPECT_EQ(labels(list, "textoAnotacao"), QStringList{"na outra"});
}
