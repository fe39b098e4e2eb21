// The shell's hooks around the analysis, through the program's own window (demo mode over a
// library that holds a fixture session): the open analysis is saved when the program quits and
// when it stops being the active application, restored when the window's root view first shows
// (in the next run), and its channels follow the library's math channels at once. The analysis
// tab itself shows the analysis sidebar and screen.
#include "Support.h"
#include "ZavoraApp.h"
#include "ZavoraUI/analysis/screen/AnalysisView.h"
#include "ZavoraUI/analysis/sidebar/AnalysisSidebar.h"
#include "ZavoraUI/kit/Panes.h"
#include "ZavoraUI/shell/Aparencia.h"
#include "ZavoraUI/shell/MainWindow.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"
#include "analysis/model/SavedAnalysis.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "math/MathChannel.h"
#include "support/MemoryPasswordStore.h"

using namespace zavora;
using namespace zavora::test;

namespace {

struct Program {
    QTemporaryDir home;
    Settings settings{home.filePath("velmora.conf")};
    FixedColorScheme scheme{false};
    QString demoRoot;

    // Outlives the program of its test: one more turn of the event loop delivers what the
    // program's stores posted as they closed (their loops' wake-ups), so that those loops end as
    // they would in the program instead of staying suspended, and leaking, at the process's end.
    ~Program() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    ZavoraApp::Services services() {
        ZavoraApp::Services s;
        s.arguments = {"velmora", "--demonstracao"};
        s.settings = &settings;
        s.environment = {};
        s.libraryRoot = home.filePath("Documents/Zavora");
        s.secrets = [] { return std::make_shared<MemoryPasswordStore>(); };
        s.makeStore = [](const QString& root) {
            return std::make_unique<DownloadsStore>(SessionStorage(root),
                                                    DownloadsStore::Clients{});
        };
        s.makeDemoStore = [this](const QString& root) {
            if (!QFile::exists(root + "/.fixture")) {
                dbfixture::LibraryBuilder b(root);
                dbfixture::SessionSpec spec;
                spec.file = QStringLiteral("a_0041.xrz");
                spec.date = QStringLiteral("02/03/2024");
                spec.time = QStringLiteral("10:12:40");
                spec.driver = QStringLiteral("João Silva");
                spec.track = QStringLiteral("GRANJA VIANA");
                spec.laps = dbfixture::laps(minuteLaps(58.4, 8));
                b.add(dbfixture::dash(QStringLiteral("Kart 7"), 6013142), spec);
                b.save();
                LocalDatabase::close(root);
                QFile mark(root + "/.fixture");
                mark.open(QIODevice::WriteOnly);
            }
            demoRoot = root;
            auto dash = std::make_shared<MockDashClient>(MockDashData::device(),
                                                         MockDashData::sessions(), false, 0.0);
            return DownloadsStore::mock(root, dash);
        };
        s.colorScheme = &scheme;
        s.network = OnlineWatch::Source::manual;
        s.updates = false;
        return s;
    }
};

RootView* rootOf(ZavoraApp& app) { return app.window().gateView()->root(); }

// The first readable entry of the program's library, opened as its analysis.
void openFirst(ZavoraApp& app) {
    AnalysisState& analysis = rootOf(app)->analysis();
    DownloadsStore& store = *app.gate().store();
    for (const DatabaseEntry& e : store.databaseEntries()) {
        if (!e.fileExists || !e.session.fileName.startsWith("a_0041")) continue;
        QCoro::Task<> loading = analysis.load(e, false);
        ASSERT_TRUE(waitUntil([&] { return !analysis.loading(); }));
        ASSERT_EQ(analysis.sessions().size(), 1u);
        return;
    }
    FAIL() << "no fixture session";
}

std::optional<SavedAnalysis> stored(Program& p) {
    return SavedAnalysis::decode(p.settings.text(SavedAnalysis::settingsKey(p.demoRoot)).toUtf8());
}

}  // namespace

TEST(AnalysisShell, TheAnalysisTabShowsTheAnalysisSidebarAndScreen) {
    Program p;
    ZavoraApp app(p.services());
    app.show();
    spin();
    RootView* root = rootOf(app);
    ASSERT_NE(root, nullptr);
    root->state().selectTab(MainTab::analise);
    spin();
    EXPECT_NE(qobject_cast<AnalysisSidebar*>(root->currentSidebar()), nullptr);
    EXPECT_NE(qobject_cast<AnalysisView*>(root->currentDetail()), nullptr);
}

TEST(AnalysisShell, TheAnalysisIsSavedOnQuitAndRestoredWhenTheWindowShowsNextTime) {
    Program p;
    LapKey added{};
    {
        ZavoraApp app(p.services());
        app.show();
        spin();
        openFirst(app);
        AnalysisState& analysis = rootOf(app)->analysis();
        for (const XRKLap& l : analysis.sessions().front().data.laps()) {
            const LapKey k{0, l.number};
            if (l.kind == XRKLap::Kind::timed && !analysis.selected().contains(k)) {
                analysis.toggle(k);
                added = k;
                break;
            }
        }
        ASSERT_FALSE(stored(p) && stored(p)->selected.contains(added));
        QMetaObject::invokeMethod(qApp, "aboutToQuit");
        ASSERT_TRUE(stored(p));
        EXPECT_TRUE(stored(p)->selected.contains(added));
    }
    ZavoraApp again(p.services());
    again.show();
    AnalysisState& analysis = rootOf(again)->analysis();
    ASSERT_TRUE(waitUntil([&] { return analysis.sessions().size() == 1 && !analysis.loading(); }));
    EXPECT_TRUE(analysis.selected().contains(added));
}

TEST(AnalysisShell, TheAnalysisIsSavedWhenTheProgramStopsBeingActive) {
    Program p;
    ZavoraApp app(p.services());
    app.show();
    spin();
    openFirst(app);
    AnalysisState& analysis = rootOf(app)->analysis();
    analysis.setCursor(123.5);
    EXPECT_FALSE(stored(p) && stored(p)->cursor == 123.5);
    QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged",
                              Q_ARG(Qt::ApplicationState, Qt::ApplicationInactive));
    ASSERT_TRUE(stored(p));
    EXPECT_EQ(stored(p)->cursor, 123.5);
}

TEST(AnalysisShell, TheAnalysisChannelsFollowTheLibrarysMathChannels) {
    Program p;
    ZavoraApp app(p.services());
    app.show();
    spin();
    openFirst(app);
    AnalysisState& analysis = rootOf(app)->analysis();
    const auto has = [&](const QString& id) {
        for (const AnalysisChannel& c : analysis.channels())
            if (c.id == id) return true;
        return false;
    };
    EXPECT_FALSE(has("math:Dobro"));
    app.gate().store()->database().saveMathChannel(
        MathChannel("Dobro", "\"GPS Speed\"*2", "km/h", 10, "", ""), std::nullopt);
    spin();
    EXPECT_TRUE(has("math:Dobro"));
}

// Open sessions that leave the library close, and the analysis tab says so above the screen:
// deleted on another computer (a reload that finds its record deleted), or deleted here. The
// session still open stays, with its laps; "OK" takes the notice away and leaves the keyboard in
// the analysis.
TEST(AnalysisShell, AnOpenSessionDeletedOnAnotherComputerOrHereClosesWithANotice) {
    Library lib;
    lib.open(0, 1);
    const QList<DatabaseEntry> entries = lib.entries();
    const DatabaseEntry newest = entries.at(0), second = entries.at(1);
    RootView::Options options;
    options.tab = MainTab::analise;
    options.analysis = lib.state.get();
    options.settings = lib.settings.get();
    RootView root(*lib.store, options);
    root.resize(1200, 760);
    root.show();
    spin();
    ASSERT_EQ(lib.state->sessions().size(), 2u);
    EXPECT_TRUE(root.banners().isEmpty());

    // Another computer deletes the newest session; the sync's reload brings the deletion.
    {
        auto db = LocalDatabase::open(lib.root);
        db->remove(LocalDatabase::Collection::sessions, {newest.id()});
    }
    lib.store->reloadFromBank();
    spin();
    ASSERT_EQ(lib.state->sessions().size(), 1u);
    EXPECT_EQ(lib.state->sessions().front().entry->id(), second.id());
    ASSERT_EQ(root.banners().size(), 1);
    EXPECT_EQ(root.banners().front()->text(),
              QStringLiteral("A sessão \u201C") + newest.session.fileName +
                  QStringLiteral("\u201D foi excluída em outro computador e foi fechada."));
    // Only the analysis tab tells it.
    root.state().selectTab(MainTab::database);
    spin();
    EXPECT_TRUE(root.banners().isEmpty());
    root.state().selectTab(MainTab::analise);
    spin();
    ASSERT_EQ(root.banners().size(), 1);
    root.banners().front()->button()->click();
    spin();
    EXPECT_TRUE(root.banners().isEmpty());
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus &&
                (focus == root.currentDetail() || root.currentDetail()->isAncestorOf(focus)));

    // Deleted here, from the Database tab.
    EXPECT_EQ(lib.store->removeFromDatabase({second.id()}, false).removed,
              QStringList{second.id()});
    spin();
    EXPECT_TRUE(lib.state->sessions().empty());
    ASSERT_EQ(root.banners().size(), 1);
    EXPECT_EQ(root.banners().front()->text(),
              QStringLiteral("A sessão \u201C") + second.session.fileName +
                  QStringLiteral("\u201D foi excluída da Database e foi fechada."));
}
