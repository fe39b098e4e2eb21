// The Downloads tab inside the main window's root view: the root view's navigation state owns
// the picked device and day, and the store's credential requests come up as sheets over the
// window whichever tab is shown. A window that does not hold its library leaves the dash alone
// and says why on the page.
#include <QFileInfo>

#include "Screen.h"
#include "ZavoraUI/kit/OrangeSwitch.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"
#include "downloads/ErrorText.h"

using namespace zavora;
using namespace zavora::test;

TEST(DownloadsInRootView, TheTabFollowsTheWindowsPickedDeviceAndDay) {
    Home home;
    FakeClock clock;
    DeviceInfo other = MockDashData::device();
    other.serial = 4242;
    other.name = QStringLiteral("Outro");
    auto store = openStore(home, clock, {demoDash(clock, 0), demoDash(clock, 0, other)});
    list(*store, clock);
    ASSERT_EQ(store->devices().size(), 2);
    RootView::Options options;
    options.tab = MainTab::download;
    options.settings = home.settings.get();
    RootView view(*store, options);
    view.resize(1200, 760);
    view.show();
    spin();
    auto* sidebar = qobject_cast<DeviceSidebar*>(view.currentSidebar());
    auto* detail = qobject_cast<DownloadsView*>(view.currentDetail());
    ASSERT_TRUE(sidebar && detail);
    const QString first = store->devices()[0].id();
    const QString second = store->devices()[1].id();
    EXPECT_EQ(sidebar->selectedID(), first);
    for (const SessionRow& r : detail->rows()) EXPECT_EQ(r.deviceID, first);

    QTest::mouseClick(sidebar->deviceCard(second), Qt::LeftButton);
    spin();
    EXPECT_EQ(view.state().pickedDeviceID(), second);
    EXPECT_EQ(sidebar->selectedID(), second);
    ASSERT_EQ(detail->rows().size(), 4);
    for (const SessionRow& r : detail->rows()) EXPECT_EQ(r.deviceID, second);

    QTest::mouseClick(sidebar->dayRows()[1], Qt::LeftButton);
    spin();
    EXPECT_EQ(view.state().dayFilter(), store->sessions()[0].session.date);
    // The window picks a device (as when one connects): the day is cleared.
    view.state().pickDevice(first);
    spin();
    EXPECT_EQ(sidebar->selectedID(), first);
    EXPECT_FALSE(view.state().dayFilter().has_value());
    EXPECT_TRUE(sidebar->dayRows()[0]->isSelected());
    for (const SessionRow& r : detail->rows()) EXPECT_EQ(r.deviceID, first);
}

TEST(DownloadsInRootView, APasswordRequestComesUpOverTheWindowOnAnyTab) {
    Home home;
    FakeClock clock;
    auto store = openStore(home, clock, {});
    RootView::Options options;
    options.tab = MainTab::config;
    options.settings = home.settings.get();
    RootView view(*store, options);
    view.resize(1200, 760);
    view.show();
    spin();
    store->setPasswordRequest(AvailableDash::fromNetwork(
        WiFiNetwork(QStringLiteral("AiM-MYC6-0013124-Azul"), -50, true)));
    spin();
    PasswordSheet* sheet = view.findChild<PasswordSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->title(), "Senha do Wi-Fi do Azul");
    QTest::keyClick(sheet->field(), Qt::Key_Escape);
    spin();
    EXPECT_FALSE(store->passwordRequest().has_value());
    EXPECT_FALSE(sheet->isVisible());
}

// A second window on a library another window holds leaves the dash to that window: its search
// loop and its network check ask the dash nothing, and the Download page says why in place of the
// sessions, with the download button and the automatic download's switch off and no "Procurando".
TEST(DownloadsInRootView, AWindowThatDoesNotHoldTheLibraryLeavesTheDashToTheOneThatDoes) {
    Home home;
    FakeClock clock;
    auto first = openStore(home, clock, {});
    ASSERT_TRUE(first->holdsLibrary());
    // The same folder under another path text, as another copy of the program opens it.
    const QString other = home.dir.path() + QStringLiteral("/Área de Trabalho/Velmora (outra)");
    QDir().mkpath(QFileInfo(other).absolutePath());
    ASSERT_TRUE(QFile::link(home.root, other));
    int probes = 0;
    {
        DownloadsStore::Options o;
        o.clock = &clock;
        o.desktopFiles = home.trash;
        DownloadsStore second(SessionStorage(other), {demoDash(clock, 0)}, o, nullptr);
        second.localNetworkProbe = [&probes] {
            ++probes;
            return []() -> QCoro::Task<LocalNetworkState> { co_return LocalNetworkState::ok; }();
        };
        ASSERT_FALSE(second.holdsLibrary());
        RootView::Options options;
        options.tab = MainTab::download;
        options.settings = home.settings.get();
        RootView view(second, options);
        view.resize(1200, 760);
        view.show();
        spin();
        // Search intervals and network checks go by.
        const auto listed = [&] { return !second.devices().isEmpty(); };
        EXPECT_FALSE(runUntil(clock, listed, 60));
        EXPECT_TRUE(second.sessions().isEmpty());
        EXPECT_EQ(probes, 0);

        auto* sidebar = qobject_cast<DeviceSidebar*>(view.currentSidebar());
        auto* detail = qobject_cast<DownloadsView*>(view.currentDetail());
        ASSERT_TRUE(sidebar && detail);
        EXPECT_TRUE(detail->loggerRefusalLabel()->isVisible());
        EXPECT_EQ(detail->loggerRefusalLabel()->text(),
                  QStringLiteral("Esta janela não procura dispositivos nem baixa sessões. ") +
                      libraryInUseText);
        EXPECT_FALSE(detail->table()->isVisible());
        const DownloadButtonState button = detail->downloadButton()->state();
        EXPECT_FALSE(button.enabled);
        EXPECT_EQ(button.text, "Baixar novas");
        EXPECT_EQ(button.opacity, 0.5);
        QTest::mouseClick(detail->downloadButton(), Qt::LeftButton);
        spin();
        EXPECT_FALSE(second.isDownloading());
        EXPECT_FALSE(sidebar->searchingLabel()->isVisible());
        QTest::mouseClick(sidebar->autoSwitch(), Qt::LeftButton);
        spin();
        EXPECT_FALSE(second.autoDownloadEnabled());
        EXPECT_FALSE(sidebar->autoSwitch()->isChecked());
        EXPECT_TRUE(second.devices().isEmpty());
    }
    LocalDatabase::close(other);
}

// The store's reason comes and goes on the page as the window loses and takes back its library.
TEST(DownloadsInRootView, TheReasonGivesWayToTheSessionsWhenTheWindowHoldsItsLibraryAgain) {
    Home home;
    FakeClock clock;
    auto store = openStore(home, clock, {demoDash(clock, 0)});
    Screen s(*store, *home.settings);
    list(*store, clock);
    ASSERT_EQ(s.model()->rowCount(), 4);
    EXPECT_FALSE(s.view()->loggerRefusalLabel()->isVisible());
    EXPECT_TRUE(s.button()->state().enabled);

    const QString moved = home.root + QStringLiteral(" (fora)");
    ASSERT_TRUE(QDir().rename(home.root, moved));
    store->mayUseLoggers();
    spin();
    EXPECT_TRUE(s.view()->loggerRefusalLabel()->isVisible());
    EXPECT_TRUE(s.view()->loggerRefusalLabel()->text().contains(home.root));
    EXPECT_FALSE(s.table()->isVisible());
    EXPECT_FALSE(s.button()->state().enabled);

    ASSERT_TRUE(QDir().rename(moved, home.root));
    store->mayUseLoggers();
    spin();
    EXPECT_FALSE(s.view()->loggerRefusalLabel()->isVisible());
    EXPECT_TRUE(s.table()->isVisible());
    EXPECT_TRUE(s.button()->state().enabled);
}
