// The analysis sidebar with real widgets: its sections with nothing, one and two sessions open;
// collapsing sections; lap selection by the check box, label, time and swatch, and the reference
// handed over when the reference lap is deselected; the colour menu, "Automática" and the colour
// panel (whose late reports for a replaced session are dropped); notes counts; and the session
// pickers opening, comparing and swapping sessions, and searching past the newest 80.
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "Support.h"
#include "ZavoraUI/analysis/sidebar/AnalysisSidebar.h"
#include "ZavoraUI/analysis/sidebar/LapColorPicker.h"
#include "ZavoraUI/analysis/sidebar/LapRow.h"
#include "ZavoraUI/analysis/sidebar/SessionCard.h"
#include "ZavoraUI/analysis/sidebar/SidebarRules.h"
#include "ZavoraUI/kit/AddButton.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/SessionPicker.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Drives a real sidebar over a library of fixture sessions: clicks go in through the widgets, and
// the checks read back the widgets, the analysis state and the settings that the bar was built
// with. The bar is null until build runs, so a test opens sessions through the library before or
// after it but touches the bar only afterwards. Some changes reach the widgets or the state only
// once the event loop has turned, which is why spin or waitUntil often stands between an action
// and its checks.
struct Side {
    Library lib;
    // Declared after the library, so it is destroyed first, while the store, state and settings it
    // was built from still exist.
    std::unique_ptr<AnalysisSidebar> bar;

    // Three sessions by default, because some tests use the entries at indexes 0, 1 and 2.
    explicit Side(int sessions = 3, int missing = 0) : lib(sessions, missing) {}
    // Kept apart from the constructor so that a test can choose whether the sidebar starts over an
    // empty analysis or over sessions that are already open.
    void build() {
        bar = std::make_unique<AnalysisSidebar>(*lib.store, *lib.state, *lib.settings);
        bar->resize(290, 900);
        // The bar has to be shown, since isVisible is false for the children of a hidden window
        // and shown() depends on it.
        bar->show();
        spin();
    }
    AnalysisState& st() { return *lib.state; }
    // Null when no popover is open and also when the open one is of another type, so a non-null
    // result proves the type as well.
    SessionPickerPopover* picker() { return qobject_cast<SessionPickerPopover*>(bar->popover()); }
    LapColorPicker* colors() { return qobject_cast<LapColorPicker*>(bar->popover()); }
    // Clicks the row of entry `entry` (newest first) in the open picker.
    void pickEntry(const DatabaseEntry& entry) {
        // Needs an open picker; callers assert that picker() is non-null first.
        SessionPicker* p = picker()->picker();
        for (int row = 0; row < p->model()->rowCount(); ++row) {
            const QModelIndex i = p->model()->index(row);
            const DatabaseEntry* e = p->model()->entry(i);
            // Rows that carry no entry are passed over, and the match is by id, so the caller need
            // not know which row the entry is in.
            if (!e || e->id() != entry.id()) continue;
            // A row scrolled out of view has its rectangle outside the viewport, where the click
            // would miss it.
            p->list()->scrollTo(i);
            click(p->list()->viewport(), p->list()->visualRect(i).center());
            return;
        }
        // Reached only when no row matched. The failure is recorded but does not stop the test.
        ADD_FAILURE() << "no row for " << entry.id().toStdString();
    }
    // Finds a timed lap of session `s` that is not selected at the moment of the call, or nullopt
    // when there are too few of them.
    std::optional<XRKLap> timedLap(int s, int skip = 0) {
        for (const XRKLap& l : lib.laps(s)) {
            if (l.kind != XRKLap::Kind::timed || st().selected().contains(LapKey{s, l.number}))
                continue;
            // Only laps that passed the filter count towards `skip`: with 1, the first match
            // lowers it to 0 and the second is returned.
            if (skip-- == 0) return l;
        }
        return std::nullopt;
    }
};

// Null counts as not shown, so a section that was never made and one that is hidden give the same
// answer. A widget inside a hidden parent is not shown either.
bool shown(QWidget* w) { return w && w->isVisible(); }

}  // namespace

TEST(AnalysisSidebar, NothingOpenShowsOnlySessionsWithTheChooseButton) {
    Side s;
    s.build();
    EXPECT_TRUE(shown(s.bar->section(SidebarRules::sessionsId)));
    EXPECT_FALSE(shown(s.bar->section(SidebarRules::lapsId)));
    EXPECT_FALSE(shown(s.bar->section(SidebarRules::channelsId)));
    // An ASSERT, since the next line dereferences the button and must not run without it.
    ASSERT_NE(s.bar->addButton(), nullptr);
    EXPECT_EQ(s.bar->addButton()->text(), QStringLiteral("Escolher sessão"));
    EXPECT_TRUE(s.bar->sessionCards().isEmpty());
}

TEST(AnalysisSidebar, OneSessionThenTwoGiveTheirCardsLapHeadersAndTheAddButtonGoes) {
    Side s;
    s.lib.open();
    s.build();
    EXPECT_EQ(s.bar->sessionCards().size(), 1);
    ASSERT_NE(s.bar->addButton(), nullptr);
    EXPECT_EQ(s.bar->addButton()->text(), QStringLiteral("Comparar com outra sessão"));
    EXPECT_TRUE(s.bar->lapHeaders().isEmpty());
    // There is a row for each lap of the session, with no filter by kind or selection.
    EXPECT_EQ(s.bar->lapRows().size(), int(s.lib.laps(0).size()));
    EXPECT_TRUE(shown(s.bar->section(SidebarRules::lapsId)));
    EXPECT_TRUE(shown(s.bar->section(SidebarRules::channelsId)));
    // The sidebar is already on screen here, so the checks below cover an update in place and not
    // a fresh build.
    s.lib.open(0, 1);
    EXPECT_EQ(s.bar->sessionCards().size(), 2);
    EXPECT_EQ(s.bar->addButton(), nullptr);
    const QStringList heads = s.bar->lapHeaders();
    ASSERT_EQ(heads.size(), 2);
    EXPECT_EQ(heads[0], s.st().driver(0) + " · " + s.st().date(0) + " · " + s.st().time(0));
    EXPECT_EQ(s.bar->lapRows().size(), int(s.lib.laps(0).size() + s.lib.laps(1).size()));
}

TEST(AnalysisSidebar, ACardListsItsLapsByNumberOrSaysNoneIsInAnalysis) {
    Side s;
    s.lib.open(0, 1);
    s.build();
    // Deselect the compared session's laps: the card says so.
    const LapKeys selected = s.st().selected();  // each toggle replaces the selection
    // toggle flips a lap, so it runs only on keys known to be selected; on any other it would add
    // the lap.
    for (const LapKey& k : selected)
        if (k.s == 1) s.st().toggle(k);
    spin();
    EXPECT_TRUE(s.bar->sessionCards().at(1)->lapTexts().isEmpty());
    // Select laps 12, 3 and 7 of it, in that order: listed 3, 7, 12.
    for (int n : {12, 3, 7}) s.st().toggle(LapKey{1, n});
    // The three laps were all deselected above, so each toggle selected one. The card is read
    // after the whole change.
    spin();
    const QStringList texts = s.bar->sessionCards().at(1)->lapTexts();
    ASSERT_EQ(texts.size(), 3);
    // Sorted as text, 12 would come before 3 and 7, so this order shows a numeric sort. The space
    // after the number keeps "Volta 3 " from matching a lap such as 30.
    EXPECT_TRUE(texts[0].startsWith("Volta 3 ")) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith("Volta 7 "));
    EXPECT_TRUE(texts[2].startsWith("Volta 12 "));
}

TEST(AnalysisSidebar, CollapsingSectionsIsStoredSortedAndHidesTheirContent) {
    Side s;
    s.lib.open();
    s.build();
    click(s.bar->header(SidebarRules::lapsId));
    click(s.bar->header(SidebarRules::channelsId));
    // The laps header was clicked first, yet "canais" is stored first: the list is sorted and does
    // not keep the order of the clicks.
    EXPECT_EQ(s.lib.settings->text("analiseRecolhidas"), QStringLiteral("canais,voltas"));
    EXPECT_FALSE(shown(s.bar->content(SidebarRules::lapsId)));
    // The tooltip names what the next click will do, so a collapsed section says "Mostrar" and an
    // open one "Esconder".
    EXPECT_EQ(s.bar->header(SidebarRules::lapsId)->toolTip(), QStringLiteral("Mostrar"));
    click(s.bar->header(SidebarRules::lapsId));
    click(s.bar->header(SidebarRules::channelsId));
    EXPECT_EQ(s.lib.settings->text("analiseRecolhidas"), QString());
    EXPECT_TRUE(shown(s.bar->content(SidebarRules::lapsId)));
    EXPECT_EQ(s.bar->header(SidebarRules::lapsId)->toolTip(), QStringLiteral("Esconder"));
}

TEST(AnalysisSidebar, TheCheckBoxLabelAndTimeToggleALapAndTheSwatchSelectsWithoutAMenu) {
    Side s;
    s.lib.open();
    s.build();
    // Relies on the fixture leaving at least one timed lap unselected when the session opens.
    const XRKLap lap = *s.timedLap(0);
    const LapKey key{0, lap.number};
    LapRow* row = s.bar->lapRow(key);
    ASSERT_NE(row, nullptr);
    // Points within the row. The time is found from the right edge, so its point follows the row's
    // width, while the other two are fixed offsets from the left.
    const QPoint check(12, 13), label(70, 13), time(row->width() - 20, 13);
    // The lap starts unselected, so the three clicks take it on, off and on again, which is why it
    // must be selected after the loop.
    for (QPoint at : {check, label, time}) {
        const bool before = s.st().selected().contains(key);
        click(row, at);
        EXPECT_NE(s.st().selected().contains(key), before) << at.x();
    }
    ASSERT_TRUE(s.st().selected().contains(key));
    click(row, check);  // deselect again
    ASSERT_FALSE(s.st().selected().contains(key));
    // On an unselected lap the swatch selects it and opens nothing; only on a selected lap does it
    // open the colour menu. Hence the deselecting click just before.
    click(row->swatch());
    EXPECT_TRUE(s.st().selected().contains(key));
    EXPECT_EQ(s.bar->popover(), nullptr);
    EXPECT_EQ(row->swatch()->toolTip(), QStringLiteral("Mudar a cor da volta"));
    EXPECT_EQ(row->swatch()->accessibleName(), "Cor da volta " + QString::number(lap.number));
}

TEST(AnalysisSidebar, DeselectingTheReferenceHandsItToAnotherSelectedLap) {
    Side s;
    s.lib.open();
    s.build();
    ASSERT_TRUE(s.st().reference());
    // Copied before the click, which makes the state's reference a different lap.
    const LapKey reference = *s.st().reference();
    QList<LapKey> others;
    for (const LapKey& k : s.st().selected())
        if (k != reference) others << k;
    // With no other selected lap there would be nothing to take over as reference.
    ASSERT_FALSE(others.isEmpty());
    click(s.bar->lapRow(reference), QPoint(12, 13));
    EXPECT_FALSE(s.st().selected().contains(reference));
    ASSERT_TRUE(s.st().reference());
    // Any of the other selected laps will do; the test does not fix which one is chosen.
    EXPECT_TRUE(others.contains(*s.st().reference()));
    // The menu of the new reference is disabled; another lap's makes it the reference.
    QMenu* menu = s.bar->lapRow(*s.st().reference())->menu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Usar como referência"));
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    menu = s.bar->lapRow(reference)->menu();
    EXPECT_TRUE(menu->actions().front()->isEnabled());
    // The click above left this lap deselected, so making it the reference must also select it
    // again.
    menu->actions().front()->trigger();
    EXPECT_EQ(s.st().reference(), reference);
    EXPECT_TRUE(s.st().selected().contains(reference));
    EXPECT_EQ(s.bar->lapRow(reference)->toolTipAt(QPoint(200, 13)),
              QStringLiteral("Botão direito: usar como referência"));
}

TEST(AnalysisSidebar, TheColourMenuPicksAColourAndAutomaticIsOnlyForAPickedOne) {
    Side s;
    s.lib.open();
    s.build();
    // It must be a selected lap, as the swatch of an unselected one would not open the menu.
    const LapKey key = s.st().selected().front();
    click(s.bar->lapRow(key)->swatch());
    LapColorPicker* menu = s.colors();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->automaticButton()->isEnabled());
    ASSERT_NE(menu->ringed(), nullptr);
    // The ring marks the lap's current colour even when that colour was assigned automatically.
    EXPECT_EQ(menu->ringed()->accessibleName(), "Cor " + s.st().colorHex(key));
    ASSERT_EQ(menu->swatches().size(), 12);
    click(menu->swatches().at(7));
    spin();
    EXPECT_EQ(s.st().colorHex(key), QStringLiteral("#85D133"));
    EXPECT_EQ(s.bar->popover(), nullptr);
    click(s.bar->lapRow(key)->swatch());
    // Picking a colour closed the first menu, so the pointer is fetched again from the newly
    // opened one.
    menu = s.colors();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->automaticButton()->isEnabled());
    EXPECT_EQ(menu->ringed(), menu->swatches().at(7));
    click(menu->automaticButton());
    EXPECT_FALSE(s.st().customColor(key));
    s.st().flushPendingSaves();
}

TEST(AnalysisSidebar, TheColourPanelFollowsTheLatestLapAndDropsReportsForAReplacedSession) {
    Side s;
    s.lib.open(0, 1);
    s.build();
    const LapKey a = s.st().selected().front();
    LapKey b{};
    for (const LapKey& k : s.st().selected())
        if (k.s == 1) b = k;
    s.bar->otherColor(a);
    QColorDialog* panel = LapColorPanel::shared().dialog();
    ASSERT_NE(panel, nullptr);
    // Stands in for the user moving through the colours: the dialog reports each change at once,
    // without being accepted. The three parts read back as #123456.
    panel->setCurrentColor(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(s.st().colorHex(a), QStringLiteral("#123456"));
    // Opened for another lap: later colours go there only.
    s.bar->otherColor(b);
    panel->setCurrentColor(QColor(0x65, 0x43, 0x21));
    EXPECT_EQ(s.st().colorHex(b), QStringLiteral("#654321"));
    EXPECT_EQ(s.st().colorHex(a), QStringLiteral("#123456"));
    // The second session is replaced: a late report for its lap is dropped.
    s.lib.open(0, 2);
    // The same key now points into the session that took the second place, so that lap's colour is
    // noted first and must survive the late report.
    const QString now = s.st().colorHex(b);
    panel->setCurrentColor(QColor(0x0A, 0x0B, 0x0C));
    EXPECT_EQ(s.st().colorHex(b), now);
    s.st().cancelPendingSaves();
    // The dialog belongs to a shared object and not to this fixture, so it would otherwise stay
    // open into later tests.
    panel->hide();
}

TEST(AnalysisSidebar, ALapWithNotesShowsTheirCount) {
    Side s;
    s.lib.open();
    s.build();
    const LapKey key = s.st().selected().front();
    EXPECT_EQ(s.bar->lapRow(key)->notesButton(), nullptr);
    const QString session = *s.st().sessionID(key);
    for (int i = 0; i < 3; ++i) {
        LapNote note;
        // A new id on each pass makes each save add a note, so the count goes 1, 2, 3.
        note.id = QUuid::createUuid();
        note.lap = key.n;
        note.time = 10 + i;
        note.channel = QStringLiteral("gpsSpeed");
        note.text = QStringLiteral("<b>freada</b> %1").arg(i);
        // Saved straight to the database and not through the sidebar, so the row has to pick up
        // the change by itself.
        s.lib.store->database().saveNote(session, note);
        spin();
        // The button is looked up again on each pass, since before the first note there is none.
        ASSERT_NE(s.bar->lapRow(key)->notesButton(), nullptr);
        EXPECT_EQ(s.bar->lapRow(key)->notesButton()->toolTip(),
                  i == 0 ? QStringLiteral("1 anotação") : QString::number(i + 1) + " anotações");
    }
}

TEST(AnalysisSidebar, ThePickerOpensASessionAloneThenComparesAndSwapsAsAsked) {
    Side s;
    s.build();
    const QList<DatabaseEntry> entries = s.lib.entries();
    click(s.bar->addButton());
    ASSERT_NE(s.picker(), nullptr);
    // Not the newest entry, so a picker that ignored the clicked row and took the first would fail
    // here.
    s.pickEntry(entries.at(1));
    // Loading goes on after the click returns, so the wait covers both the session count and the
    // end of loading.
    ASSERT_TRUE(waitUntil([&] { return s.st().sessions().size() == 1 && !s.st().loading(); }));
    EXPECT_EQ(s.st().sessions().at(0).entry->id(), entries.at(1).id());
    EXPECT_EQ(s.bar->popover(), nullptr);
    // Compare: the picker marks the open one, the pick becomes the second session.
    click(s.bar->addButton());
    ASSERT_NE(s.picker(), nullptr);
    const auto* model = s.picker()->picker()->model();
    EXPECT_TRUE(model->isOpen(entries.at(1)));
    EXPECT_FALSE(model->isOpen(entries.at(0)));
    s.pickEntry(entries.at(0));
    ASSERT_TRUE(waitUntil([&] { return s.st().sessions().size() == 2 && !s.st().loading(); }));
    EXPECT_EQ(s.st().sessions().at(1).entry->id(), entries.at(0).id());
    // Swapping the second keeps the first.
    click(s.bar->sessionCards().at(1)->swapButton());
    ASSERT_NE(s.picker(), nullptr);
    s.pickEntry(entries.at(2));
    ASSERT_TRUE(waitUntil([&] {
        // Two sessions were open before the swap too, so the count alone could pass at once; the
        // id of the second tells that the new one has arrived. The size is tested first, which
        // keeps at(1) in range.
        return s.st().sessions().size() == 2 && !s.st().loading() &&
               s.st().sessions().at(1).entry->id() == entries.at(2).id();
    }));
    EXPECT_EQ(s.st().sessions().at(0).entry->id(), entries.at(1).id());
    // Swapping the first replaces everything.
    click(s.bar->sessionCards().at(0)->swapButton());
    ASSERT_NE(s.picker(), nullptr);
    s.pickEntry(entries.at(0));
    // Here the count drops from 2 to 1, which is enough to show the swap.
    ASSERT_TRUE(waitUntil([&] { return s.st().sessions().size() == 1 && !s.st().loading(); }));
    EXPECT_EQ(s.st().sessions().at(0).entry->id(), entries.at(0).id());
    // Closing the last session empties the analysis.
    click(s.bar->sessionCards().at(0)->closeButton());
    EXPECT_TRUE(s.st().sessions().empty());
}

TEST(AnalysisSidebar, ThePickerListsTheNewestEightyAndFindsAnOlderSessionByTyping) {
    // One stored session is enough, because the long list is made of copies of it.
    Side s(1, 0);
    s.build();
    // 95 readable entries, newest first, made from the stored one.
    QList<DatabaseEntry> many;
    const DatabaseEntry base = s.lib.entries().front();
    for (int i = 0; i < 95; ++i) {
        DatabaseEntry e = base;
        // The number is padded to three digits, so 90 gives "x_090.xrz".
        e.session.fileName = QStringLiteral("x_%1.xrz").arg(i, 3, 10, QLatin1Char('0'));
        e.record.session.fileName = e.session.fileName;
        // Index 90 lies past the first 80 entries (0 to 79), so only a search can bring it up.
        if (i == 90) e.tags.driver = QStringLiteral("Ônix Antigo");
        many << e;
    }
    SessionPicker picker(many, {});
    EXPECT_EQ(picker.model()->listed().size(), 80);
    // Typed without the capital or the accent, it still has to find "Ônix".
    QTest::keyClicks(picker.searchField(), QStringLiteral("onix"));
    ASSERT_EQ(picker.model()->listed().size(), 1);
    EXPECT_EQ(picker.model()->listed().front().session.fileName, QStringLiteral("x_090.xrz"));
    // setText replaces the earlier search, where typing would have added to it.
    picker.searchField()->setText(QStringLiteral("ninguém"));
    EXPECT_EQ(picker.model()->rowCount(), 0);
    EXPECT_EQ(picker.model()->emptyText(), QStringLiteral("Nada encontrado."));
}

TEST(AnalysisSidebar, AChangeOfSessionsClosesAnOpenPicker) {
    Side s;
    s.lib.open();
    s.build();
    click(s.bar->addButton());
    ASSERT_NE(s.picker(), nullptr);
    // The sessions change from code and not by a pick, so the closing of the picker cannot come
    // from a click in it.
    s.lib.open(1);
    spin();
    EXPECT_EQ(s.bar->popover(), nullptr);
}

// In the program's window the picker stays below the menu bar (it used to open over it, at the
// window's very top) and inside the window, at the smallest window and a larger one.
TEST(AnalysisSidebar, ThePickerOpensBelowTheMenuBarInsideTheWindow) {
    // Each size gets its own library and window, so nothing is carried over from the previous
    // round.
    for (const QSize size : {QSize(1000, 640), QSize(1440, 900)}) {
        Library lib;
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Arquivo"));
        // Needs no delete: the layout makes it a child of the central widget, which the window
        // owns. The window is declared after the library and so goes first.
        auto* bar = new AnalysisSidebar(*lib.store, *lib.state, *lib.settings);
        bar->setFixedWidth(290);
        auto* central = new QWidget;
        auto* row = new QHBoxLayout(central);
        row->setContentsMargins(56, 0, 0, 0);
        row->addWidget(bar);
        row->addStretch(1);
        window.setCentralWidget(central);
        window.resize(size);
        window.move(0, 0);
        window.show();
        // Positions on the screen can be relied on only once the window is really up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        spin();
        click(bar->addButton());
        QWidget* popover = bar->popover();
        ASSERT_TRUE(popover);
        // A top-level widget's pos is in screen coordinates, like the menu bar's mapped edge and
        // the window's geometry below.
        const QRect placed(popover->pos(), popover->size());
        const int menuBottom =
            window.menuBar()->mapToGlobal(QPoint(0, window.menuBar()->height())).y();
        // The mapped point is the first row under the menu bar, so a popover starting exactly
        // there is allowed.
        EXPECT_GE(placed.top(), menuBottom) << size.width();
        // bottom() and right() of a QRect are the last pixel inside it (top + height - 1), so
        // equal edges still mean inside.
        EXPECT_LE(placed.bottom(), window.geometry().bottom()) << size.width();
        EXPECT_GE(placed.left(), window.geometry().left()) << size.width();
        EXPECT_LE(placed.right(), window.geometry().right()) << size.width();
        // Closed, with its events handled, before this round's window and library are destroyed.
        popover->close();
        spin();
    }
}
