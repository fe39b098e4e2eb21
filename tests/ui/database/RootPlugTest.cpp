// The Database tab inside the root view: the tab's choices follow the window's navigation state
// both ways, and "Abrir na Análise" goes to the analysis tab.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include "Support.h"
#include "ZavoraUI/database/DatabaseTableModel.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"

using namespace zavora;
using namespace zavora::test;

// Drives one root view over a staged library in both directions: calls on the window's state must
// show in the tab's widgets, and clicks, typing and keys in the tab must show in the state. The
// steps share that view, so each starts from the group, search and section the earlier ones left.
TEST(RootPlug, TheDatabaseTabFollowsTheWindowAndTheWindowFollowsTheTab) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Zavora");
    Settings settings(dir.path() + QStringLiteral("/velmora.conf"));
    const dbfixture::Staged staged = dbfixture::buildStaged(root);
    std::unique_ptr<DownloadsStore> store = dbfixture::openStore(root);
    dbfixture::tagStaged(store->database(), staged);
    {
        RootView::Options options;
        options.tab = MainTab::database;
        options.settings = &settings;
        RootView view(*store, options);
        view.resize(1200, 760);
        view.show();
        spin();
        auto* detail = qobject_cast<DatabaseDetail*>(view.currentDetail());
        auto* sidebar = qobject_cast<DatabaseSidebar*>(view.currentSidebar());
        ASSERT_TRUE(detail);
        ASSERT_TRUE(sidebar);
        DatabaseView* sessions = detail->sessions();
        RootState& state = view.state();

        // A registry page shows a driver's sessions through the window's state.
        state.showSessions(DatabaseGrouping::driver, QStringLiteral("ana souza"));
        spin();
        // The state was given "ana souza", yet the title and the sidebar row carry the group's own
        // spelling, so the key is matched without regard to letter case.
        EXPECT_EQ(sessions->titleLabel()->text(), QStringLiteral("Ana Souza"));
        ASSERT_TRUE(rowNamed(sidebar, QStringLiteral("Ana Souza")));
        EXPECT_TRUE(rowNamed(sidebar, QStringLiteral("Ana Souza"))->isOn());

        // Choices made in the tab reach the window's state.
        QTest::mouseClick(rowNamed(sidebar, QStringLiteral("Marcos Lima")), Qt::LeftButton);
        spin();
        EXPECT_EQ(state.dbGroupKey(), QStringLiteral("Marcos Lima"));
        typeText(sessions->searchField()->edit(), QStringLiteral("aldeia"));
        EXPECT_EQ(state.dbSearch(), QStringLiteral("aldeia"));
        EXPECT_EQ(sessions->shown().size(), 2);
        sessions->table()->setFocus();
        // The row is looked up while the search is on, and a session that is not listed would fail
        // the check below. The row menu further down uses the same number.
        const int row = sessions->table()->model()->rowOf(staged.marcosFeb);
        ASSERT_GE(row, 0);
        // Space marks the current row, so the row is made current before the key is sent.
        sessions->table()->view()->setCurrentIndex(sessions->table()->model()->index(row, 1));
        QTest::keyClick(sessions->table()->view(), Qt::Key_Space);
        spin();
        EXPECT_EQ(state.dbSelection(), QSet<QString>({staged.marcosFeb}));
        QTest::mouseClick(sidebar->sectionRows()[2], Qt::LeftButton);
        spin();
        EXPECT_EQ(state.dbSection(), DatabaseSection::tracks);
        state.setDbSection(DatabaseSection::sessions);
        spin();
        EXPECT_EQ(detail->currentWidget(), sessions);

        // "Abrir na Análise" opens the session in the analysis tab.
        QMenu* menu = sessions->table()->rowMenu(row, sessions);
        ASSERT_TRUE(menu);
        // The action is triggered by its position, so its text is checked first.
        ASSERT_EQ(menu->actions()[0]->text(), QStringLiteral("Abrir na Análise"));
        menu->actions()[0]->trigger();
        spin();
        EXPECT_EQ(state.tab(), MainTab::analise);
        delete menu;
    }
    // The view is destroyed at the end of the block above, before the store it was built on. The
    // database is closed last, while the temporary folder still exists.
    store.reset();
    spin();
    LocalDatabase::close(root);
}
