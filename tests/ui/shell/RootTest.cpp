// The root view's state and layout: the tab choice, the sidebar and its divider, the device shown,
// the Database tab's hand-over from registry pages, another account's copy, the rail and the
// placeholders, and accessible names on every icon-only control.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUuid>

#include "Quiet.h"
#include "ZavoraUI/downloads/DeviceSidebar.h"
#include "ZavoraUI/downloads/DownloadsView.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Panes.h"
#include "ZavoraUI/nav/Navigation.h"
#include "ZavoraUI/shell/IconRail.h"
#include "ZavoraUI/shell/Placeholders.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"
#include "library/LibraryLock.h"

using namespace zavora;
using shelltest::Quiet;

// A forced tab wins over the stored one, and the administrator check comes on top of both. In the
// last row the forced admin tab is refused and the result is download, not the stored "config": a
// refused tab falls to the default, not to the next choice. An empty stored value, as on a first
// start, gives download too.
TEST(RootState, TheTabIsTheForcedOneElseTheStoredOneAndAdminOnlyForAdministrators) {
    struct Case {
        std::optional<MainTab> forced;
        const char* stored;
        bool admin;
        MainTab shown;
    };
    const Case cases[] = {
        {std::nullopt, "", false, MainTab::download},
        {std::nullopt, "database", false, MainTab::database},
        {std::nullopt, "Download", false, MainTab::download},
        {std::nullopt, "setup", false, MainTab::setup},
        {std::nullopt, "admin", false, MainTab::download},
        {std::nullopt, "admin", true, MainTab::admin},
        {MainTab::analise, "config", false, MainTab::analise},
        {MainTab::admin, "config", false, MainTab::download},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    for (const Case& c : cases)
        EXPECT_EQ(RootState::chooseTab(c.forced, QString::fromUtf8(c.stored), c.admin), c.shown)
            << c.stored;
}

// The range is 220 to 420, ends included, and 290 is the default. Infinity counts as not a number
// here: minus infinity gives 290, where plain clamping would give 220, while the finite 1e9 is
// clamped to 420.
TEST(RootState, WidthsAreClampedAndNotANumberIsTheDefault) {
    EXPECT_EQ(RootState::clampWidth(100), 220);
    EXPECT_EQ(RootState::clampWidth(300), 300);
    EXPECT_EQ(RootState::clampWidth(1e9), 420);
    EXPECT_EQ(RootState::clampWidth(std::numeric_limits<double>::quiet_NaN()), 290);
    EXPECT_EQ(RootState::clampWidth(-std::numeric_limits<double>::infinity()), 290);
}

TEST(RootState, TheDeviceShownIsThePickedOneElseTheFirstCard) {
    DeviceInfo a;
    a.serial = 6013123;
    DeviceInfo b;
    b.serial = 0;
    b.host = QStringLiteral("192.168.4.1");
    const QList<DeviceEntry> cards{{a, ConnectionStatus::offline, {}},
                                   {b, ConnectionStatus::connected, {}}};
    // With nothing picked the order of the cards decides, not their status: the first is offline
    // and is still preferred to the connected second one.
    EXPECT_EQ(RootState::deviceID(std::nullopt, cards), QStringLiteral("6013123"));
    EXPECT_EQ(RootState::deviceID(QStringLiteral("192.168.4.1"), cards),
              QStringLiteral("192.168.4.1"));
    // A picked device that is no longer a card stays picked.
    EXPECT_EQ(RootState::deviceID(QStringLiteral("99"), cards), QStringLiteral("99"));
    // No pick and no cards give no device at all, so callers must handle an empty result.
    EXPECT_EQ(RootState::deviceID(std::nullopt, {}), std::nullopt);
    EXPECT_EQ(cards[1].id(), QStringLiteral("192.168.4.1"));
}

// The settings file lies in a fresh temporary folder and nothing is written to it first, so the
// values read here are the defaults of the root state.
TEST(RootView, AFirstStartShowsDownloadWithTheSidebarAt290AndTheDefaultSections) {
    Quiet q;
    RootView view(*q.store, shelltest::options(q));
    EXPECT_EQ(view.state().tab(), MainTab::download);
    EXPECT_TRUE(view.state().sidebarVisible());
    EXPECT_EQ(view.state().sidebarWidth(), 290);
    EXPECT_EQ(view.state().dbSection(), DatabaseSection::sessions);
    EXPECT_EQ(view.state().dbGrouping(), DatabaseGrouping::driver);
    EXPECT_EQ(view.state().configSection(), ConfigSection::appearance);
    EXPECT_EQ(view.rail()->buttons().size(), 4);
    EXPECT_NE(qobject_cast<DownloadsView*>(view.currentDetail()), nullptr);
    EXPECT_NE(qobject_cast<DeviceSidebar*>(view.currentSidebar()), nullptr);
}

// A window opened on a library another window holds says so once, plainly, in a banner over every
// tab, until the user dismisses it; the window that holds its library shows none.
TEST(RootView, AWindowThatCannotWriteItsLibrarySaysSoInABannerAtStartUp) {
    // Quiet is not used here because the library must already be locked when the store opens it,
    // and Quiet opens its store in its own constructor.
    QTemporaryDir dir;
    Settings settings{dir.filePath("velmora.conf")};
    const QString root = dir.filePath(QStringLiteral("Área de Trabalho/Zavora"));
    QDir().mkpath(root);
    // Taken before the store is built and kept until the end of the test. Were the folder still
    // free at that moment, the store could take the lock itself and there would be no banner to
    // check.
    LibraryLock other(root);  // another window's hold
    ASSERT_EQ(other.lastState(), LibraryLock::State::held);
    DownloadsStore store{SessionStorage(root), DownloadsStore::Clients{}};
    store.refreshOnOpen = false;
    RootView::Options o;
    o.settings = &settings;
    RootView view(store, o);
    // ASSERT, since front() on an empty list is undefined.
    ASSERT_EQ(view.banners().size(), 1);
    EXPECT_EQ(view.banners().front()->text(),
              QStringLiteral("Esta biblioteca está aberta em outra janela do Velmora. Esta janela "
                             "só a mostra: baixar, importar e excluir sessões só dá na outra "
                             "janela."));
    // A tab change must neither drop the banner nor add a second one. Events are processed before
    // counting, so work the switch left to the event loop has been done by then.
    view.state().selectTab(MainTab::database);
    QCoreApplication::processEvents();
    ASSERT_EQ(view.banners().size(), 1);
    view.banners().front()->button()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.banners().isEmpty());

    // The counterpart: this store has a folder of its own that no other lock holds, so the view
    // starts without a banner.
    Quiet q;
    RootView holder(*q.store, shelltest::options(q));
    EXPECT_TRUE(holder.banners().isEmpty());
}

TEST(RootView, AStoredSetupTabShowsPlaceholdersAndHighlightsNoRailButton) {
    Quiet q;
    // Written before the view is built, because the view takes its starting tab from the settings.
    q.settings.setValue(MainTabs::storageKey, "setup");
    RootView view(*q.store, shelltest::options(q));
    EXPECT_EQ(view.state().tab(), MainTab::setup);
    // Setup can be shown from a stored value, yet no button stands for it as the selected one.
    // Code that looks for the selected button must accept finding none.
    for (RailButton* b : view.rail()->buttons()) EXPECT_FALSE(b->selected());
    EXPECT_EQ(DetailPlaceholder::heading(MainTab::setup), QStringLiteral("Setup: em breve"));
    EXPECT_NE(qobject_cast<SidebarPlaceholder*>(view.currentSidebar()), nullptr);
}

// The fallback to download affects only what is shown. Were it written back, an administrator
// signing in later would have lost the stored tab, which chooseTab accepts once the admin flag is
// true.
TEST(RootView, AStoredAdminTabWithoutAnAdministratorShowsDownloadAndKeepsTheStoredValue) {
    Quiet q;
    q.settings.setValue(MainTabs::storageKey, "admin");
    RootView view(*q.store, shelltest::options(q));
    EXPECT_EQ(view.state().tab(), MainTab::download);
    EXPECT_EQ(q.settings.text(MainTabs::storageKey), QStringLiteral("admin"));
    EXPECT_EQ(view.rail()->buttons().size(), 4);
}

TEST(RootView, PickingATabInTheRailEndsAForcedTabAndStoresTheChoice) {
    Quiet q;
    RootView view(*q.store, shelltest::options(q, MainTab::analise));
    // The view gets a size and is shown so that its buttons are laid out and visible before the
    // mouse click is sent to one.
    view.resize(1200, 760);
    view.show();
    EXPECT_EQ(view.state().tab(), MainTab::analise);
    // The button is taken by position, so the assertion after it stops the test if the rail's
    // order changes, before the wrong tab is clicked.
    RailButton* config = view.rail()->buttons()[3];
    ASSERT_EQ(config->tab(), MainTab::config);
    QTest::mouseClick(config, Qt::LeftButton);
    EXPECT_EQ(view.state().tab(), MainTab::config);
    // The forced tab has to be cleared as well as the choice stored: chooseTab prefers a forced
    // tab, so one left in place would keep winning over the click.
    EXPECT_FALSE(view.state().forcedTab());
    EXPECT_EQ(q.settings.text(MainTabs::storageKey), QStringLiteral("config"));
    EXPECT_TRUE(config->selected());
}

// Two drags in a row. The first asks for 290 + 500 = 790 and is stored as 420. The second starts
// from that stored 420 and ends at 420 - 150 = 270. Had it started from the unclamped 790, it
// would have come to 640 and been clamped to 420 again.
TEST(RootView, DraggingTheDividerClampsTheWidthAndEachDragStartsFromTheStoredWidth) {
    Quiet q;
    RootView view(*q.store, shelltest::options(q));
    view.resize(1200, 760);
    view.show();
    QWidget* divider = static_cast<QWidget*>(view.divider());
    // A point in the divider's own coordinates; the offsets added to it below are the distance
    // dragged.
    const QPoint at(4, 300);
    QTest::mousePress(divider, Qt::LeftButton, {}, at);
    QTest::mouseMove(divider, at + QPoint(500, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, at + QPoint(500, 0));
    EXPECT_EQ(q.settings.number(RootState::sidebarWidthKey), 420);
    // The divider is asked for again, so the second drag does not rely on the first one having
    // left the same widget in place.
    QWidget* moved = static_cast<QWidget*>(view.divider());
    QTest::mousePress(moved, Qt::LeftButton, {}, at);
    QTest::mouseMove(moved, at + QPoint(-150, 0));
    QTest::mouseRelease(moved, Qt::LeftButton, {}, at + QPoint(-150, 0));
    EXPECT_EQ(q.settings.number(RootState::sidebarWidthKey), 270);
    // The stored number and the column on screen must agree, so the layout is checked besides the
    // setting.
    EXPECT_EQ(view.sidebarColumn()->width(), 270);
}

TEST(RootView, TheSidebarToggleHidesAndShowsTheColumnAndIsRemembered) {
    Quiet q;
    RootView view(*q.store, shelltest::options(q));
    view.resize(1200, 760);
    // isVisible() is true only when the widget's ancestors are shown too. Without this call the
    // hidden check would pass whatever the toggle did, and the last check could not pass.
    view.show();
    view.rail()->sidebarToggle()->click();
    EXPECT_FALSE(view.sidebarColumn()->isVisible());
    EXPECT_EQ(q.settings.flag(RootState::sidebarVisibleKey), false);
    // The column is hidden by the rail's button and brought back by the action, which shows that
    // both work on one state and not on a flag each.
    view.sidebarAction()->trigger();
    EXPECT_TRUE(view.sidebarColumn()->isVisible());
}

TEST(RootView, EveryIconOnlyControlHasAnAccessibleNameAndTheIconButtonsATooltip) {
    Quiet q;
    RootView view(*q.store, shelltest::options(q));
    for (RailButton* b : view.rail()->buttons())
        EXPECT_EQ(b->accessibleName(), MainTabs::title(b->tab()));
    // Found by type through the whole widget tree, so an icon button added anywhere in this view
    // is covered without being listed here.
    const auto icons = view.findChildren<IconButton*>();
    // With no icon buttons the loop below would check nothing and still pass.
    ASSERT_FALSE(icons.isEmpty());
    for (IconButton* b : icons) {
        EXPECT_FALSE(b->accessibleName().isEmpty());
        EXPECT_EQ(b->toolTip(), b->accessibleName());
    }
    EXPECT_EQ(view.rail()->sidebarToggle()->accessibleName(),
              QStringLiteral("Mostrar ou recolher a barra lateral"));
    EXPECT_FALSE(static_cast<QWidget*>(view.divider())->accessibleName().isEmpty());
}

// Moving from one button to the next gives an enter and a leave whose order is not fixed. A leave
// may clear the label only if it comes from the button currently hovered; otherwise the late leave
// of Database would wipe the label of Análise.
TEST(RootView, TheHoverLabelFollowsTheLastButtonEnteredWhateverOrderTheLeavesArriveIn) {
    Quiet q;
    RootView view(*q.store, shelltest::options(q));
    view.resize(1200, 760);
    view.show();
    const auto buttons = view.rail()->buttons();
    // Both events are sent straight to the buttons instead of moving a pointer, which lets the
    // test choose the order they arrive in.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(buttons[1], &enter);  // Database
    QApplication::sendEvent(buttons[2], &enter);  // Análise
    QApplication::sendEvent(buttons[1], &leave);  // Database's leave arrives late
    EXPECT_EQ(view.rail()->hovered(), MainTab::analise);
    EXPECT_TRUE(view.rail()->hoverLabel()->isVisible());
    // Now the leave comes from the hovered button itself, so the hover ends and the label goes.
    QApplication::sendEvent(buttons[2], &leave);
    EXPECT_EQ(view.rail()->hovered(), std::nullopt);
    EXPECT_FALSE(view.rail()->hoverLabel()->isVisible());
}

// Red and grey depend on the light or dark palette, orange is the same in both. "azul" stands for
// a name that is not known: it gets orange, so a notice with an unexpected colour still has one.
TEST(RootView, NoticeColoursByName) {
    for (const bool dark : {false, true}) {
        const Palette p{dark};
        EXPECT_EQ(RootView::noticeColor("vermelho", p), p.red());
        EXPECT_EQ(RootView::noticeColor("cinza", p), p.grey());
        EXPECT_EQ(RootView::noticeColor("laranja", p), Palette::orange());
        EXPECT_EQ(RootView::noticeColor("azul", p), Palette::orange());
    }
}

TEST(RootState, ShowSessionsWithNoMatchingGroupClearsTheKeyAndTheSearch) {
    Quiet q;
    RootView view(*q.store, shelltest::options(q, MainTab::database, DatabaseSection::drivers));
    RootState& s = view.state();
    // A search and a group key are set first so that clearing them can be seen. A search left over
    // could hide the very group the caller wants to show.
    s.setDbSearch("kart");
    s.setDbGroupKey(QStringLiteral("velho"));
    // The library is empty, so no group matches "Interlagos". The key ends up unset, neither the
    // old "velho" nor the name asked for, and the grouping is still changed and stored.
    s.showSessions(DatabaseGrouping::track, QStringLiteral("Interlagos"));
    EXPECT_EQ(s.dbSearch(), QString());
    EXPECT_EQ(s.dbGroupKey(), std::nullopt);
    EXPECT_EQ(s.dbSection(), DatabaseSection::sessions);
    EXPECT_FALSE(s.forcedSection());
    EXPECT_EQ(q.settings.text("databaseAgrupamento"), QStringLiteral("track"));
    EXPECT_EQ(q.settings.text("databaseSecao"), QStringLiteral("sessions"));
}

// The view starts with Análise forced, and the navigation must get past that: it shows the
// Database tab and stores it, as a click in the rail does.
TEST(RootState, OpeningTheTrackMapsShowsTheTracksSectionOfTheDatabaseTab) {
    Quiet q;
    RootView view(*q.store, shelltest::options(q, MainTab::analise));
    view.navigation().openTrackMaps();
    EXPECT_EQ(view.state().tab(), MainTab::database);
    EXPECT_EQ(view.state().dbSection(), DatabaseSection::tracks);
    EXPECT_EQ(q.settings.text(MainTabs::storageKey), QStringLiteral("database"));
}

namespace {
// Without braces, because the text serves both as the account id and as the name of the copy's
// folder.
QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
}  // namespace

TEST(RootState, StoppingTheViewClosesTheCopysStoreBeforeItsFolderGoes) {
    Quiet q;
    QTemporaryDir mirror;
    RootView view(*q.store, shelltest::options(q));
    // Set before startViewing, so that the copy's folder lies under this temporary root.
    view.state().mirrorRoot = mirror.path();
    const QString account = uuid();
    const QString folder = QDir(mirror.path()).filePath(account);
    ASSERT_TRUE(view.state().startViewing(account, "ana@kart.example", folder));
    ASSERT_TRUE(view.state().viewing());
    EXPECT_EQ(view.state().tab(), MainTab::analise);
    EXPECT_TRUE(QDir(folder).exists());
    // A QPointer turns null when the store is destroyed and does not keep it alive, so it tells
    // when the store is gone.
    QPointer<DownloadsStore> copy = view.state().viewing()->store.get();
    // Connected after startViewing, so only changes made by stopping are seen. The slot runs
    // inside the signal, which makes the flag record whether the store was already destroyed at
    // that moment; the folder itself is checked once stopViewing has returned.
    bool storeGoneFirst = false;
    QObject::connect(&view.state(), &RootState::viewingChanged, &view.state(),
                     [&] { storeGoneFirst = copy.isNull(); });
    view.state().stopViewing();
    EXPECT_TRUE(storeGoneFirst);
    EXPECT_FALSE(view.state().viewing());
    EXPECT_FALSE(QDir(folder).exists());
}

TEST(RootState, ViewingASecondAccountRemovesTheFirstCopyBeforeTheSecondOpens) {
    Quiet q;
    QTemporaryDir mirror;
    RootView view(*q.store, shelltest::options(q));
    view.state().mirrorRoot = mirror.path();
    const QString first = QDir(mirror.path()).filePath(uuid());
    const QString second = QDir(mirror.path()).filePath(uuid());
    ASSERT_TRUE(view.state().startViewing(QFileInfo(first).fileName(), "a@kart.example", first));
    bool firstGoneWhenSecondOpened = false;
    // Only a signal sent while a copy is open counts, since closing the first one may signal too,
    // with nothing viewed. The flag starts false, so the test also fails if no such signal comes.
    QObject::connect(&view.state(), &RootState::viewingChanged, &view.state(), [&] {
        if (view.state().viewing()) firstGoneWhenSecondOpened = !QDir(first).exists();
    });
    ASSERT_TRUE(view.state().startViewing(QFileInfo(second).fileName(), "b@kart.example", second));
    EXPECT_TRUE(firstGoneWhenSecondOpened);
    EXPECT_EQ(view.state().viewing()->email, QStringLiteral("b@kart.example"));
}

TEST(RootState, AnAccountIdThatIsNotAUuidOpensNothingAndDeletesNothing) {
    Quiet q;
    QTemporaryDir mirror;
    RootView view(*q.store, shelltest::options(q));
    view.state().mirrorRoot = mirror.path();
    // This folder exists under the mirror root and is handed to startViewing itself, so code that
    // emptied the folder before checking the id would delete it.
    const QString victim = QDir(mirror.path()).filePath("guardado");
    ASSERT_TRUE(QDir().mkpath(victim));
    // Each id would be harmful as a folder name: ".." leaves the mirror root, "guardado" names the
    // existing folder, and an empty one joined to the root gives the root itself.
    for (const QString& bad : {QStringLiteral(".."), QStringLiteral("guardado"),
                               QStringLiteral("../guardado"), QStringLiteral("")}) {
        EXPECT_FALSE(view.state().startViewing(bad, "x@kart.example", victim)) << bad.toStdString();
        EXPECT_FALSE(view.state().viewing());
    }
    EXPECT_TRUE(QDir(victim).exists());
}
