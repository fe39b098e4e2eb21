// The downloads table by keyboard alone: Tab reaches it and shows a ring round it, the arrows move
// the current row, Space marks it, Ctrl+A presses the select-all box and Enter retries a failed
// row, as the mouse does on the check boxes and the retry button.
#include <QApplication>
#include <QTest>

#include "Pixels.h"
#include "Screen.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Palette.h"
#include "downloads/DownloadsScenario.h"

using namespace zavora;
using namespace zavora::test;

namespace {

QStringList marked(DownloadsStore& store) {
    QStringList ids;
    for (const SessionRow& r : store.selectedRows()) ids << r.id();
    ids.sort();
    return ids;
}

}  // namespace

TEST(DownloadsKeyboard, TheRowsAreReachedAndMarkedByKeys) {
    Home home;
    auto store = DownloadsStore::staged(DownloadsScenario::done, home.root);
    Screen s(*store, *home.settings);
    QApplication::setActiveWindow(&s.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                         : "none");
    SessionsTable* table = s.table();
    ASSERT_GE(s.model()->rowCount(), 2);

    // Tab from the control before the table lands on it, the first row current, a ring round it.
    QWidget* frame = table->parentWidget();
    const QImage plain = frame->grab().toImage();
    table->previousInFocusChain()->setFocus(Qt::TabFocusReason);
    QWidget* before = QApplication::focusWidget();
    ASSERT_NE(before, table);
    QTest::keyClick(before, Qt::Key_Tab);
    spin();
    ASSERT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(table->currentIndex().row(), 0);
    EXPECT_NE(frame->grab().toImage(), plain);

    // Space flips the current row's mark, as a click on its box does.
    const QString first = s.model()->rowID(0), second = s.model()->rowID(1);
    const QStringList before0 = marked(*store);
    auto flipped = [](QStringList ids, const QString& id) {
        if (ids.contains(id))
            ids.removeAll(id);
        else
            ids.append(id);
        ids.sort();
        return ids;
    };
    QTest::keyClick(table, Qt::Key_Space);
    spin();
    EXPECT_EQ(marked(*store), flipped(before0, first));
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Space);
    spin();
    EXPECT_EQ(marked(*store), flipped(flipped(before0, first), second));
    QTest::keyClick(table, Qt::Key_Space);  // Space again gives the mark back
    spin();
    EXPECT_EQ(marked(*store), flipped(before0, first));

    // Ctrl+A presses the select-all box: its targets marked, as a click on it does.
    const SelectAllState box = table->selectAll();
    ASSERT_TRUE(box.enabled);
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    spin();
    QStringList targets(box.targets.begin(), box.targets.end());
    targets.sort();
    EXPECT_EQ(marked(*store), targets);

    // Tab leaves the table for the next control, not the next cell.
    QTest::keyClick(table, Qt::Key_Tab);
    spin();
    EXPECT_NE(QApplication::focusWidget(), table);
}

// The row the arrows stand on is seen apart from the others, marked or not, in both appearances:
// the focus ring runs along its top and bottom edges across the cells (a bar at its left edge
// alone merged with the ring round the table beside it). Without the keyboard, no row has it.
TEST(DownloadsKeyboard, TheRowTheArrowsStandOnIsRingedAcrossTheTable) {
    Home home;
    auto store = DownloadsStore::staged(DownloadsScenario::done, home.root);
    Screen s(*store, *home.settings);
    QApplication::setActiveWindow(&s.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    SessionsTable* table = s.table();
    ASSERT_GE(s.model()->rowCount(), 3);
    for (const bool dark : {false, true}) {
        Theme::instance().setDark(dark);
        spin();
        const QColor ring = Look::focusRing(Palette{dark});
        // The share of the ring colour along the top edge of `row`, across its text cells.
        const int from = table->columnViewportPosition(SessionsModel::checkColumn) +
                         table->columnWidth(SessionsModel::checkColumn) + 4;
        const auto ringedShare = [&](int row) {
            return velmora_test::rowTopShare(*table, row, from, ring);
        };
        table->previousInFocusChain()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        spin();
        ASSERT_EQ(QApplication::focusWidget(), table);
        table->setCurrentIndex(s.model()->index(0, SessionsModel::checkColumn));
        QTest::keyClick(table, Qt::Key_Down);  // onto the second row, which Space marks
        QTest::keyClick(table, Qt::Key_Space);
        QTest::keyClick(table, Qt::Key_Down);  // then the third, unmarked
        spin();
        ASSERT_EQ(table->currentIndex().row(), 2);
        EXPECT_GT(ringedShare(2), 0.9) << (dark ? "dark" : "light");
        EXPECT_LT(ringedShare(1), 0.1) << (dark ? "dark" : "light");
        QTest::keyClick(table, Qt::Key_Up);  // the marked row, ringed as well
        spin();
        EXPECT_GT(ringedShare(1), 0.9) << (dark ? "dark" : "light");
        QTest::keyClick(table, Qt::Key_Space);  // its mark given back
        // The keyboard gone, no row is ringed.
        QTest::keyClick(table, Qt::Key_Tab);
        spin();
        ASSERT_NE(QApplication::focusWidget(), table);
        EXPECT_LT(ringedShare(1), 0.1) << (dark ? "dark" : "light");
    }
    Theme::instance().setDark(false);
}

TEST(DownloadsKeyboard, EnterRetriesAFailedRow) {
    velmora_test::StoppedWorkEnds ends;
    Home home;
    auto store = DownloadsStore::staged(DownloadsScenario::error, home.root);
    Screen s(*store, *home.settings);
    SessionsTable* table = s.table();
    int failed = -1;
    for (int r = 0; r < s.model()->rowCount(); ++r)
        if (s.model()->phase(r) == RowPhase::failed) failed = r;
    ASSERT_GE(failed, 0);
    const int status = SessionsModel::statusColumn();
    ASSERT_TRUE(s.model()->index(failed, status).data(SessionsModel::CanRetryRole).toBool());
    table->setFocus(Qt::TabFocusReason);
    table->setCurrentIndex(s.model()->index(failed, SessionsModel::checkColumn));
    ASSERT_FALSE(store->isDownloading());
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(store->isDownloading());
}

TEST(DownloadsKeyboard, TabGoesDownTheSidebarAsItReadsThenToTheScreen) {
    Home home;
    auto store = DownloadsStore::staged(DownloadsScenario::done, home.root);
    Screen s(*store, *home.settings);
    QApplication::setActiveWindow(&s.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    DeviceSidebar* side = s.sidebar();
    // The sidebar's stops, as they read: top to bottom, left to right on a line.
    QList<QWidget*> stops;
    for (QWidget* w : side->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) stops << w;
    auto top = [side](QWidget* w) { return w->mapTo(side, QPoint(0, 0)); };
    std::sort(stops.begin(), stops.end(), [&](QWidget* a, QWidget* b) {
        const QPoint pa = top(a), pb = top(b);
        if (std::abs(pa.y() - pb.y()) > 8) return pa.y() < pb.y();
        return pa.x() < pb.x();
    });
    ASSERT_GE(stops.size(), 3);  // a card's controls, the day rows, the switch
    ASSERT_FALSE(side->dayRows().isEmpty());
    stops.first()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> visited;
    for (int i = 0; i < stops.size(); ++i) {
        visited << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, stops);
    // After the switch, the screen beside the sidebar.
    EXPECT_TRUE(s.view()->isAncestorOf(QApplication::focusWidget()));
}

TEST(DownloadsKeyboard, EnterOnTheFocusedDownloadButtonStartsTheDownload) {
    velmora_test::StoppedWorkEnds ends;
    Home home;
    auto store = DownloadsStore::staged(DownloadsScenario::idle, home.root);
    Screen s(*store, *home.settings);
    QApplication::setActiveWindow(&s.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    ASSERT_TRUE(s.button()->isEnabled());
    int clicks = 0;
    QObject::connect(s.button(), &QAbstractButton::clicked, [&clicks] { ++clicks; });
    s.button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s.button(), Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
}
