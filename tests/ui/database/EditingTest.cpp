// Editing through the real widgets: marking sessions in the table, typing in the inspector and
// saving; the tags in the library, after reopening the folder too; laps unticked; the date field;
// a save that cannot be written.
#include <QAccessible>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "Pixels.h"
#include "Support.h"
#include "ZavoraUI/database/DatabaseTableModel.h"
#include "ZavoraUI/database/DateTimeField.h"
#include "ZavoraUI/database/LapToggleList.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Palette.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Clicks a session's check box in the table.
void clickCheckBox(Tab& t, const QString& id) {
    QTableView* v = t.table()->view();
    const int row = t.table()->model()->rowOf(id);
    // ASSERT_GE ends this helper alone, not the test that called it, so a test goes on with the
    // session unmarked and its own checks have to notice.
    ASSERT_GE(row, 0) << id.toStdString();
    // visualRect() gives viewport coordinates. For a row scrolled out of sight they lie outside
    // the viewport and the click would miss, so the row is brought into view before its rectangle
    // is read.
    v->scrollTo(t.table()->model()->index(row, 0));
    spin();
    const QRect cell = v->visualRect(t.table()->model()->index(row, 0));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
    spin();
}

void type(QWidget* w, const QString& text) {
    // Without a reason given, setFocus() uses Qt::OtherFocusReason. A Tab reason would make a
    // QLineEdit select its text, and the typing would then replace what the field holds.
    w->setFocus();
    typeText(w, text);
    spin();
}

}  // namespace

// The two sessions differ in several fields, so the panel starts with mixed values. Only the track
// is touched, and only the track may be written. The check runs twice, on the library in use and
// again on the one read back from the folder.
TEST(Editing, TwoMarkedSessionsGetTheTrackTypedAndKeepTheirOtherFieldsAfterReopening) {
    Tab t;
    const QString a = t.staged.joaoMarch2;  // João, Copa, Júnior, Granja
    const QString b = t.staged.anaFeb;      // Ana from the file, Festival, Sênior, Interlagos
    // Copied before the save, so that the fields b had no value for, or whose value is not spelled
    // out here, can be compared afterwards.
    const SessionTags beforeB = t.tags(b);
    clickCheckBox(t, a);
    clickCheckBox(t, b);
    EXPECT_EQ(t.state->selection(), QSet<QString>({a, b}));
    DatabaseInspector* panel = t.inspector();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), QStringLiteral("2 sessões"));
    QLineEdit* track = panel->fieldEdit(DatabaseField::track);
    // Differing values are shown as an empty text with the "Vários valores" placeholder. An empty
    // text therefore does not yet mean an empty value.
    EXPECT_EQ(track->text(), QString());
    EXPECT_EQ(track->placeholderText(), QStringLiteral("Vários valores"));
    EXPECT_FALSE(panel->saveButton()->isEnabled());

    // The blanks at both ends are part of the test: the track must be stored as "Kartódromo de
    // Interlagos", trimmed.
    type(track, QStringLiteral("  Kartódromo de Interlagos "));
    // Once touched, the field drops the mixed placeholder for its own name, "Pista". From here an
    // empty text would count as a wish to clear the tag.
    EXPECT_EQ(track->placeholderText(), QStringLiteral("Pista"));
    EXPECT_TRUE(panel->saveButton()->isEnabled());
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    spin();
    // A save that succeeds clears the marks, and the inspector goes with them. Tests that go on
    // editing must mark again and fetch a new inspector.
    EXPECT_TRUE(t.state->selection().isEmpty());
    EXPECT_FALSE(t.inspector());

    auto check = [&] {
        EXPECT_EQ(t.tags(a).track, QStringLiteral("Kartódromo de Interlagos"));
        EXPECT_EQ(t.tags(b).track, QStringLiteral("Kartódromo de Interlagos"));
        // The fields left alone (shown mixed) kept each session's own value.
        EXPECT_EQ(t.tags(a).driver, QStringLiteral("João Silva"));
        EXPECT_EQ(t.tags(a).championship, QStringLiteral("Copa São Paulo Light"));
        EXPECT_EQ(t.tags(a).kart, QStringLiteral("Júnior"));
        EXPECT_EQ(t.tags(b).driver, beforeB.driver);  // none: the file's name still shows
        EXPECT_EQ(t.tags(b).championship, QStringLiteral("Festival de Verão"));
        EXPECT_EQ(t.tags(b).kart, QStringLiteral("Sênior"));
        EXPECT_EQ(t.tags(b).notes, beforeB.notes);
        // The driver tag of b stays unset, yet value() still gives a name, because it falls back
        // to the one recorded in the file.
        EXPECT_EQ(t.entry(b)->value(DatabaseField::driver), QStringLiteral("Ana Souza"));
    };
    check();
    t.reopen();
    check();
    ASSERT_TRUE(waitUntil([&] { return t.view()->shown().size() == 14; }));
}

// What counts is that the field was touched, not that its text differs. The kart field goes from
// "" to "x" and back to "", ending as it began, yet saving removes the category from both
// sessions, while the untouched driver stays.
TEST(Editing, AFieldTouchedAndLeftEmptyRemovesItFromEverySession) {
    Tab t;
    const QString a = t.staged.joaoMarch2, b = t.staged.anaMarch;
    t.mark({a, b});
    QLineEdit* kart = t.inspector()->fieldEdit(DatabaseField::kart);
    EXPECT_EQ(kart->placeholderText(), QStringLiteral("Vários valores"));
    type(kart, QStringLiteral("x"));
    QTest::keyClick(kart, Qt::Key_Backspace);
    spin();
    // The placeholder is the only visible difference between "left alone" and "emptied": "Vários
    // valores" before the typing, "Categoria" after it.
    EXPECT_EQ(kart->placeholderText(), QStringLiteral("Categoria"));
    // Return in a tag field saves.
    QTest::keyClick(kart, Qt::Key_Return);
    spin();
    EXPECT_FALSE(t.tags(a).kart);
    EXPECT_FALSE(t.tags(b).kart);
    EXPECT_EQ(t.tags(a).driver, QStringLiteral("João Silva"));
}

TEST(Editing, ReturnWithNothingTouchedSavesNothing) {
    Tab t;
    const QString a = t.staged.joaoMarch2;
    // The tags of the whole library, not just of the marked session, so a write to some other
    // session would show too.
    const auto before = t.db().tags();
    t.mark({a});
    QTest::keyClick(t.inspector()->fieldEdit(DatabaseField::driver), Qt::Key_Return);
    spin();
    // A save that went through would have closed the inspector, so its presence shows that Return
    // was ignored.
    EXPECT_TRUE(t.inspector());
    EXPECT_EQ(t.db().tags(), before);
}

// Suggestions come in two lists: the categories used with the championship now in the field, and
// the rest. The draft text decides, with no save needed. With no championship the first list is
// empty and "Júnior" is among the others; after "Festival de Verão" is typed, "Sênior" moves to
// the first list and is not repeated in the second.
TEST(Editing, TheCategoryMenuFollowsTheChampionshipTyped) {
    Tab t;
    t.mark({t.staged.joaoJan});  // no championship
    DatabaseInspector* panel = t.inspector();
    auto [own, others] = panel->suggestions(DatabaseField::kart);
    EXPECT_TRUE(own.isEmpty());
    EXPECT_TRUE(others.contains(QStringLiteral("Júnior")));
    type(panel->fieldEdit(DatabaseField::championship), QStringLiteral("Festival de Verão"));
    std::tie(own, others) = panel->suggestions(DatabaseField::kart);
    EXPECT_EQ(own, QStringList({QStringLiteral("Sênior"), QStringLiteral("Graduados")}));
    EXPECT_FALSE(others.contains(QStringLiteral("Sênior")));
    EXPECT_TRUE(others.contains(QStringLiteral("Júnior")));
    EXPECT_TRUE(panel->suggestionButton(DatabaseField::kart)->isEnabled());
    // Choosing a suggestion marks the field as typing would.
    QToolButton* driverMenu = panel->suggestionButton(DatabaseField::driver);
    QMenu* menu = driverMenu->menu();
    // The menu is not opened here, so the signal Qt sends before showing one is emitted by hand.
    // The actions are looked up only afterwards, which lets a menu filled on that signal have its
    // entries.
    emit menu->aboutToShow();
    QAction* ana = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Ana Souza")) ana = a;
    ASSERT_TRUE(ana);
    // trigger() runs the action as a click on it would. The text must reach the field and also
    // enter edited(), or the save would leave the driver out.
    ana->trigger();
    EXPECT_EQ(panel->fieldEdit(DatabaseField::driver)->text(), QStringLiteral("Ana Souza"));
    EXPECT_TRUE(panel->edited().contains(QStringLiteral("driver")));
}

// Notes follow another rule than the tag fields: blanks and line breaks round the text are kept
// exactly. Only a note made of nothing but blanks, such as " \n ", is treated as no note and
// removes the tag.
TEST(Editing, NotesAreStoredAsTypedAndBlanksRemoveThem) {
    Tab t;
    const QString key = t.staged.imported;
    t.mark({key});
    QPlainTextEdit* notes = t.inspector()->notesEdit();
    EXPECT_EQ(notes->toPlainText(), t.tags(key).notes.value_or(QString()));
    notes->setPlainText(QStringLiteral("  chuva forte \n"));
    QTest::mouseClick(t.inspector()->saveButton(), Qt::LeftButton);
    spin();
    EXPECT_EQ(t.tags(key).notes, QStringLiteral("  chuva forte \n"));
    // The first save closed the panel, so the session is marked again and the inspector asked for
    // anew instead of reusing the earlier notes pointer.
    t.mark({key});
    t.inspector()->notesEdit()->setPlainText(QStringLiteral(" \n "));
    QTest::mouseClick(t.inspector()->saveButton(), Qt::LeftButton);
    spin();
    EXPECT_FALSE(t.tags(key).notes);
}

// With lap 1 as the out lap, the four times belong to laps 2 to 5, so the best is lap 3 at 58.231.
// Without it 58.644, 58.507 and 58.390 are left, and the best becomes lap 5 at 58.390.
TEST(Editing, UntickingTheFastestLapRecomputesTheStoredBestLap) {
    Tab t;
    const QString key = t.staged.joaoMarch2;  // timed laps 58.644, 58.231, 58.507, 58.390
    EXPECT_EQ(t.entry(key)->session.bestLapMs, 58231);
    clickCheckBox(t, key);
    LapToggleList* laps = t.inspector()->lapList();
    ASSERT_TRUE(laps);
    // The wait is for the end of loading, whatever the outcome. A file that fails to load is then
    // reported by the next check as a wrong state instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return laps->state() != LapToggleList::State::loading; }));
    ASSERT_EQ(laps->state(), LapToggleList::State::loaded);
    EXPECT_EQ(laps->fastest(), 3);
    // Lap 3 is the third row (the out lap is lap 1).
    t.inspector()->findChild<QScrollArea*>()->ensureWidgetVisible(laps->rowsWidget());
    spin();
    // rowRect() counts rows from 0 while excluded(), fastest() and toggle() use lap numbers: row 2
    // is lap 3 here.
    QTest::mouseClick(laps->rowsWidget(), Qt::LeftButton, {}, laps->rowRect(2).center());
    spin();
    // Unticking changes the draft at once, and the fastest lap shown follows before anything is
    // saved.
    EXPECT_EQ(laps->excluded(), QSet<qint64>({3}));
    EXPECT_EQ(laps->fastest(), 5);
    EXPECT_TRUE(t.inspector()->edited().contains(QStringLiteral("laps")));
    QTest::mouseClick(t.inspector()->saveButton(), Qt::LeftButton);
    spin();
    EXPECT_EQ(t.tags(key).excludedLaps, QList<qint64>({3}));
    // The new best lap is stored in the tags beside the exclusion, its time in milliseconds and
    // its lap number together.
    EXPECT_EQ(t.tags(key).bestLapMs, 58390);
    EXPECT_EQ(t.tags(key).bestLapNumber, 5);
    ASSERT_TRUE(waitUntil([&] { return t.entry(key)->session.bestLapMs == 58390; }));

    // Ticking it again removes the exclusion and the stored best lap.
    t.mark({key});
    // The earlier list belonged to the inspector that the save closed, so the pointer has to be
    // fetched again before use.
    laps = t.inspector()->lapList();
    ASSERT_TRUE(waitUntil([&] { return laps->state() == LapToggleList::State::loaded; }));
    EXPECT_EQ(laps->excluded(), QSet<qint64>({3}));
    laps->toggle(3);
    QTest::mouseClick(t.inspector()->saveButton(), Qt::LeftButton);
    spin();
    // With no lap excluded the tag is absent, not an empty list, and the stored best lap goes with
    // it. The entry then shows the file's own 58231 again.
    EXPECT_FALSE(t.tags(key).excludedLaps);
    EXPECT_FALSE(t.tags(key).bestLapMs);
    EXPECT_EQ(t.entry(key)->session.bestLapMs, 58231);
}

TEST(Editing, AnUnreadableFileListsTheKeptLapTimesWithoutCheckBoxes) {
    Tab t;
    t.mark({t.staged.missing});
    LapToggleList* laps = t.inspector()->lapList();
    ASSERT_TRUE(waitUntil([&] { return laps->state() != LapToggleList::State::loading; }));
    EXPECT_EQ(laps->state(), LapToggleList::State::failed);
    // isVisibleTo() asks whether the rows would show if the list did, so the result does not
    // depend on the whole window being on screen.
    EXPECT_FALSE(laps->rowsWidget()->isVisibleTo(laps));
    laps->toggle(2);  // no session: nothing can be excluded
    EXPECT_TRUE(laps->excluded().isEmpty());
    EXPECT_FALSE(t.inspector()->edited().contains(QStringLiteral("laps")));
    // The summary says the file is missing.
    EXPECT_TRUE(t.inspector()->title().startsWith(QStringLiteral("13/01/2024")));
}

// A correction is kept as tags over the file's own date, here 10:12:40 in the file and 09:12:40 as
// corrected. Changing it writes the tags anew; resetting it removes them, so the file's date
// counts again.
TEST(Editing, TheDateIsCorrectedAndThenPutBackToTheFilesOwn) {
    Tab t;
    const QString key = t.staged.joaoMarch;  // file 10:12:40, corrected to 09:12:40
    t.mark({key});
    DatabaseInspector* panel = t.inspector();
    EXPECT_TRUE(panel->resetDateButton()->isVisibleTo(panel));
    EXPECT_EQ(panel->fileDateText(), QStringLiteral("No arquivo: 02/03/2024 10:12"));
    EXPECT_EQ(panel->dateField()->clock()->time(), QTime(9, 12, 40));
    // A new time typed in the clock box.
    QTimeEdit* clock = panel->dateField()->clock();
    clock->setFocus();
    // With the hour section selected, the six digits run on through the sections: 08 for the hour,
    // 15 for the minutes, 00 for the seconds.
    clock->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(clock, QStringLiteral("081500"));
    QTest::keyClick(clock, Qt::Key_Return);
    spin();
    EXPECT_TRUE(panel->edited().contains(QStringLiteral("date")));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    spin();
    // Only the clock was changed, but date and time are stored together.
    EXPECT_EQ(t.tags(key).date, QStringLiteral("02/03/2024"));
    EXPECT_EQ(t.tags(key).time, QStringLiteral("08:15:00"));

    t.mark({key});
    panel = t.inspector();
    QTest::mouseClick(panel->resetDateButton(), Qt::LeftButton);
    spin();
    // The button and the file's date vanish as soon as the reset is clicked, since the draft now
    // equals the file. The tags themselves go only with the save below.
    EXPECT_FALSE(panel->resetDateButton()->isVisibleTo(panel));
    EXPECT_EQ(panel->fileDateText(), QString());
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    spin();
    EXPECT_FALSE(t.tags(key).date);
    EXPECT_FALSE(t.tags(key).time);
    EXPECT_EQ(t.tags(key).driver, QStringLiteral("João Silva"));
}

TEST(Editing, ASessionWithoutCorrectionOffersNoReset) {
    Tab t;
    t.mark({t.staged.anaMarch});
    EXPECT_FALSE(t.inspector()->resetDateButton()->isVisibleTo(t.inspector()));
    EXPECT_EQ(t.inspector()->fileDateText(), QString());
    t.mark({t.staged.anaMarch, t.staged.anaFeb});
    // Date, laps and the reveal button make sense for one session only. With two marked these
    // calls return null, so code using them must check first.
    EXPECT_FALSE(t.inspector()->dateField());
    EXPECT_FALSE(t.inspector()->lapList());
    EXPECT_FALSE(t.inspector()->revealButton());
    EXPECT_EQ(t.inspector()->removeButton()->toolTip(),
              QStringLiteral("Excluir as 2 sessões da Database (para baixar de novo)"));
}

TEST(Editing, ATimeTypedIntoASummerTimeGapMovesPastTheGap) {
    // The result rests on the São Paulo zone that Environment.cpp sets before Qt starts. In a zone
    // without a clock change that night, 00:30 would exist and stay as typed.
    DateTimeField field;
    field.show();
    // São Paulo's clocks jumped from 00:00 to 01:00 on 4 November 2018.
    field.setDate(QDateTime(QDate(2018, 11, 4), QTime(12, 0)));
    QDateTime edited;
    QObject::connect(&field, &DateTimeField::dateEdited, [&](const QDateTime& d) { edited = d; });
    field.clock()->setFocus();
    field.clock()->setSelectedSection(QDateTimeEdit::HourSection);
    // These digits mean 00:30:00, a time that did not exist that night. The field must settle on
    // 01:00, the first moment after the gap, not on 01:30, and must stay on 4 November.
    QTest::keyClicks(field.clock(), QStringLiteral("003000"));
    QTest::keyClick(field.clock(), Qt::Key_Return);
    spin();
    ASSERT_TRUE(edited.isValid());
    EXPECT_EQ(edited.toLocalTime().date(), QDate(2018, 11, 4));
    EXPECT_EQ(edited.toLocalTime().time(), QTime(1, 0));
    EXPECT_EQ(field.clock()->time(), QTime(1, 0));
    EXPECT_FALSE(field.dayButton()->text().contains(u'.'));

    // A day picked in the calendar keeps the time of day.
    field.setDate(QDateTime(QDate(2024, 3, 2), QTime(14, 35, 20)));
    field.openCalendar();
    spin();
    ASSERT_TRUE(field.calendar());
    // The calendar's signal is emitted by hand in place of a click on a day cell. Only the day may
    // change: 14:35:20 is kept down to the seconds.
    emit field.calendar()->clicked(QDate(2024, 3, 9));
    spin();
    EXPECT_EQ(field.date(), QDateTime(QDate(2024, 3, 9), QTime(14, 35, 20)));
    EXPECT_TRUE(field.calendar());  // stays open while days are picked
    field.closeCalendar();
    spin();
    EXPECT_FALSE(field.calendar());
}

// The clock is one Tab stop, read as "Hora": Tab and Shift+Tab pass it in one press from either
// side, while inside it the arrows go from the hours to the minutes and step them.
TEST(Editing, TheClockIsOneTabStopWalkedInsideWithTheArrows) {
    QWidget window;
    // The buttons on either side give the focus somewhere to come from and go to, so a clock that
    // took more than one press would be noticed.
    auto* before = new QPushButton(QStringLiteral("Antes"), &window);
    auto* field = new DateTimeField(&window);
    auto* after = new QPushButton(QStringLiteral("Depois"), &window);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(before);
    column->addWidget(field);
    column->addWidget(after);
    window.show();
    // Widgets get the keyboard focus only in the active window; without this focusWidget() could
    // be null and the walk would have no start.
    QApplication::setActiveWindow(&window);
    spin();
    field->setDate(QDateTime(QDate(2024, 3, 2), QTime(14, 35, 20)));
    QTimeEdit* clock = field->clock();

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget* lands;
    };
    const QList<Step> walk = {
        {Qt::Key_Tab, Qt::NoModifier, field->dayButton()},
        {Qt::Key_Tab, Qt::NoModifier, clock},
        {Qt::Key_Tab, Qt::NoModifier, after},
        {Qt::Key_Backtab, Qt::ShiftModifier, clock},
        {Qt::Key_Backtab, Qt::ShiftModifier, field->dayButton()},
    };
    before->setFocus(Qt::OtherFocusReason);
    spin();
    for (const Step& s : walk) {
        // Each key goes to whatever holds the focus at that moment, so after one wrong landing the
        // following steps start from the wrong place too. The first failure is the one to read.
        QTest::keyClick(QApplication::focusWidget(), s.key, s.modifiers);
        spin();
        EXPECT_EQ(QApplication::focusWidget(), s.lands)
            << int(s.key) << " went to "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
    }

    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(clock);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Hora"));
    EXPECT_EQ(read->role(), QAccessible::SpinBox);

    // Inside: Up steps the hours, Right goes on to the minutes, Up steps them.
    clock->setFocus(Qt::TabFocusReason);
    spin();
    QTest::keyClick(clock, Qt::Key_Up);
    // Three presses of Right take the cursor from the hours to the minutes. The time goes from
    // 14:35:20 to 15:35:20 with the first Up and to 15:36:20 with the second.
    for (int i = 0; i < 3; ++i) QTest::keyClick(clock, Qt::Key_Right);
    QTest::keyClick(clock, Qt::Key_Up);
    spin();
    EXPECT_EQ(clock->time(), QTime(15, 36, 20));
    // The field's date follows the arrow steps without Return being pressed.
    EXPECT_EQ(field->date(), QDateTime(QDate(2024, 3, 2), QTime(15, 36, 20)));
}

TEST(Editing, ASaveThatCannotBeWrittenKeepsThePanelOpenWithTheError) {
    Tab t(true, false);  // the library in "database.json"
    const QString key = t.staged.anaMarch;
    const QString file = t.root + QStringLiteral("/database.json");
    ASSERT_TRUE(QFile::exists(file));
    // The file is swapped for a directory of the same name, which makes the write fail while the
    // rest of the folder stays usable.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));  // nothing can be written there now
    t.mark({key});
    type(t.inspector()->fieldEdit(DatabaseField::track), QStringLiteral("Speed Park"));
    QTest::mouseClick(t.inspector()->saveButton(), Qt::LeftButton);
    spin();
    // After a failed save the panel, its drafts and the mark must all survive, and the save button
    // must stay enabled, or the user could not try again.
    ASSERT_TRUE(t.inspector());
    EXPECT_TRUE(t.inspector()->errorText().contains(QStringLiteral("database.json não gravada")));
    EXPECT_TRUE(t.inspector()->saveButton()->isEnabled());
    EXPECT_EQ(t.state->selection(), QSet<QString>({key}));

    // Once the library can be written, the same drafts save.
    ASSERT_TRUE(QDir().rmdir(file));
    // Nothing is typed again before this click, so "Speed Park" can reach the file only from the
    // draft that was kept.
    QTest::mouseClick(t.inspector()->saveButton(), Qt::LeftButton);
    spin();
    EXPECT_FALSE(t.inspector());
    EXPECT_TRUE(readAll(file).contains("Speed Park"));
}

// The notes field shows that it has the keyboard, as every other field does: the focus ring
// round its box.
TEST(Editing, TheNotesFieldShowsItsFocusRing) {
    Tab t;
    t.mark({t.staged.imported});
    QApplication::setActiveWindow(t.window.get());
    QPlainTextEdit* notes = t.inspector()->notesEdit();
    QWidget* box = notes->parentWidget();
    const QColor ring = Look::focusRing(Palette::of(box));
    const auto ringPixels = [&] { return velmora_test::pixelsNear(box->grab().toImage(), ring); };
    // The focus goes to another field first, for a baseline: zero matching pixels shows that
    // nothing else in the box has the ring's colour.
    t.inspector()->fieldEdit(DatabaseField::driver)->setFocus(Qt::TabFocusReason);
    spin();
    EXPECT_EQ(ringPixels(), 0);
    notes->setFocus(Qt::TabFocusReason);
    spin();
    // A ring has a top and a bottom edge, so it covers more pixels than the box is wide. A text
    // cursor or a few stray pixels would not reach that.
    EXPECT_GT(ringPixels(), box->width());
}
