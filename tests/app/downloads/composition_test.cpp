// The two object graphs: the demo store lists only its simulated dash and has a same-network
// coordinator; the live store is wired for hopping, watching and probing, configures its cloud
// driver with the built-in backend, starts nothing else, and has no notifier. The live graph is
// built with no D-Bus bus reachable, so nothing outside the test is contacted.
#include "Harness.h"
#include "cloud/CloudSync.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "support/Settings.h"

using namespace zavora;
using namespace zavora::test;

TEST(Composition, TheDemoStoreListsOnlyItsSimulatedDash) {
    QTemporaryDir dir;
    auto dash = std::make_shared<MockDashClient>(MockDashData::device(), MockDashData::sessions(),
                                                 false, 0.0);
    {
        auto store = DownloadsStore::mock(dir.path(), dash);
        ASSERT_NE(store->autoDownload(), nullptr);
        EXPECT_EQ(store->autoDownload()->mode(), AutoDownloadMode::sameNetwork);
        EXPECT_EQ(store->autoDownload()->interval(), 30);
        EXPECT_FALSE(store->autoDownload()->isRunning());
        EXPECT_EQ(store->autoDownload()->scanner(), nullptr);
        EXPECT_FALSE(store->discoverClients);
        EXPECT_FALSE(store->localNetworkProbe);
        EXPECT_EQ(store->pathMonitor, nullptr);
        EXPECT_EQ(store->notifier, nullptr);
        EXPECT_FALSE(store->disconnectWhenDone());
        QCoro::Task<> listing = store->refresh();
        QCoro::waitFor(listing);
        ASSERT_EQ(store->clientSlots().size(), 1);
        EXPECT_EQ(store->clientSlots().first()->client, dash);
        EXPECT_EQ(store->sessions().size(), MockDashData::sessions().size());
        if (store->cloud()) {
            EXPECT_FALSE(store->cloud()->config().has_value());  // untouched
        }
    }
    LocalDatabase::close(dir.path());
}

TEST(Composition, TheLiveStoreIsWiredButStartsOnlyItsCloudDriver) {
    // No bus: the keyring, NetworkManager and the notification service are out of reach.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    QTemporaryDir dir;
    Settings::useStandardFile(dir.path() + "/velmora.conf");
    Settings::standard().setValue("nuvemURL", QString("https://antigo.example"));
    {
        velmora_test::StoppedWorkEnds ends;  // the cloud driver's loop, stopped with the store
        auto store = DownloadsStore::live(dir.path() + "/Zavora");
        EXPECT_TRUE(store->disconnectWhenDone());
        EXPECT_TRUE(static_cast<bool>(store->localNetworkProbe));
        EXPECT_TRUE(static_cast<bool>(store->discoverClients));
        EXPECT_NE(store->pathMonitor, nullptr);
        EXPECT_EQ(store->notifier, nullptr);
        EXPECT_TRUE(store->clientSlots().isEmpty());
        EXPECT_FALSE(store->isSearching());
        ASSERT_NE(store->autoDownload(), nullptr);
        EXPECT_EQ(store->autoDownload()->mode(), AutoDownloadMode::accessPointHopping);
        EXPECT_EQ(store->autoDownload()->interval(), 60);
        EXPECT_FALSE(store->autoDownload()->isRunning());
        EXPECT_NE(store->autoDownload()->scanner(), nullptr);
        ASSERT_NE(store->cloud(), nullptr);
        EXPECT_EQ(store->cloud()->config(), std::optional<CloudConfig>(CloudConfig::builtIn()));
        EXPECT_FALSE(Settings::standard().contains("nuvemURL"));
        store->shutDown();
    }
    LocalDatabase::close(dir.path() + "/Zavora");
}
