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

#include "DemoWindow.h"
#include "HeldInflater.h"
#include "QuitSignals.h"
#include "ZavoraUI/shell/MainWindow.h"
#include "downloads/DownloadsStore.h"
#include "fixture.h"

using namespace zavora;
using shelltest::Demo;
using shelltest::sessionFile;

namespace {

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
