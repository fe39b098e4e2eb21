// The demo program in a temporary home (a store without sign-in, the appearance fixed, no
// network, no updates), with quitting counted instead of done; a session file to import.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "ZavoraApp.h"
#include "ZavoraUI/shell/Aparencia.h"
#include "ZavoraUI/shell/MainWindow.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "downloads/DownloadsStore.h"
#include "fixture.h"
#include "support/Settings.h"

namespace shelltest {

using namespace zavora;

// Runs the whole application on demo data, for tests that need its real window. The constructor
// redirects quitting to a counter, fills the Services with objects the struct owns and shows the
// window; window() and store() then reach into the running app, and the destructor takes it down
// again.
struct Demo {
    QTemporaryDir home;
    Settings settings{home.filePath("velmora.conf")};
    FixedColorScheme scheme{false};
    int quits = 0;
    // Declared last because the app is given pointers to settings and scheme, which must outlive
    // it.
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
        // The app goes first, while the counting hook is still in place; the hook captures this,
        // so it is then replaced by one that does not.
        app.reset();
        MainWindow::quitApplication = [] { QCoreApplication::quit(); };
    }
    MainWindow& window() { return app->window(); }
    DownloadsStore& store() { return *app->gate().store(); }
};

// A short synthetic session, "fora.xrz" in `dir`.
inline QString sessionFile(const QTemporaryDir& dir) {
    fixture::Scenario s = fixture::basic_scenario(3, 5);
    s.date = fixture::xrk_date({2024, 3, 7});
    const fixture::Bytes b = fixture::make_xrz(fixture::make_xrk(s));
    const QString path = dir.filePath("fora.xrz");
    // The file is closed when f goes out of scope, so the data is written out before the caller
    // receives the path.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
    return path;
}

}  // namespace shelltest
