// Browsing through the real widgets: the sidebar's sections, groupings and groups; the search
// field; the order; category sections; the table's columns kept across a rebuild; the pinned
// section header; the empty library; names shown as plain text.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <ctime>

#include "Pixels.h"
#include "Support.h"
#include "ZavoraUI/database/DatabaseTableModel.h"
#include "ZavoraUI/database/StatsRow.h"
#include "ZavoraUI/kit/ColumnKit.h"
#include "ZavoraUI/kit/ColumnsMenu.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ResizableHeader.h"

using namespace zavora;
using namespace zavora::test;

namespace {

QStringList rowTitles(DatabaseSidebar* s) {
    QStringList out;
    for (SidebarRowButton* r : s->groupRows()) out << r->text();
    return out;
}

QStringList sectionTitles(DatabaseTable* table) {
    QStringList out;
    for (const auto& s : table->model()->sections())
        out << (s.group ? s.group->title : QStringLiteral("(sem cabeçalho)"));
    return out;
}

void search(Tab& t, const QString& text) {
    QLineEdit* edit = t.view()->searchField()->edit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeText(edit, text);
    spin();
}

}  // namespace

TEST(Browsing, TheSidebarListsSectionsGroupsAndAdoptsTheLibrarysNames) {
    Tab t;
    DatabaseSidebar* s = t.sidebar();
    ASSERT_EQ(s->sectionRows().size(), 5);
    EXPECT_EQ(s->sectionRows()[0]->text(), QStringLiteral("Sessões"));
    EXPECT_EQ(s->sectionRows()[0]->count(), 14);
    EXPECT_TRUE(s->sectionRows()[0]->isOn());
    EXPECT_FALSE(s->sectionRows()[4]->count());  // math channels: no count
    // Shown, the sidebar adopted the drivers and tracks the sessions name.
    ASSERT_TRUE(waitUntil([&] { return t.db().drivers().size() == 3; }));
    QStringList drivers;
    for (const DriverRecord& r : t.db().items<DriverRecord>()) drivers << r.name;
    EXPECT_EQ(drivers, QStringList({"Ana Souza", "João Silva", "Marcos Lima"}));
    EXPECT_EQ(s->sectionRows()[1]->count(), 3);
    EXPECT_EQ(s->sectionRows()[3]->count(), 2);

    EXPECT_EQ(rowTitles(s), QStringList({"Todas as sessões", "Ana Souza", "João Silva",
                                         "Marcos Lima", "Sem piloto"}));
    SidebarRowButton* none = rowNamed(s, QStringLiteral("Sem piloto"));
    EXPECT_TRUE(none->isMuted());
    QTest::mouseClick(none, Qt::LeftButton);
    spin();
    EXPECT_EQ(t.state->groupKey(), QString());
    EXPECT_TRUE(rowNamed(s, QStringLiteral("Sem piloto"))->isOn());
    EXPECT_EQ(t.view()->titleLabel()->text(), QStringLiteral("Sem piloto"));
    EXPECT_EQ(t.view()->countLabel()->text(), QStringLiteral("3 sessões"));

    // Another grouping clears the group.
    t.state->setGrouping(DatabaseGrouping::month);
    spin();
    EXPECT_FALSE(t.state->groupKey());
    EXPECT_EQ(t.settings->text(QStringLiteral("databaseAgrupamento")), QStringLiteral("month"));
    EXPECT_EQ(rowTitles(s), QStringList({"Todas as sessões", "Março de 2024", "Fevereiro de 2024",
                                         "Janeiro de 2024", "Sem data"}));
    EXPECT_EQ(rowNamed(s, QStringLiteral("Março de 2024"))->bestLine(),
              QStringLiteral("Melhor 57:421"));
    // A section other than sessions hides the groups and the sessions screen.
    QTest::mouseClick(s->sectionRows()[1], Qt::LeftButton);
    spin();
    EXPECT_EQ(t.state->section(), DatabaseSection::drivers);
    EXPECT_EQ(t.settings->text(QStringLiteral("databaseSecao")), QStringLiteral("drivers"));
    EXPECT_TRUE(s->groupRows().isEmpty());
    EXPECT_NE(t.panes.detail->currentWidget(), t.view());
}

TEST(Browsing, TheGroupingMenuChoosesHowSessionsAreGrouped) {
    Tab t;
    QMenu* menu = t.sidebar()->groupingButton()->menu();
    emit menu->aboutToShow();
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items,
              QStringList({"Piloto", "Campeonato", "Pista", "Categoria", "Dispositivo", "Mês"}));
    EXPECT_FALSE(menu->actions()[0]->icon().isNull());  // the current one is checked
    menu->actions()[4]->trigger();
    spin();
    EXPECT_EQ(t.state->grouping(), DatabaseGrouping::device);
    EXPECT_EQ(t.sidebar()->groupingButton()->text(), QStringLiteral("Dispositivo"));
    EXPECT_EQ(rowTitles(t.sidebar()),
              QStringList({"Todas as sessões", "Importados", "Kart 7", "Kart 12"}));
    EXPECT_EQ(sectionTitles(t.table()), QStringList({"Importados", "Kart 7", "Kart 12"}));
}

TEST(Browsing, SearchIgnoresCaseAndAccentsAndNarrowsEverythingButTheSessionsCount) {
    Tab t;
    const struct {
        QString text;
        int shown;
    } cases[] = {
        {QStringLiteral("joao"), 5},
        {QStringLiteral("JOÃO"), 5},
        {QStringLiteral("sílva júnior"), 3},
        {QStringLiteral("JUNIOR granja"), 3},
        {QStringLiteral("  interlagos   silva "), 2},
        {QStringLiteral("pneus"), 1},  // the notes
        {QStringLiteral("nada disso"), 0},
        {QString(), 14},
    };
    for (const auto& c : cases) {
        search(t, c.text);
        EXPECT_EQ(t.view()->shown().size(), c.shown) << c.text.toStdString();
        EXPECT_EQ(t.view()->countLabel()->text(), DatabaseRules::countText(c.shown));
        // The same sessions the library's own search finds.
        const QList<DatabaseEntry> expected =
            SessionDatabase::search(t.store->databaseEntries(), c.text);
        EXPECT_EQ(DatabaseRules::ids(t.view()->shown()), DatabaseRules::ids(expected));
        EXPECT_EQ(t.sidebar()->sectionRows()[0]->count(), 14);
        EXPECT_EQ(t.sidebar()->groupRows()[0]->count(), c.shown);
    }
    // No match: statistics of nothing and an empty table, not the empty library.
    search(t, QStringLiteral("nada disso"));
    EXPECT_FALSE(t.view()->showsEmptyState());
    EXPECT_EQ(t.view()->stats()->tile(0)->content().value, QStringLiteral("0"));
    EXPECT_EQ(t.table()->model()->rowCount(), 0);
    // The clear button of the field empties it.
    EXPECT_TRUE(t.view()->searchField()->clearAction()->isVisible());
    t.view()->searchField()->clearAction()->trigger();
    spin();
    EXPECT_EQ(t.state->search(), QString());
    EXPECT_EQ(t.view()->shown().size(), 14);
}

TEST(Browsing, TheOrderMenuSortsEveryGroupByBestLap) {
    Tab t;
    t.state->setGrouping(DatabaseGrouping::month);
    t.state->setGroupKey(QStringLiteral("2024-03"));
    spin();
    EXPECT_EQ(t.shownFiles(),
              QStringList({"b_0111.xrz", "a_0044.xrz", "a_0043.xrz", "a_0042.xrz", "a_0041.xrz"}));
    QMenu* menu = t.view()->sortButton()->menu();
    menu->actions()[1]->trigger();
    spin();
    EXPECT_EQ(t.state->sort(), DatabaseSort::bestLap);
    EXPECT_EQ(t.view()->sortButton()->text(), QStringLiteral("Melhor volta"));
    EXPECT_EQ(t.shownFiles(),
              QStringList({"b_0111.xrz", "a_0043.xrz", "a_0044.xrz", "a_0042.xrz", "a_0041.xrz"}));
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    EXPECT_FALSE(menu->actions()[0]->isChecked());
}

TEST(Browsing, AChosenChampionshipShowsItsSessionsByCategoryInItsOwnOrder) {
    Tab t;
    t.state->setGrouping(DatabaseGrouping::championship);
    spin();
    QTest::mouseClick(rowNamed(t.sidebar(), QStringLiteral("Copa São Paulo Light")),
                      Qt::LeftButton);
    spin();
    EXPECT_EQ(t.view()->titleLabel()->text(), QStringLiteral("Copa São Paulo Light"));
    EXPECT_EQ(sectionTitles(t.table()),
              QStringList({"Júnior", "Sênior", "Super Light", "Sem categoria"}));
    // Changing the championship's list reorders the sections.
    ChampionshipRecord copa = t.db().items<ChampionshipRecord>()[0];
    ASSERT_EQ(copa.name, QStringLiteral("Copa São Paulo Light"));
    copa.category = QStringLiteral("Sênior\nJúnior");
    t.db().saveRecord(copa);
    ASSERT_TRUE(waitUntil([&] { return sectionTitles(t.table())[0] == QStringLiteral("Sênior"); }));
    // Without a chosen championship, one section per championship.
    t.state->setGroupKey(std::nullopt);
    spin();
    EXPECT_EQ(sectionTitles(t.table()),
              QStringList({"Copa São Paulo Light", "Festival de Verão", "Sem campeonato"}));
}

TEST(Browsing, AGroupThatNoLongerExistsShowsAnEmptyTableWithItsTitle) {
    Tab t;
    t.state->setGroupKey(QStringLiteral("Carla"));
    spin();
    EXPECT_EQ(t.view()->titleLabel()->text(), QStringLiteral("Carla"));
    EXPECT_EQ(t.view()->countLabel()->text(), QStringLiteral("0 sessões"));
    EXPECT_EQ(t.table()->model()->rowCount(), 0);
    for (SidebarRowButton* r : t.sidebar()->groupRows()) EXPECT_FALSE(r->isOn());
}

TEST(Browsing, AColumnDragAndAHiddenColumnSurviveARebuild) {
    Tab t;
    // Wide enough that no column is squeezed, and the drivers' names fit their column: the width
    // drawn is the width stored (a column whose texts are cut, "Arquivo" here, is widened).
    t.windowSize = QSize(1800, 760);
    t.window->resize(t.windowSize);
    spin();
    ResizableHeader* header = t.table()->columns()->header();
    const int driver = t.table()->columns()->section(QStringLiteral("driver"));
    ASSERT_GT(driver, 0);
    EXPECT_EQ(header->sectionSize(driver), 100);
    // Drag the handle at the right edge of "Piloto" 40 px to the right.
    const int edge = header->sectionViewportPosition(driver) + header->sectionSize(driver) - 1;
    const QPoint start(edge, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(40, 0)),
                     header->viewport()->mapToGlobal(QPointF(start + QPoint(40, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, start + QPoint(40, 0));
    spin();
    EXPECT_EQ(t.settings->text(QStringLiteral("colunasDatabase")),
              QStringLiteral("{\"driver\":140}"));

    // Hide "Categoria" from the header's menu.
    t.table()->columns()->showMenu(header->mapToGlobal(QPoint(10, 10)));
    spin();
    auto* menu = header->findChild<ColumnsMenu*>();
    ASSERT_TRUE(menu);
    menu->toggleFor(QStringLiteral("kart"))->trigger();
    menu->close();
    spin();
    EXPECT_EQ(t.settings->text(QStringLiteral("colunasDatabaseOcultas")), QStringLiteral("kart"));

    t.reopen();
    header = t.table()->columns()->header();
    EXPECT_EQ(header->sectionSize(t.table()->columns()->section(QStringLiteral("driver"))), 140);
    EXPECT_TRUE(header->isSectionHidden(t.table()->columns()->section(QStringLiteral("kart"))));
    EXPECT_FALSE(header->isSectionHidden(t.table()->columns()->section(QStringLiteral("laps"))));
}

TEST(Browsing, MarkingFromTheTableAndTheMarkAllBox) {
    Tab t;
    QTableView* v = t.table()->view();
    DatabaseTableModel* m = t.table()->model();
    const int row = m->rowOf(t.staged.anaMarch);
    // A click on a row (not its box) marks only it; again, it clears.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(m->index(row, 3)).center());
    spin();
    EXPECT_EQ(t.state->selection(), QSet<QString>({t.staged.anaMarch}));
    EXPECT_TRUE(t.view()->clearSelectionButton()->isVisibleTo(t.view()));
    EXPECT_EQ(t.view()->exportButton()->toolTip(),
              QStringLiteral("Copiar os arquivos das sessões marcadas para uma pasta"));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(m->index(row, 3)).center());
    spin();
    EXPECT_TRUE(t.state->selection().isEmpty());
    EXPECT_FALSE(t.view()->exportButton()->isEnabled());
    EXPECT_EQ(t.view()->exportButton()->toolTip(),
              QStringLiteral("Marque as sessões que quer exportar"));
    // Space on the current row toggles its box.
    v->setFocus();
    v->setCurrentIndex(m->index(row, 1));
    QTest::keyClick(v, Qt::Key_Space);
    spin();
    EXPECT_EQ(t.state->selection(), QSet<QString>({t.staged.anaMarch}));
    // The mark-all box marks every shown session, then clears.
    emit t.table()->columns()->header()->sectionClicked(0);
    spin();
    EXPECT_EQ(t.state->selection().size(), 14);
    EXPECT_EQ(t.inspector()->title(), QStringLiteral("14 sessões"));
    emit t.table()->columns()->header()->sectionClicked(0);
    spin();
    EXPECT_TRUE(t.state->selection().isEmpty());
    EXPECT_FALSE(t.inspector());
}

// The row the arrows stand on is seen apart from the others in both appearances, a section's
// title row too: the focus ring runs along its edges across the cells (a bar at its left edge
// alone merged with the ring round the table beside it). Without the keyboard, no row has it.
TEST(Browsing, TheRowTheArrowsStandOnIsRingedAcrossTheTable) {
    Tab t;
    QApplication::setActiveWindow(t.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.window.get()));
    QTableView* v = t.table()->view();
    DatabaseTableModel* m = t.table()->model();
    const int row = m->rowOf(t.staged.anaMarch);
    ASSERT_GE(row, 2);
    ASSERT_FALSE(m->headerRows().isEmpty());
    const int title = m->headerRows().first();
    const int from = v->columnViewportPosition(DatabaseTableModel::markColumn) +
                     v->columnWidth(DatabaseTableModel::markColumn) + 4;
    for (const bool dark : {false, true}) {
        Theme::instance().setDark(dark);
        spin();
        const QColor ring = Look::focusRing(Palette{dark});
        v->setFocus(Qt::TabFocusReason);
        v->setCurrentIndex(m->index(row, 1));
        spin();
        ASSERT_TRUE(v->hasFocus());
        EXPECT_GT(velmora_test::rowTopShare(*v, row, from, ring), 0.9) << dark;
        EXPECT_LT(velmora_test::rowTopShare(*v, row - 1, from, ring), 0.1) << dark;
        QTest::keyClick(v, Qt::Key_Down);
        spin();
        EXPECT_GT(velmora_test::rowTopShare(*v, v->currentIndex().row(), from, ring), 0.9) << dark;
        EXPECT_LT(velmora_test::rowTopShare(*v, row, from, ring), 0.1) << dark;
        v->setCurrentIndex(m->index(title, 0));
        spin();
        EXPECT_GT(velmora_test::rowTopShare(*v, title, from, ring), 0.9) << dark;
        v->clearFocus();
        spin();
        ASSERT_FALSE(v->hasFocus());
        EXPECT_LT(velmora_test::rowTopShare(*v, title, from, ring), 0.1) << dark;
    }
    Theme::instance().setDark(false);
}

// The row the keyboard stands on stays current when the table's content is made again: on its
// session while it is still shown, else on the session now at its place (its own removed).
TEST(Browsing, TheCurrentRowKeepsItsPlaceWhenTheContentChanges) {
    Tab t;
    QTableView* v = t.table()->view();
    DatabaseTableModel* m = t.table()->model();
    const int row = m->rowOf(t.staged.anaMarch);
    ASSERT_GE(row, 0);
    v->setCurrentIndex(m->index(row, 1));
    QList<DatabaseEntry> shown = t.table()->shown();
    // Made again as it was: the same session.
    t.table()->setContent(shown, std::nullopt);
    ASSERT_TRUE(v->currentIndex().isValid());
    ASSERT_TRUE(m->entry(v->currentIndex().row()));
    EXPECT_EQ(m->entry(v->currentIndex().row())->id(), t.staged.anaMarch);
    // Its session removed: the one that took its place in the list.
    int at = -1;
    for (int i = 0; i < shown.size(); ++i)
        if (shown.at(i).id() == t.staged.anaMarch) at = i;
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, shown.size());
    const QString next = shown.at(at + 1).id();
    shown.removeAt(at);
    t.table()->setContent(shown, std::nullopt);
    ASSERT_TRUE(v->currentIndex().isValid());
    ASSERT_TRUE(m->entry(v->currentIndex().row()));
    EXPECT_EQ(m->entry(v->currentIndex().row())->id(), next);
}

TEST(Browsing, TheSectionHeaderAtTheTopStaysPinnedWhileItsRowsScroll) {
    Tab t;
    t.window->resize(1200, 520);  // a short window, so the table scrolls
    t.state->setGrouping(DatabaseGrouping::month);
    spin();
    QTableView* v = t.table()->view();
    EXPECT_EQ(t.table()->pinnedHeaderRow(), -1);
    v->verticalScrollBar()->setValue(v->rowViewportPosition(3));
    spin();
    EXPECT_EQ(t.table()->pinnedHeaderRow(), 0);  // "Março de 2024"
    const int february = t.table()->model()->headerRows()[1];
    v->verticalScrollBar()->setValue(v->verticalScrollBar()->value() +
                                     v->rowViewportPosition(february + 1));
    spin();
    EXPECT_EQ(t.table()->pinnedHeaderRow(), february);
}

TEST(Browsing, AnEmptyLibraryInvitesToImport) {
    Tab t(false);
    EXPECT_TRUE(t.view()->showsEmptyState());
    EXPECT_TRUE(t.view()->importButton()->isEnabled());
    EXPECT_EQ(t.sidebar()->sectionRows()[0]->count(), 0);
    EXPECT_EQ(rowTitles(t.sidebar()), QStringList({"Todas as sessões"}));
    EXPECT_TRUE(t.sidebar()->groupRows()[0]->bestLine().isEmpty());
}

TEST(Browsing, NamesFromTheLibraryAreShownAsPlainText) {
    Tab t;
    const QString html = QStringLiteral("<b>Zé</b> <img src=x>");
    t.db().update({t.staged.anaMarch}, [&](SessionTags& tags) { tags.driver = html; });
    ASSERT_TRUE(waitUntil([&] { return rowNamed(t.sidebar(), html) != nullptr; }));
    QTest::mouseClick(rowNamed(t.sidebar(), html), Qt::LeftButton);
    spin();
    EXPECT_EQ(t.view()->titleLabel()->text(), html);
    EXPECT_EQ(t.view()->titleLabel()->textFormat(), Qt::PlainText);
    t.mark({t.staged.anaMarch});
    EXPECT_EQ(t.inspector()->fieldEdit(DatabaseField::driver)->text(), html);
    for (QLabel* l : t.window->findChildren<QLabel*>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

TEST(Browsing, TheBrowsersGroupsAreTheLibrarysGroupsOfTheSearchedSessions) {
    Tab t;
    DatabaseBrowser browser(*t.store, *t.state);
    const QStringList searches{QString(),
                               QStringLiteral("silva"),
                               QStringLiteral("júnior GRANJA"),
                               QStringLiteral("kart 12"),
                               QStringLiteral("2024"),
                               QStringLiteral("nada disso")};
    for (const QString& text : searches) {
        t.state->setSearch(text);
        const QList<DatabaseEntry> searched = SessionDatabase::search(browser.all(), text);
        EXPECT_EQ(DatabaseRules::ids(browser.entries()), DatabaseRules::ids(searched));
        EXPECT_EQ(browser.count(), searched.size());
        for (DatabaseGrouping g : allGroupings)
            for (DatabaseSort s : {DatabaseSort::newest, DatabaseSort::bestLap})
                EXPECT_EQ(browser.groups(g, s), SessionDatabase::groups(searched, g, s))
                    << text.toStdString() << " grouping " << int(g) << " sort " << int(s);
    }
}

TEST(Browsing, SearchTextsAreFoldedAsTheLibraryFoldsThem) {
    Tab t;
    QHash<QString, QString> memo;
    DatabaseEntry odd = t.store->databaseEntries().first();
    odd.tags.notes = QStringLiteral("Ação e\u0301 ǖ ẞ İ ﬁ 𝐀 Ω Straße");
    odd.tags.kart = QStringLiteral("\u0301começa com acento");
    QList<DatabaseEntry> entries = t.store->databaseEntries();
    entries.append(odd);
    for (const DatabaseEntry& e : entries)
        EXPECT_EQ(DatabaseBrowser::foldedSearchText(e, memo), Browse::fold(e.searchText()))
            << e.searchText().toStdString();
    for (const QString& s : {QStringLiteral("ABC def"), QStringLiteral("João"), QString()})
        EXPECT_EQ(DatabaseBrowser::fold(s), Browse::fold(s));
}

// The library orders sessions by their start, worked out from each day's midnight where the
// clocks keep one offset all day; São Paulo's former summer time began at midnight (04/11/2018:
// no 00:00 to 00:59) and ended at midnight (17/02/2019: 23:00 to 23:59 of the 16th twice). The
// starts agree with DashSession::startDate's, in range or not, on those days and on days whose
// clocks change at other hours.
TEST(Browsing, SessionStartsAreTheLocalTimesOfTheirDateAndTime) {
    const QString dates[] = {
        QStringLiteral("03/11/2018"), QStringLiteral("04/11/2018"), QStringLiteral("05/11/2018"),
        QStringLiteral("16/02/2019"), QStringLiteral("17/02/2019"), QStringLiteral("07/03/24"),
        QStringLiteral("29/02/2023"), QStringLiteral("31/12/2024"), QString()};
    const QString times[] = {QStringLiteral("00:00:00"),
                             QStringLiteral("00:30:00"),
                             QStringLiteral("01:15:07"),
                             QStringLiteral("12:00"),
                             QStringLiteral("23:30:59"),
                             QStringLiteral("23:59:59"),
                             QStringLiteral("9"),
                             QStringLiteral("25:10:00"),
                             QStringLiteral("10:75:00"),
                             QStringLiteral("-1:00:00"),
                             QString()};
    const auto expectStartOf = [](const QString& date, const QString& time) {
        DashSession s;
        s.date = date;
        s.time = time;
        const auto start = s.startDate();
        const std::optional<qint64> expected =
            start ? std::optional<qint64>(start->toMSecsSinceEpoch()) : std::nullopt;
        EXPECT_EQ(Browse::startMs(s), expected) << date.toStdString() << " " << time.toStdString();
    };
    for (const QString& date : dates)
        for (const QString& time : times) expectStartOf(date, time);
    // A zone whose clocks change in the middle of the day (Berlin: at 02:00 on the last Sunday
    // of March and at 03:00 on the last Sunday of October), on days no other test uses: the
    // starts are kept per date and time text for the program.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    for (const QString& date :
         {QStringLiteral("31/03/2041"), QStringLiteral("27/10/2041"), QStringLiteral("30/03/2041")})
        for (const QString& time : {QStringLiteral("01:30:00"), QStringLiteral("02:30:00"),
                                    QStringLiteral("03:30:00"), QStringLiteral("12:00:00")})
            expectStartOf(date, time);
    // The same in this century's range, where a day's midnight is read without mktime: Berlin's
    // changes of 2030 and the days around them, Lord Howe's half-hour changes at 02:00, and
    // Samoa, which left out 30/12/2011 and moved a whole day.
    const QString hours[] = {QStringLiteral("00:00:00"), QStringLiteral("01:45:00"),
                             QStringLiteral("02:15:00"), QStringLiteral("02:45:00"),
                             QStringLiteral("12:00:00"), QStringLiteral("23:59:59")};
    const std::pair<const char*, QStringList> zones[] = {
        {"Europe/Berlin",
         {QStringLiteral("29/03/2030"), QStringLiteral("30/03/2030"), QStringLiteral("31/03/2030"),
          QStringLiteral("01/04/2030"), QStringLiteral("02/04/2030"), QStringLiteral("27/10/2030"),
          QStringLiteral("28/10/2030"), QStringLiteral("20/10/2030"),
          QStringLiteral("15/07/2030")}},
        {"Australia/Lord_Howe",
         {QStringLiteral("06/10/2030"), QStringLiteral("07/04/2030"), QStringLiteral("08/04/2030"),
          QStringLiteral("15/01/2030")}},
        {"Pacific/Apia",
         {QStringLiteral("28/12/2011"), QStringLiteral("29/12/2011"), QStringLiteral("30/12/2011"),
          QStringLiteral("31/12/2011"), QStringLiteral("01/01/2012"),
          QStringLiteral("10/01/2012")}},
    };
    for (const auto& [zone, days] : zones) {
        setenv("TZ", zone, 1);
        tzset();
        for (const QString& date : days)
            for (const QString& time : hours) expectStartOf(date, time);
    }
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    DashSession s;
    s.date = QStringLiteral("16/02/2019");
    s.time = QStringLiteral("23:30:00");
    EXPECT_EQ(s.secondsInDay(), 23 * 3600 + 30 * 60);
    s.time = QStringLiteral("24:00:00");
    EXPECT_EQ(s.secondsInDay(), std::nullopt);
}
