// Quitting never drops work that stores files or records: with an import still being stored, Sair
// (Ctrl+Q), closing the window and SIGTERM all leave the window up with "Terminando…" and quit
// once the session is stored and recorded; with nothing running, the program quits at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "HeldInflater.h"
#include "QuitSignals.h"
#include "ZavoraApp.h"
#include "ZavoraUI/shell/Aparencia.h"
#include "ZavoraUI/shell/MainWindow.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "downloads/DownloadsStore.h"
#include "fixture.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

// The demo program (a store without sign-in), with quitting counted instead of done.
struct Demo {
    QTemporaryDir home;
    Settings settings{home.filePath("velmora.conf")};
    FixedColorScheme scheme{false};
    int quits = 0;
    std::unique_ptr<ZavoraApp> app;

    Demo() {
        MainWindow::quitApplication = [this] { ++quits; };
        ZavoraApp::Services s;
        s.arguments = {"velmora", "--demonstracao"};
        s.settings = &settings;
        s.libraryRoot = home.filePath("Documents/Zavora");
        s.makeDemoStore = [](const QString& root) {
            return DownloadsStore::mock(
                root, std::make_shared<MockDashClient>(MockDashData::device(),
                                                       MockDashData::sessions(), false, 0.0));
        };
        s.colorScheme = &scheme;
        s.network = OnlineWatch::Source::manual;
        s.updates = false;
        app = std::make_unique<ZavoraApp>(s);
        app->show();
    }
    ~Demo() {
        app.reset();
        MainWindow::quitApplication = [] { QCoreApplication::quit(); };
    }
    MainWindow& window() { return app->window(); }
    DownloadsStore& store() { return *app->gate().store(); }
};

QString sessionFile(const QTemporaryDir& dir) {
    fixture::Scenario s = fixture::basic_scenario(3, 5);
    s.date = fixture::xrk_date({2024, 3, 7});
    const fixture::Bytes b = fixture::make_xrz(fixture::make_xrk(s));
    const QString path = dir.filePath("fora.xrz");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
    return path;
}

bool recorded(const DownloadsStore& store, const QString& fileName) {
    for (const DeviceRecord& d : store.index().devices)
        for (const DownloadRecord& r : d.sessions)
            if (r.session.fileName == fileName && QFileInfo::exists(r.xrzPath)) return true;
    return false;
}

}  // namespace

TEST(Quit, WithNothingRunningTheProgramQuitsAtOnce) {
    Demo d;
    d.window().quitAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.quits == 1; }, 2000));
    EXPECT_EQ(d.window().finishingNotice(), nullptr);
}

TEST(Quit, EveryWayOfQuittingWaitsForTheSessionBeingStoredAndRecordsIt) {
    enum class Way { menu, close, signal };
    for (Way way : {Way::menu, Way::close, Way::signal}) {
        SCOPED_TRACE(int(way));
        Demo d;
        QuitSignals onSignal([&d] { d.window().requestQuit(); });
        QTemporaryDir outside;
        velmora_test::HeldInflater held;
        QCoro::Task<ImportSummary> importing = d.store().importFiles({sessionFile(outside)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.entered(); }, 10000));

        if (way == Way::menu) d.window().quitAction()->trigger();
        if (way == Way::close) {
            EXPECT_FALSE(d.window().close());
        }
        if (way == Way::signal) ::raise(SIGTERM);
        QTest::qWait(100);
        // The window stays, says so, and takes no new work; nothing has quit yet.
        EXPECT_TRUE(d.window().isVisible());
        EXPECT_TRUE(d.window().isFinishing());
        ASSERT_NE(d.window().finishingNotice(), nullptr);
        EXPECT_TRUE(d.window().finishingNotice()->isVisible());
        EXPECT_EQ(d.window().finishingNotice()->text(), QStringLiteral("Terminando…"));
        EXPECT_FALSE(d.window().gateView()->isEnabled());
        EXPECT_EQ(d.quits, 0);
        EXPECT_FALSE(d.window().close());  // asking again changes nothing

        held.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.quits == 1; }, 10000));
        EXPECT_TRUE(recorded(d.store(), "fora.xrz"));
        // Once settled, the window lets itself close.
        EXPECT_TRUE(d.window().close());
    }
}
