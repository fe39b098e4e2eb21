// The window by keyboard alone: Tab goes round every control of the root view once, each showing
// that it has the focus, and the rail's focus (a ring) reads differently from its chosen tab and
// from the sidebar toggle (fills and accents). An import from the menu ends with the keyboard in
// the shown screen, not on the rail.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QTableView>
#include <QTest>

#include "DemoWindow.h"
#include "Quiet.h"
#include "ZavoraUI/database/DatabaseTable.h"
#include "ZavoraUI/database/DatabaseView.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Theme.h"
#include "ZavoraUI/shell/IconRail.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"

using namespace zavora;
using shelltest::Quiet;

namespace {

void spin() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

int ringPixels(const QImage& image, const QColor& ring) {
    int n = 0;
    // Only the edges, where the ring runs.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (x > 4 && x < image.width() - 5 && y > 4 && y < image.height() - 5) continue;
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ring.red()) < 24 && std::abs(c.green() - ring.green()) < 24 &&
                std::abs(c.blue() - ring.blue()) < 24)
                ++n;
        }
    return n;
}

QCoro::Task<> importOne(DownloadsStore& store, QString file, bool* done) {
    QCoro::Task<ImportSummary> importing = store.importFiles({file});
    const ImportSummary summary = co_await importing;
    *done = !summary.imported.isEmpty();
}

}  // namespace

TEST(Keyboard, TabGoesRoundEveryControlOnceAndEachShowsTheFocus) {
    for (const MainTab tab :
         {MainTab::download, MainTab::database, MainTab::analise, MainTab::config}) {
        Quiet q;
        RootView::Options options = shelltest::options(q);
        options.tab = tab;
        RootView view(*q.store, options);
        view.resize(1200, 760);
        view.show();
        QApplication::setActiveWindow(&view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.rail()->sidebarToggle()->setFocus(Qt::TabFocusReason);
        spin();
        QList<QWidget*> stops;
        for (int i = 0; i < 120; ++i) {
            QWidget* now = QApplication::focusWidget();
            if (!now || stops.contains(now)) break;
            stops.append(now);
            const QImage focused = now->grab().toImage();
            now->clearFocus();
            spin();
            const QImage plain = now->grab().toImage();
            now->setFocus(Qt::TabFocusReason);
            spin();
            EXPECT_NE(focused, plain)
                << MainTabs::rawValue(tab).toStdString() << ": " << now->metaObject()->className()
                << " \"" << now->accessibleName().toStdString() << "\"";
            EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(now) &&
                         !now->inherits("QAbstractItemView") && !now->inherits("QTextEdit") &&
                         !now->inherits("QPlainTextEdit"))
                << MainTabs::rawValue(tab).toStdString()
                << ": a scroll area that only holds controls takes a stop";
            for (int part = 0; part < 4 && QApplication::focusWidget() == now; ++part) {
                QTest::keyClick(now, Qt::Key_Tab);
                spin();
            }
        }
        EXPECT_GT(stops.size(), 4) << MainTabs::rawValue(tab).toStdString();
        EXPECT_EQ(QApplication::focusWidget(), stops.value(0))
            << MainTabs::rawValue(tab).toStdString() << ": the round comes back to the start";
    }
}

TEST(Keyboard, AtStartTheKeyboardIsInTheShownScreenAndNoControlShowsARing) {
    for (const MainTab tab : {MainTab::download, MainTab::database, MainTab::config}) {
        const std::string why = MainTabs::rawValue(tab).toStdString();
        Quiet q;
        RootView::Options options = shelltest::options(q);
        options.tab = tab;
        RootView view(*q.store, options);
        view.resize(1000, 640);
        view.show();
        QApplication::setActiveWindow(&view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view)) << why;
        spin();
        QWidget* detail = view.currentDetail();
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now) << why;
        EXPECT_NE(now, view.rail()->sidebarToggle()) << why;
        EXPECT_TRUE(now == detail || detail->isAncestorOf(now))
            << why << ": " << now->metaObject()->className();
        // The holder of the focus is the screen's pane, drawn as it always is, and read by a
        // screen reader by its tab's name.
        EXPECT_EQ(now->focusPolicy() & Qt::TabFocus, 0) << why << ": a control took the focus";
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(now);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(read->text(QAccessible::Name), MainTabs::title(tab)) << why;
        // The first Tab reaches a control of the screen.
        QTest::keyClick(now, Qt::Key_Tab);
        spin();
        QWidget* first = QApplication::focusWidget();
        ASSERT_TRUE(first) << why;
        EXPECT_TRUE(detail->isAncestorOf(first)) << why << ": " << first->metaObject()->className();
        EXPECT_EQ(first->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << why;
    }
}

// Another tab chosen (a click on the rail, a tab restored after the window appeared) while the
// keyboard is on the shown screen: it moves to the new screen, not to the rail's toggle.
TEST(Keyboard, ChoosingAnotherTabTakesTheKeyboardToTheNewScreenNotToTheRail) {
    Quiet q;
    RootView::Options options = shelltest::options(q);
    options.tab = MainTab::download;
    RootView view(*q.store, options);
    view.resize(1000, 640);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    spin();
    for (const bool onControl : {false, true}) {
        const std::string why = onControl ? "from a control" : "from the screen's pane";
        view.state().selectTab(MainTab::download);
        spin();
        QWidget* before = view.currentDetail();
        if (onControl) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            spin();
            ASSERT_TRUE(before->isAncestorOf(QApplication::focusWidget())) << why;
        } else {
            before->setFocus(Qt::OtherFocusReason);
            spin();
        }
        for (const MainTab tab : {MainTab::database, MainTab::config}) {
            view.state().selectTab(tab);
            spin();
            QWidget* now = QApplication::focusWidget();
            ASSERT_TRUE(now) << why;
            EXPECT_EQ(now, view.currentDetail())
                << why << ", " << MainTabs::rawValue(tab).toStdString() << ": "
                << now->metaObject()->className();
        }
    }
}

TEST(Keyboard, TheRailsFocusIsARingNotTheChosenTabsOrTheTogglesLook) {
    for (const bool dark : {false, true}) {
        Quiet q;
        RootView view(*q.store, shelltest::options(q));
        view.setPalette(Theme::qpalette(dark));
        view.resize(1200, 760);
        view.show();
        QApplication::setActiveWindow(&view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        const QColor ring = Look::focusRing(Palette{dark});
        QList<RailButton*> buttons = view.rail()->buttons();
        ASSERT_GE(buttons.size(), 2);
        RailButton* chosen = buttons[0];
        RailButton* other = buttons[1];
        ASSERT_TRUE(chosen->selected());
        // The chosen tab without focus: no ring.
        view.rail()->sidebarToggle()->setFocus();
        spin();
        EXPECT_EQ(ringPixels(chosen->grab().toImage(), ring), 0) << dark;
        // Another tab with focus: a ring, and not the chosen tab's look.
        other->setFocus(Qt::TabFocusReason);
        spin();
        EXPECT_GT(ringPixels(other->grab().toImage(), ring), 40) << dark;
        // The chosen tab with focus: its look and the ring, both.
        chosen->setFocus(Qt::TabFocusReason);
        spin();
        EXPECT_GT(ringPixels(chosen->grab().toImage(), ring), 40) << dark;
        // The sidebar toggle with focus: ringed too; without, no ring whatever its state.
        IconButton* toggle = view.rail()->sidebarToggle();
        toggle->setFocus(Qt::TabFocusReason);
        spin();
        EXPECT_GT(ringPixels(toggle->grab().toImage(), ring), 40) << dark;
        other->setFocus();
        spin();
        EXPECT_EQ(ringPixels(toggle->grab().toImage(), ring), 0) << dark;
    }
}

// "Importar sessões…" from the menu, with the keyboard on the rail: once the import ends the
// keyboard is on the Database's sessions table (where the imported session is) when the Database
// shows, else in the screen shown; never left on the rail.
TEST(Keyboard, AnImportFromTheMenuLeavesTheKeyboardInTheShownScreenNotOnTheRail) {
    const MainWindow::Importer was = MainWindow::importer;
    for (const MainTab tab : {MainTab::database, MainTab::download}) {
        SCOPED_TRACE(MainTabs::rawValue(tab).toStdString());
        shelltest::Demo d;
        QTemporaryDir outside;
        const QString file = shelltest::sessionFile(outside);
        bool imported = false;
        MainWindow::importer = [file, &imported](DownloadsStore& store, QWidget*) {
            return importOne(store, file, &imported);
        };
        RootView* root = d.window().gateView()->root();
        ASSERT_NE(root, nullptr);
        root->state().selectTab(tab);
        QApplication::setActiveWindow(&d.window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d.window()));
        spin();
        QWidget* railButton = root->rail()->buttons().front();
        railButton->setFocus(Qt::TabFocusReason);
        spin();
        ASSERT_EQ(QApplication::focusWidget(), railButton);
        d.window().importAction()->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return imported; }, 20000));
        QTest::qWait(100);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        EXPECT_FALSE(root->rail()->isAncestorOf(now));
        if (tab == MainTab::database) {
            auto* database = root->currentDetail()->findChild<DatabaseView*>();
            if (!database) database = qobject_cast<DatabaseView*>(root->currentDetail());
            ASSERT_NE(database, nullptr);
            EXPECT_EQ(now, database->table()->view());
        } else {
            EXPECT_TRUE(root->currentDetail()->isAncestorOf(now) ||
                        root->currentSidebar()->isAncestorOf(now))
                << now->metaObject()->className();
        }
    }
    MainWindow::importer = was;
}
