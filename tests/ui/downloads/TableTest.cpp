// The sessions table through its real widgets on the demo dash: the columns the kit lays out,
// hides and persists (a drag and a hidden column survive a rebuild; "date" and "status" never
// hide, so no status cell is drawn past the header), the select-all box over the new rows, row
// check boxes, the row menu, and the empty table.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>

#include "Screen.h"
#include "ZavoraUI/kit/ColumnsMenu.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// The demo dash listed; with a chunk delay, transfers wait for the fake clock, so a run stays
// under way until the test moves time.
struct ListedRow {
    Home home;
    FakeClock clock;
    std::shared_ptr<MockDashClient> dash;
    std::unique_ptr<DownloadsStore> store;
    explicit ListedRow(double chunkDelay = 0) {
        dash = demoDash(clock, chunkDelay);
        store = openStore(home, clock, {dash});
        list(*store, clock);
    }
};

int section(const QString& id) { return SessionsModel::column(id); }

}  // namespace

TEST(SessionsTable, AColumnDragAndAHiddenColumnSurviveARebuild) {
    ListedRow l;
    {
        Screen s(*l.store, *l.home.settings);
        ResizableHeader* header = s.table()->columnKit()->header();
        EXPECT_EQ(header->sectionSize(section("file")), 98);
        // The user drags the file column wider (the header reports the resize as a drag does).
        header->resizeSection(section("file"), 151);
        spin();
        EXPECT_EQ(l.home.settings->text(SessionsTable::widthsKey), R"({"file":151})");
        // and hides the track column from the header's menu.
        ColumnsMenu menu(Col::all(), *l.home.settings, SessionsTable::hiddenKey,
                         SessionsTable::widthsKey);
        ASSERT_NE(menu.toggleFor("track"), nullptr);
        EXPECT_EQ(menu.toggleFor("date"), nullptr);
        EXPECT_EQ(menu.toggleFor("status"), nullptr);
        menu.toggleFor("track")->trigger();
        spin();
        EXPECT_TRUE(header->isSectionHidden(section("track")));
    }
    // A new screen over the same settings: the same columns.
    Screen again(*l.store, *l.home.settings);
    ResizableHeader* header = again.table()->columnKit()->header();
    EXPECT_EQ(header->sectionSize(section("file")), 151);
    EXPECT_TRUE(header->isSectionHidden(section("track")));
    EXPECT_FALSE(header->isSectionHidden(section("driver")));
    EXPECT_EQ(header->sectionSize(SessionsModel::checkColumn), SessionRowDelegate::checkWidth);
}

TEST(SessionsTable, ColumnsThatCannotBeHiddenStayInTheHeaderWithTheirCells) {
    // A hidden text naming "status" and "date" (never written by the menu, but found in a
    // settings file) used to leave the status cells drawn past the end of the header.
    ListedRow l;
    l.home.settings->setValue(SessionsTable::hiddenKey, QStringLiteral("status,date,time,file"));
    Screen s(*l.store, *l.home.settings);
    ResizableHeader* header = s.table()->columnKit()->header();
    EXPECT_FALSE(header->isSectionHidden(section("status")));
    EXPECT_FALSE(header->isSectionHidden(section("date")));
    EXPECT_TRUE(header->isSectionHidden(section("time")));
    EXPECT_TRUE(header->isSectionHidden(section("file")));
    QStringList shown;
    for (const TableColumn& c : s.table()->columnKit()->visibleColumns()) shown << c.id;
    EXPECT_EQ(shown, QStringList({"date", "driver", "track", "best", "laps", "status"}));
    // The status cell of a row lies under the status title, and ends the header.
    const QRect statusCell = s.cell(0, SessionsModel::statusColumn());
    EXPECT_EQ(statusCell.left(), header->sectionViewportPosition(section("status")));
    EXPECT_EQ(statusCell.right() + 1, header->length() - header->offset());
    EXPECT_EQ(header->visualIndex(section("status")), header->count() - 1);
}

TEST(SessionsTable, TheStatusColumnTakesTheSpareRoomAndNoHorizontalScrollIsNeeded) {
    ListedRow l;
    Screen s(*l.store, *l.home.settings);
    ResizableHeader* header = s.table()->columnKit()->header();
    const int viewport = s.table()->viewport()->width();
    EXPECT_EQ(header->length(), viewport);
    EXPECT_GT(header->sectionSize(section("status")), 116);
    EXPECT_FALSE(s.table()->horizontalScrollBar()->isVisible());
}

TEST(SessionsTable, SelectAllActsOnTheNewRowsThenOnAllWhenNoneIsNew) {
    ListedRow l;
    Screen s(*l.store, *l.home.settings);
    ASSERT_EQ(s.model()->rowCount(), 4);
    SelectAllState box = s.table()->selectAll();
    EXPECT_EQ(box.targets.size(), 4);
    EXPECT_EQ(box.help, "Selecionar todas");
    s.table()->pressSelectAll();
    EXPECT_EQ(l.store->selectedSessionIDs().size(), 4);
    EXPECT_EQ(s.table()->selectAll().box, Qt::Checked);
    EXPECT_EQ(s.table()->selectAll().help, "Desmarcar todas");
    EXPECT_EQ(s.button()->text(), "Baixar 4 selecionadas");
    // Clicking the header box clears exactly the targets.
    ResizableHeader* header = s.table()->columnKit()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(18, 17));
    spin();
    EXPECT_TRUE(l.store->selectedSessionIDs().isEmpty());

    // Every row downloaded: the box takes them all (to fetch them again).
    QCoro::Task<DownloadRunSummary> run = l.store->downloadNew();
    ASSERT_TRUE(runUntil(l.clock, [&] { return run.isReady(); }));
    box = s.table()->selectAll();
    EXPECT_EQ(box.targets.size(), 4);
    EXPECT_EQ(box.box, Qt::Unchecked);
    EXPECT_EQ(s.button()->text(), "Tudo baixado");
    s.table()->pressSelectAll();
    EXPECT_EQ(s.button()->text(), "Baixar 4 selecionadas");
    EXPECT_TRUE(s.button()->isEnabled());
}

TEST(SessionsTable, ARowsBoxTogglesItsMarkAndTheRowIsTinted) {
    ListedRow l;
    Screen s(*l.store, *l.home.settings);
    const QRect box = s.cell(1, SessionsModel::checkColumn);
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {}, box.center());
    spin();
    EXPECT_EQ(l.store->selectedSessionIDs(), QStringList{s.model()->rowID(1)});
    EXPECT_TRUE(s.model()->index(1, 3).data(SessionsModel::SelectedRole).toBool());
    EXPECT_EQ(s.table()->selectAll().box, Qt::PartiallyChecked);
    EXPECT_EQ(s.button()->text(), "Baixar 1 selecionada");
    // A click elsewhere in the row does nothing.
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {},
                      s.cell(2, section("track")).center());
    spin();
    EXPECT_EQ(l.store->selectedSessionIDs().size(), 1);
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {}, box.center());
    spin();
    EXPECT_TRUE(l.store->selectedSessionIDs().isEmpty());
}

TEST(SessionsTable, ADownloadedRowOffersDownloadAgainExceptDuringARun) {
    ListedRow l(0.08);
    Screen s(*l.store, *l.home.settings);
    const QString file = QStringLiteral("a_0002.xrz");
    QSet<QString> one;
    for (const SessionRow& r : l.store->sessions())
        if (r.session.fileName == file) one.insert(r.id());
    QCoro::Task<DownloadRunSummary> run = l.store->download(one);
    ASSERT_TRUE(runUntil(l.clock, [&] { return run.isReady(); }));
    EXPECT_EQ(s.status(file), "Baixada");

    EXPECT_EQ(s.table()->menuForRow(s.rowOfFile(QStringLiteral("a_0001.xrz"))), nullptr);
    std::unique_ptr<QMenu> menu(s.table()->menuForRow(s.rowOfFile(file)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Baixar de novo");
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    l.store->setAutoBusy(true);
    std::unique_ptr<QMenu> busy(s.table()->menuForRow(s.rowOfFile(file)));
    EXPECT_FALSE(busy->actions()[0]->isEnabled());
    l.store->setAutoBusy(false);

    menu->actions()[0]->trigger();
    spin();
    EXPECT_TRUE(l.store->isDownloading());
    EXPECT_TRUE(s.view()->cancelButton()->isVisible());
    ASSERT_TRUE(runUntil(l.clock, [&] { return !l.store->isDownloading(); }));
    EXPECT_EQ(s.status(file), "Baixada");
    EXPECT_FALSE(s.view()->cancelButton()->isVisible());
}

// A session whose record (left by another version) this version cannot read is in the library:
// its row says so where "Baixada" stands, with the reason in its help, offers no "download
// again", and does not count as new.
TEST(SessionsTable, ASessionWhoseRecordDoesNotReadShowsAsPresentAndIsNotOfferedAgain) {
    ListedRow l;
    Screen s(*l.store, *l.home.settings);
    const QString file = QStringLiteral("a_0002.xrz");
    QString id;
    for (const SessionRow& r : l.store->sessions())
        if (r.session.fileName == file) id = r.id();
    QCoro::Task<DownloadRunSummary> run = l.store->download({id});
    ASSERT_TRUE(runUntil(l.clock, [&] { return run.isReady(); }));
    const int before = l.store->newSessionCount();
    {
        auto db = LocalDatabase::open(l.store->storage().root());
        ASSERT_TRUE(db);
        QJsonObject row =
            QJsonDocument::fromJson(*db->get(LocalDatabase::Collection::sessions, id)).object();
        row.insert("session", QJsonArray{QJsonObject{{"estranho", true}}});
        db->put(LocalDatabase::Collection::sessions,
                {{id, QJsonDocument(row).toJson(QJsonDocument::Compact)}});
    }
    l.store->reloadFromBank();
    list(*l.store, l.clock);
    spin();

    EXPECT_EQ(s.status(file), "Baixada (registro ilegível)");
    const QModelIndex cell = s.model()->index(s.rowOfFile(file), SessionsModel::statusColumn());
    EXPECT_TRUE(cell.data(Qt::ToolTipRole)
                    .toString()
                    .contains("esta versão do Velmora não consegue ler o registro"));
    EXPECT_EQ(RowPhase(cell.data(SessionsModel::PhaseRole).toInt()), RowPhase::done);
    EXPECT_EQ(s.table()->menuForRow(s.rowOfFile(file)), nullptr);
    EXPECT_EQ(l.store->newSessionCount(), before);
}

TEST(SessionsTable, WithoutRowsTheBoxIsDisabledAndTheButtonDimmed) {
    Home home;
    FakeClock clock;
    auto store = openStore(home, clock, {});
    Screen s(*store, *home.settings);
    EXPECT_EQ(s.model()->rowCount(), 0);
    const SelectAllState box = s.table()->selectAll();
    EXPECT_FALSE(box.enabled);
    EXPECT_EQ(box.help, "Selecionar todas");
    s.table()->pressSelectAll();
    EXPECT_TRUE(store->selectedSessionIDs().isEmpty());
    EXPECT_EQ(s.button()->text(), "Baixar novas");
    EXPECT_FALSE(s.button()->isEnabled());
    EXPECT_EQ(s.button()->state().opacity, 0.5);
    EXPECT_EQ(SessionsTable::emptyText, "Nenhuma sessão");
    EXPECT_TRUE(s.sidebar()->searchingLabel()->isVisible());
}

TEST(SessionsTable, AMovingProgressRepaintsOneRowWithoutRebuildingTheModel) {
    ListedRow l;
    Screen s(*l.store, *l.home.settings);
    QSignalSpy resets(s.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(s.model(), &QAbstractItemModel::dataChanged);
    const QString id = s.model()->rowID(2);
    l.store->updateRow(id, [](SessionRow& r) { r.progress = 0.25; });
    spin();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 2);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 2);
    EXPECT_EQ(s.model()->index(2, SessionsModel::statusColumn()).data().toString(), "25%");
}
