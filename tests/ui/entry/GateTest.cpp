// The gate's decisions without a server: no stored session, a stored session whose data folder
// cannot be prepared (the failure's text as the notice, the session kept), and the demo gate,
// which shows its store from the start and ignores a lost session.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Support.h"
#include "ZavoraUI/shell/AppGate.h"
#include "cloud/CloudLogin.h"
#include "downloads/DownloadsStore.h"
#include "support/MemoryPasswordStore.h"

using namespace zavora;

namespace {
// The tests reach no server through this address. config.base() is also the key the password store
// files a session under, so the folder test writes and reads with it.
const CloudConfig config{QUrl("http://127.0.0.1:9"), "chave"};

// The flag is turned off before the gate receives the store, so no gate in these tests ever holds
// one with refreshOnOpen set.
std::unique_ptr<DownloadsStore> quietStore(const QString& root) {
    auto store = std::make_unique<DownloadsStore>(SessionStorage(root), DownloadsStore::Clients{});
    store->refreshOnOpen = false;
    return store;
}
}  // namespace

TEST(AppGate, WithoutAStoredSessionTheSignInScreensShowWithoutANotice) {
    QTemporaryDir home;
    CloudLogin login(config, std::make_shared<MemoryPasswordStore>());
    int built = 0;
    // The factory counts its calls through a reference, so built must be declared before the gate
    // and outlive it.
    AppGate gate(home.filePath("Zavora"), login, [&](const QString& root) {
        ++built;
        return quietStore(root);
    });
    EXPECT_FALSE(gate.showsApp());
    EXPECT_FALSE(gate.notice());
    EXPECT_FALSE(gate.welcome());
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(gate.demo());
}

TEST(AppGate, AFolderThatCannotBePreparedShowsItsTextAndKeepsTheStoredSession) {
    QTemporaryDir home;
    QFile blocker(home.filePath("arquivo"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("x");
    blocker.close();
    auto secrets = std::make_shared<MemoryPasswordStore>();
    const QString stored = cloudtest::sessionText("conta-1");
    secrets->set(stored, config.base());
    CloudLogin login(config, secrets);
    int built = 0;
    // "arquivo" is a regular file, so no directory can be created beneath it. This fails for every
    // user, which a folder closed by permissions would not.
    AppGate gate(home.filePath("arquivo/Zavora"), login, [&](const QString& root) {
        ++built;
        return quietStore(root);
    });
    EXPECT_FALSE(gate.showsApp());
    ASSERT_TRUE(gate.notice());
    EXPECT_FALSE(gate.notice()->isEmpty());
    EXPECT_EQ(built, 0);
    // The whole text is compared, so a gate that erased or rewrote the session after the failure
    // would be caught.
    EXPECT_EQ(secrets->get(config.base()), stored);
}

TEST(AppGate, TheDemoGateShowsItsStoreAtOnceAndIgnoresLeave) {
    QTemporaryDir home;
    CloudLogin login(config, std::make_shared<MemoryPasswordStore>());
    // This constructor takes a finished store instead of a factory, so there is a store to show
    // before open() is called.
    AppGate gate(quietStore(home.filePath("Zavora (Mock)")), login);
    EXPECT_TRUE(gate.demo());
    ASSERT_TRUE(gate.showsApp());
    // The pointer is kept to compare identity: neither leave() nor the later open() may replace
    // the store with another.
    DownloadsStore* store = gate.store();
    gate.leave(QStringLiteral("perdeu"));
    EXPECT_EQ(gate.store(), store);
    EXPECT_FALSE(gate.notice());
    gate.open();
    EXPECT_EQ(gate.store(), store);
}
