// Lap notes on a chart, as a user makes them: added from the chart's menu, typed and saved,
// edited from the pin, dropped with Escape, removed with the trash button, and still there after
// the library is reopened; drafts, hidden notes and pins outside the visible stretch.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "CardBench.h"
#include "ZavoraUI/analysis/notes/LapNotesList.h"
#include "ZavoraUI/analysis/notes/NoteEditor.h"
#include "ZavoraUI/analysis/notes/NotePin.h"
#include "ZavoraUI/analysis/notes/NotesLayer.h"
#include "ZavoraUI/kit/IconButton.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Drives a real chart pane with mouse and key events and checks both ends: the pins and editor on
// screen, and the notes the model holds. A note begins as a draft made by annotate(), which opens
// an editor; closing that editor either hands the text to the model or drops it, and the pins
// follow what the model then has. After an editor closes, the tests run the event loop before
// reading the result. They also fetch the editor and pins from the layer again, because an earlier
// pointer may belong to a widget already replaced.
QPlainTextEdit* field(NoteEditor* e) { return e->findChild<QPlainTextEdit*>(); }

// The text is set in one go, newlines included, and only the Return key sent afterwards commits
// it.
void typeAndEnter(NoteEditor* e, const QString& text) {
    field(e)->setPlainText(text);
    QTest::keyClick(field(e), Qt::Key_Return);
}

}  // namespace

TEST(NotesOnACharts, ANoteIsAddedEditedAndRemovedAndSurvivesReopeningTheLibrary) {
    CardBench b({"gpsSpeed"});
    // Starts with notes hidden, so that the check after annotate() proves that adding a note turns
    // them on; a note added while they were hidden would have no pin to show.
    b.settings().setValue(LapNotesList::notesKey, false);
    ChartPane* pane = b.card->panes().at(0);
    NotesLayer* notes = pane->notes();
    const QPoint at = CardBench::at(pane, 200);
    ASSERT_TRUE(pane->canAnnotate(at));
    EXPECT_FALSE(pane->canAnnotate(QPoint(40, 40)));  // the left margin

    pane->annotate(at);
    EXPECT_EQ(b.settings().flag(LapNotesList::notesKey), std::optional<bool>(true));
    ASSERT_TRUE(notes->hasDraft());
    NoteEditor* editor = notes->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isNew());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(notes->pins().size(), 1);  // the draft's pin
    QTest::keyClick(field(editor), Qt::Key_Return);  // blank: stays open
    EXPECT_TRUE(editor->isVisible());

    // The blanks and newline round the text test the trimming: what is stored must be exactly
    // "Frear antes da placa".
    typeAndEnter(editor, "  Frear antes da placa \n");
    QCoreApplication::processEvents();
    EXPECT_FALSE(notes->hasDraft());
    EXPECT_EQ(notes->editor(), nullptr);
    // The note belongs to the lap drawn nearest the pointer, at the pointer's axis position.
    LapKey owner{-1, -1};
    QList<LapNote> stored;
    // Which trace runs nearest the pointer depends on the laps, so the owner is searched for among
    // the shown ones, not assumed.
    for (const auto& [k, trace] : b.model->shownLaps())
        if (!b.model->notes(k, "gpsSpeed").isEmpty()) {
            owner = k;
            stored = b.model->notes(k, "gpsSpeed");
        }
    // Stops here if no lap took the note: stored[0] would not exist and owner would still be {-1,
    // -1}.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].text, QStringLiteral("Frear antes da placa"));
    EXPECT_EQ(stored[0].channel, QStringLiteral("gpsSpeed"));
    // The note stores a session time, so it is converted back to a position on the axis. The
    // tolerance is needed because the pointer sits on a whole pixel.
    EXPECT_NEAR(*b.model->cursor(owner, stored[0].time, false), 200, 2);
    ASSERT_EQ(notes->pins().size(), 1);
    NotePin* pin = notes->pins().front();
    EXPECT_EQ(pin->accessibleName(), QStringLiteral("Anotação: Frear antes da placa"));
    EXPECT_NEAR(pin->point().x(), pane->frame().X(200), 2);

    // Edit from the pin; a click outside saves what was typed.
    QTest::mouseClick(pin, Qt::LeftButton, {}, QPoint(8, 8));
    editor = notes->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isNew());
    EXPECT_EQ(editor->text(), QStringLiteral("Frear antes da placa"));
    field(editor)->setPlainText("Frear bem antes");
    editor->close();  // what a click outside the popup does
    QCoreApplication::processEvents();
    EXPECT_EQ(b.model->notes(owner).front().text, QStringLiteral("Frear bem antes"));
    // The same id shows that the edit replaced the note and did not add a second one.
    EXPECT_EQ(b.model->notes(owner).front().id, stored[0].id);

    // Escape drops an edit.
    QTest::mouseClick(notes->pins().front(), Qt::LeftButton, {}, QPoint(8, 8));
    field(notes->editor())->setPlainText("descartado");
    QTest::keyClick(field(notes->editor()), Qt::Key_Escape);
    // Runs whatever the closing left queued, so that a save wrongly made by Escape would show in
    // the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(b.model->notes(owner).front().text, QStringLiteral("Frear bem antes"));

    // Still there after reopening the library.
    b.model->setDatabase(nullptr);
    // The model was given a plain pointer to this database, so it is detached before the object is
    // destroyed. With the old object gone, the notes seen below can only come from the folder on
    // disk.
    b.library.db.reset();
    b.library.db =
        std::make_unique<SessionDatabase>(SessionStorage(b.library.dir.path()), nullptr);
    b.model->setDatabase(b.library.db.get());
    QCoreApplication::processEvents();
    ASSERT_EQ(notes->pins().size(), 1);
    EXPECT_EQ(b.model->notes(owner).front().text, QStringLiteral("Frear bem antes"));

    // The editor's trash button removes it.
    QTest::mouseClick(notes->pins().front(), Qt::LeftButton, {}, QPoint(8, 8));
    IconButton* trash = nullptr;
    // Found by its accessible name, so the test does not depend on the order of the editor's
    // buttons.
    for (IconButton* t : notes->editor()->findChildren<IconButton*>())
        if (t->accessibleName() == QStringLiteral("Excluir anotação")) trash = t;
    ASSERT_NE(trash, nullptr);
    QTest::mouseClick(trash, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(b.model->notes(owner).isEmpty());
    EXPECT_TRUE(notes->pins().isEmpty());
    // A second database on the same folder reads what was really saved. Removing the last note
    // must leave no annotations value at all, not an empty list.
    SessionDatabase reopened(SessionStorage(b.library.dir.path()), nullptr);
    EXPECT_FALSE(reopened.tags().value(b.entry.id()).annotations.has_value());
}

TEST(NotesOnACharts, ABlankDraftClosedOutsideLeavesNothingAndEscapeDropsATypedDraft) {
    CardBench b({"gpsSpeed"});
    ChartPane* pane = b.card->panes().at(0);
    NotesLayer* notes = pane->notes();
    pane->annotate(CardBench::at(pane, 150));
    // Closing saves typed text, as the edit in the test above shows, but here nothing was typed,
    // so both the draft and its pin must go.
    notes->editor()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(notes->hasDraft());
    EXPECT_TRUE(notes->pins().isEmpty());

    pane->annotate(CardBench::at(pane, 150));
    field(notes->editor())->setPlainText("não fica");
    QTest::keyClick(field(notes->editor()), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(notes->pins().isEmpty());
    // The draft could have belonged to any shown lap, so each is checked, on all channels.
    for (const auto& [k, trace] : b.model->shownLaps()) EXPECT_TRUE(b.model->notes(k).isEmpty());
}

TEST(NotesOnACharts, PinsFollowTheSettingTheChannelAndTheVisibleStretch) {
    CardBench b({"gpsSpeed", "gpsHeading"});
    const LapKey k = b.model->shownLaps().front().first;
    const double start = b.model->trace(k)->lap.start;
    b.model->saveNote(k, ChartsBench::note(k, start + 5, "gpsSpeed", "no começo"));   // ~100 m
    b.model->saveNote(k, ChartsBench::note(k, start + 25, "gpsSpeed", "mais adiante"));  // ~500 m
    QCoreApplication::processEvents();
    NotesLayer* speed = b.card->pane("gpsSpeed")->notes();
    NotesLayer* heading = b.card->pane("gpsHeading")->notes();
    EXPECT_EQ(speed->pins().size(), 2);
    EXPECT_TRUE(heading->pins().isEmpty());  // a chart pins only its own channel's notes

    // Of the notes at about 100 m and 500 m, only the first lies within 50 to 300.
    b.model->setRange(AxisRange{50, 300});
    QCoreApplication::processEvents();
    ASSERT_EQ(speed->pins().size(), 1);
    EXPECT_EQ(speed->pins().front()->note().text, QStringLiteral("no começo"));

    b.settings().setValue(LapNotesList::notesKey, false);
    EXPECT_TRUE(speed->pins().isEmpty());
    b.settings().setValue(LapNotesList::notesKey, true);
    // The stretch is still 50 to 300, so showing notes again brings back one pin, not two. The
    // setting acts at once, without the event loop.
    EXPECT_EQ(speed->pins().size(), 1);

    // A lap that is not shown has no pins.
    b.model->setSelected({b.model->selected().last()});
    QCoreApplication::processEvents();
    // When the lap left selected is k itself, its pins rightly stay, so the check applies only to
    // another lap.
    if (b.model->selected().front() != k) {
        EXPECT_TRUE(speed->pins().isEmpty());
    }
}

TEST(NotesOnACharts, HoveringAPinShowsItsTextBesideIt) {
    CardBench b({"gpsSpeed"});
    const LapKey k = b.model->shownLaps().front().first;
    // Text that looks like markup must come out letter by letter. Five seconds into the lap, at
    // about 100 m, the pin lies near the left end, which leaves room for the preview on its right.
    b.model->saveNote(k, ChartsBench::note(k, b.model->trace(k)->lap.start + 5, "gpsSpeed",
                                           "<i>texto simples</i>"));
    QCoreApplication::processEvents();
    NotesLayer* notes = b.card->panes().at(0)->notes();
    ASSERT_EQ(notes->pins().size(), 1);
    notes->hovered(notes->pins().front()->note().id, true);
    ASSERT_TRUE(notes->preview()->isVisible());
    EXPECT_EQ(notes->preview()->text(), QStringLiteral("<i>texto simples</i>"));
    EXPECT_GT(notes->preview()->x(), notes->pins().front()->x());  // room on the right
    notes->hovered(notes->pins().front()->note().id, false);
    EXPECT_FALSE(notes->preview()->isVisible());
}
