// The Downloads tab inside the main window's root view: the root view's navigation state owns
// the picked device and day, and the store's credential requests come up as sheets over the
// window whichever tab is shown.
#include "Screen.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"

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
