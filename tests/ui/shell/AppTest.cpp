// The program as it starts: demo mode (no keyring, no network, no server, the demo folder beside
// the library and never the library itself), live mode without a session (the sign-in screens,
// the file commands off), the legacy demo flag, and the menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <map>

#include "SettingsWindow.h"
#include "ZavoraApp.h"
#include "ZavoraUI/account/AccountRows.h"
#include "ZavoraUI/entry/EntryScreen.h"
#include "ZavoraUI/kit/MessageLook.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Theme.h"
#include "ZavoraUI/shell/Aparencia.h"
#include "ZavoraUI/shell/ConfigPage.h"
#include "ZavoraUI/shell/MainWindow.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"
#include "ZavoraUI/shell/WindowPlacement.h"
#include "cloud/CloudLogin.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "downloads/DownloadsStore.h"
#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"
#include "support/Clock.h"
#include "support/MemoryPasswordStore.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

class CountingNetwork : public QNetworkAccessManager {
public:
    int requests = 0;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* data) override {
        ++requests;
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

struct Program {
    QTemporaryDir home;
    Settings settings{home.filePath("velmora.conf")};
    FixedColorScheme scheme{false};
    CountingNetwork http;
    int keyringOpened = 0;
    int liveStoresBuilt = 0;

    ZavoraApp::Services services(const QStringList& arguments) {
        ZavoraApp::Services s;
        s.arguments = arguments;
        s.settings = &settings;
        s.environment = {};
        s.libraryRoot = home.filePath("Documents/Zavora");
        s.secrets = [this] {
            ++keyringOpened;
            return std::make_shared<MemoryPasswordStore>();
        };
        s.makeStore = [this](const QString& root) {
            ++liveStoresBuilt;
            return std::make_unique<DownloadsStore>(SessionStorage(root),
                                                    DownloadsStore::Clients{});
        };
        s.makeDemoStore = [](const QString& root) {
            auto dash = std::make_shared<MockDashClient>(MockDashData::device(),
                                                         MockDashData::sessions(), false, 0.0);
            return DownloadsStore::mock(root, dash);
        };
        s.colorScheme = &scheme;
        s.network = OnlineWatch::Source::manual;
        s.http = &http;
        s.updates = false;
        return s;
    }
};

}  // namespace

TEST(ZavoraApp, DemoModeOpensTheDemoWindowWithoutKeyringNetworkOrServer) {
    Program p;
    ZavoraApp app(p.services({"velmora", "--demonstracao"}));
    app.show();
    QTest::qWait(300);  // the window's start tasks run (search loop, local-network check)
    EXPECT_TRUE(app.demo());
    EXPECT_TRUE(app.gate().demo());
    EXPECT_EQ(p.keyringOpened, 0);
    EXPECT_EQ(p.liveStoresBuilt, 0);
    EXPECT_EQ(p.http.requests, 0);
    EXPECT_EQ(app.window().windowTitle(), QStringLiteral("Velmora — Demonstração"));
    ASSERT_NE(app.window().demoBadge(), nullptr);
    EXPECT_TRUE(app.window().demoBadge()->isVisible());
    EXPECT_TRUE(app.window().demoBadge()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The badge has a place of its own at the right of the menu bar: it covers nothing of the
    // content (no scroll bar, no panel, no frame).
    QLabel* badge = app.window().demoBadge();
    const QRect onWindow(badge->mapTo(&app.window(), QPoint(0, 0)), badge->size());
    EXPECT_GT(onWindow.left(), app.window().width() / 2);
    EXPECT_FALSE(onWindow.intersects(app.window().centralWidget()->geometry()));
    EXPECT_TRUE(app.window().menuBar()->geometry().contains(onWindow));
    ASSERT_NE(app.window().gateView()->root(), nullptr);
    EXPECT_EQ(app.window().gateView()->entry(), nullptr);
    EXPECT_TRUE(app.window().importAction()->isEnabled());
    EXPECT_TRUE(app.window().openFolderAction()->isEnabled());
    // The demo library is "Zavora (Mock)" beside the library folder, which stays untouched.
    const QString demoRoot = app.gate().store()->storage().root();
    EXPECT_EQ(QDir::cleanPath(demoRoot),
              QDir::cleanPath(p.home.filePath("Documents/Zavora (Mock)")));
    EXPECT_FALSE(QDir(p.home.filePath("Documents/Zavora")).exists());
    EXPECT_EQ(app.window().minimumSize(), QSize(900, 600));
}

// The about box keeps the width every message of the program has, its icon set or not.
TEST(ZavoraApp, TheAboutBoxIsAsWideAsTheProgramsOtherMessages) {
    Program p;
    ZavoraApp app(p.services({"velmora", "--demonstracao"}));
    app.show();
    app.window().aboutAction()->trigger();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            box = app.window().findChild<QMessageBox*>();
            return box && box->isVisible();
        },
        5000));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Sobre o Velmora"));
    EXPECT_GE(box->width(), MessageLook::minimumWidth);
    EXPECT_FALSE(box->iconPixmap().isNull());
    box->close();
}

// The demo graph has no backend: its account section is the single row that says so, not the
// rows of a cloud that is merely not set up yet.
TEST(ZavoraApp, DemoModesAccountSectionSaysItIsUnavailable) {
    Program p;
    ZavoraApp app(p.services({"velmora", "--demonstracao"}));
    app.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(app.gate().store()->cloud(), nullptr);
    RootView* root = app.window().gateView()->root();
    ASSERT_NE(root, nullptr);
    root->state().selectTab(MainTab::config);
    root->state().setConfigSection(ConfigSection::account);
    QCoreApplication::processEvents();
    auto* rows = app.window().findChild<AccountRows*>();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->kind(), AccountRules::Rows::demo);
    ASSERT_NE(rows->single(), nullptr);
    EXPECT_EQ(rows->single()->title(), QStringLiteral("Conta"));
    EXPECT_EQ(rows->single()->detail(), QStringLiteral("Indisponível no modo demonstração."));
}

// A screen of the size a test needs, in place of the offscreen platform's own.
class ScreenOf {
public:
    explicit ScreenOf(QRect area) : m_saved(WindowPlacement::freeArea) {
        WindowPlacement::freeArea = [area](const QWidget&) { return area; };
    }
    ~ScreenOf() { WindowPlacement::freeArea = m_saved; }

private:
    std::function<QRect(const QWidget&)> m_saved;
};

TEST(ZavoraApp, TheWindowComesBackAtTheSizeAndPlaceItHadWhenItClosed) {
    Program p;
    ScreenOf large({0, 0, 1920, 1080});
    QRect placed;
    {
        ZavoraApp app(p.services({"velmora", "--demonstracao"}));
        app.show();
        QCoreApplication::processEvents();
        app.window().resize(960, 620);
        app.window().move(36, 40);
        QCoreApplication::processEvents();
        placed = app.window().geometry();
        ASSERT_NE(placed.size(), QSize(1200, 760));
        app.window().close();
    }
    EXPECT_FALSE(p.settings.text(WindowPlacement::storageKey).isEmpty());
    ZavoraApp again(p.services({"velmora", "--demonstracao"}));
    again.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.window().geometry(), placed);

    // A text that does not restore: the first window, its default size fitted to the screen
    // and centred on it.
    p.settings.setValue(WindowPlacement::storageKey, QStringLiteral("não é geometria"));
    ZavoraApp spoiled(p.services({"velmora", "--demonstracao"}));
    EXPECT_EQ(spoiled.window().geometry(),
              WindowPlacement::fitted({0, 0, 1200, 760}, {0, 0, 1920, 1080},
                                      WindowPlacement::frameAllowance, {900, 600}, true));
    EXPECT_EQ(spoiled.window().size(), QSize(1200, 760));
}

TEST(ZavoraApp, TheWindowFitsASmallScreenFirstAndAfterAPlacementStoredOnALargerOne) {
    Program p;
    {
        // Stored on a large monitor: 1400 x 900 at (300, 100).
        ScreenOf large({0, 0, 2560, 1440});
        ZavoraApp app(p.services({"velmora", "--demonstracao"}));
        app.show();
        QCoreApplication::processEvents();
        app.window().setGeometry(300, 100, 1400, 900);
        QCoreApplication::processEvents();
        app.window().close();
    }
    ScreenOf small({0, 0, 1000, 640});
    {
        ZavoraApp app(p.services({"velmora", "--demonstracao"}));
        EXPECT_EQ(app.window().geometry(), QRect(0, 32, 1000, 608));  // the title bar on screen
    }
    Program first;  // nothing stored
    ZavoraApp app(first.services({"velmora", "--demonstracao"}));
    EXPECT_EQ(app.window().geometry(), QRect(0, 32, 1000, 608));
    // The screen under the menu bar fits in what is left: nothing is cut off at the bottom.
    app.show();
    QCoreApplication::processEvents();
    EXPECT_LE(app.window().minimumSizeHint().height(), 608);
    const QRect content = app.window().centralWidget()->geometry();
    EXPECT_LE(content.bottom(), app.window().rect().bottom());
    EXPECT_EQ(content.top(), app.window().menuBar()->geometry().bottom() + 1);
}

TEST(ZavoraApp, QtsOwnDialogsSpeakPortugueseAndNoNameIsAppendedToTheTitle) {
    const QLocale before;
    ASSERT_TRUE(ZavoraApp::loadQtTranslations(*qApp));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "File &name:"),
              QStringLiteral("File &name:"));
    // The file chooser's type column, whose texts Qt's translations lack, and Qt's widgets'
    // locale (file types, calendars) are Portuguese too, whatever the computer's language.
    EXPECT_EQ(QLocale().name(), QStringLiteral("pt_BR"));
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Vídeos do kart")));
    QFileSystemModel files;
    const QModelIndex root = files.setRootPath(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return files.rowCount(root) == 1; }, 5000));
    EXPECT_EQ(files.index(0, 2, root).data().toString(), QStringLiteral("Pasta"));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Shortcut"),
              QStringLiteral("Atalho"));
    QLocale::setDefault(before);
    EXPECT_FALSE(ZavoraApp::loadQtTranslations(*qApp, QStringLiteral("/pasta/que/nao/existe")));
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) QCoreApplication::removeTranslator(t);
    // The program names itself without a display name, which the desktop's window title would
    // get appended ("Velmora — Demonstração — Velmora").
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    ZavoraApp::identify(QStringLiteral("9.9"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("velmora"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("9.9"));
    EXPECT_EQ(MainWindow::title(true), QStringLiteral("Velmora — Demonstração"));
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
}

// Qt's file chooser writes dates in the environment's time locale: the program makes it
// Brazilian Portuguese before starting, and leaves every other category as the user set it.
TEST(ZavoraApp, TheTimeLocaleBecomesPortugueseAndNothingElseChanges) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        Env before;
        bool installed;
        Env after;
    } cases[] = {
        {"English system",
         {{"LANG", "en_US.UTF-8"}},
         true,
         {{"LANG", "en_US.UTF-8"}, {"LC_TIME", "pt_BR.UTF-8"}}},
        {"no locale at all", {}, true, {{"LC_TIME", "pt_BR.UTF-8"}}},
        {"English times",
         {{"LANG", "pt_BR.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}},
         true,
         {{"LANG", "pt_BR.UTF-8"}, {"LC_TIME", "pt_BR.UTF-8"}}},
        {"LC_ALL spread over LANG",
         {{"LC_ALL", "de_DE.UTF-8"}, {"LC_NUMERIC", "fr_FR.UTF-8"}, {"LANG", "en_US.UTF-8"}},
         true,
         {{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "pt_BR.UTF-8"}}},
        {"already Portuguese", {{"LANG", "pt_BR.UTF-8"}}, true, {{"LANG", "pt_BR.UTF-8"}}},
        {"Portuguese by LC_ALL", {{"LC_ALL", "pt_PT.UTF-8"}}, true, {{"LC_ALL", "pt_PT.UTF-8"}}},
        {"pt_BR missing from the C library",
         {{"LANG", "en_US.UTF-8"}},
         false,
         {{"LANG", "en_US.UTF-8"}}},
        {"empty LC_ALL counts as unset",
         {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}},
         true,
         {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}, {"LC_TIME", "pt_BR.UTF-8"}}},
    };
    for (const Case& c : cases) {
        Env env = c.before;
        ZavoraApp::portugueseDates(
            [&](const char* name) -> std::optional<QByteArray> {
                const auto it = env.find(name);
                if (it == env.end()) return std::nullopt;
                return QByteArray::fromStdString(it->second);
            },
            [&](const char* name, const std::optional<QByteArray>& value) {
                if (value) {
                    env[name] = value->toStdString();
                } else {
                    env.erase(name);
                }
            },
            c.installed);
        EXPECT_EQ(env, c.after) << c.what;
    }
}

TEST(ZavoraApp, WithoutASessionTheSignInScreensShowAndTheFileCommandsAreOff) {
    Program p;
    ZavoraApp app(p.services({"velmora"}));
    app.show();
    EXPECT_FALSE(app.demo());
    EXPECT_EQ(p.keyringOpened, 1);
    EXPECT_EQ(app.window().windowTitle(), QStringLiteral("Velmora"));
    EXPECT_EQ(app.window().demoBadge(), nullptr);
    ASSERT_NE(app.window().gateView()->entry(), nullptr);
    EXPECT_FALSE(app.gate().notice());
    EXPECT_FALSE(app.window().importAction()->isEnabled());
    EXPECT_FALSE(app.window().openFolderAction()->isEnabled());
    EXPECT_FALSE(app.window().sidebarAction()->isEnabled());
    EXPECT_TRUE(app.window().preferencesAction()->isEnabled());
    EXPECT_EQ(app.window().importAction()->shortcut(), QKeySequence("Ctrl+Shift+I"));
    EXPECT_EQ(app.window().openFolderAction()->shortcut(), QKeySequence("Ctrl+Shift+O"));
    EXPECT_EQ(app.window().preferencesAction()->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(app.window().quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(app.window().sidebarAction()->shortcut(), QKeySequence("Ctrl+Alt+S"));
    // Without an update configuration there is no update item.
    EXPECT_EQ(app.window().updatesAction(), nullptr);
    // Triggering a disabled command by hand finds no store and does nothing.
    app.window().importAction()->trigger();
    EXPECT_EQ(p.liveStoresBuilt, 0);
}

TEST(ZavoraApp, AnArgumentCountsOnlyWhenItIsExactlyTheDemoFlag) {
    EXPECT_TRUE(ZavoraApp::demoRequested({"--demonstracao"}));
    EXPECT_FALSE(ZavoraApp::demoRequested({"--demonstracao=1"}));
    EXPECT_FALSE(ZavoraApp::demoRequested({"--Demonstracao"}));
    EXPECT_FALSE(ZavoraApp::demoRequested({"--demonstracao-x", "x"}));
    EXPECT_FALSE(ZavoraApp::demoRequested({}));
}

TEST(ZavoraApp, TheLegacyDemoFlagIsCopiedOnceWhenItIsABooleanAndTheNewKeyIsAbsent) {
    struct Case {
        std::optional<QVariant> legacy;
        std::optional<QVariant> current;
        std::optional<bool> after;
    };
    const Case cases[] = {
        {true, std::nullopt, true},
        {false, std::nullopt, false},
        {true, false, false},
        {QStringLiteral("sim"), std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        Settings s(dir.filePath("v.conf"));
        if (c.legacy) s.setValue("usarDispositivoSimulado", *c.legacy);
        if (c.current) s.setValue("modoDemonstracao", *c.current);
        ZavoraApp::migrateDemoFlag(s);
        EXPECT_EQ(s.flag("modoDemonstracao"), c.after);
        EXPECT_EQ(s.contains("usarDispositivoSimulado"), c.legacy.has_value());
    }
}

TEST(ZavoraApp, LegacyDemoFlagStillStartsInLiveMode) {
    Program p;
    p.settings.setValue("usarDispositivoSimulado", true);
    ZavoraApp app(p.services({"velmora"}));
    EXPECT_FALSE(app.demo());
    EXPECT_EQ(p.settings.flag("modoDemonstracao"), true);
}

TEST(ZavoraApp, TheStoredAppearanceIsAppliedAtStartAndThePreferencesWindowOpens) {
    Program p;
    p.settings.setValue("aparencia", "escuro");
    ZavoraApp app(p.services({"velmora", "--demonstracao"}));
    EXPECT_TRUE(Theme::instance().isDark());
    app.window().preferencesAction()->trigger();
    EXPECT_TRUE(app.settingsWindow().isVisible());
    app.settingsWindow().close();
    p.settings.setValue("aparencia", "claro");
    EXPECT_FALSE(Theme::instance().isDark());
}

// The menu bar and its menus are painted in the look of the moment, from the start and after
// every switch (in the settings or on the desktop while following it), menus opened before the
// switch included: read from the painted pixels of the bar's empty middle and of a menu.
TEST(ZavoraApp, TheMenuBarAndItsMenusFollowEveryAppearanceSwitch) {
    Program p;
    ZavoraApp app(p.services({"velmora", "--demonstracao"}));
    app.show();
    QMenuBar* bar = app.window().menuBar();
    QMenu* file = bar->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    // A menu opened and closed in the light look first.
    file->popup(bar->mapToGlobal(QPoint(0, bar->height())));
    QCoreApplication::processEvents();
    file->close();
    struct Step {
        const char* stored;
        std::optional<bool> desktopDark;
        bool dark;
    };
    const Step steps[] = {
        {"sistema", false, false}, {"escuro", false, true}, {"claro", true, false},
        {"sistema", true, true},   {"sistema", false, false},
    };
    for (const Step& s : steps) {
        const std::string what = std::string(s.stored) + (s.desktopDark == true ? "/dark" : "");
        p.settings.setValue(Aparencias::storageKey, QString::fromLatin1(s.stored));
        p.scheme.set(s.desktopDark);
        QCoreApplication::processEvents();
        ASSERT_EQ(Theme::instance().isDark(), s.dark) << what;
        const QColor want = Palette{s.dark}.detail();
        const QImage painted = bar->grab().toImage();
        EXPECT_EQ(painted.pixelColor(painted.width() / 2, painted.height() / 2).name(), want.name())
            << what;
        file->popup(bar->mapToGlobal(QPoint(0, bar->height())));
        QCoreApplication::processEvents();
        const QImage menu = file->grab().toImage();
        file->close();
        // The menu's background, at its right end between the item texts and the frame.
        const QColor back = menu.pixelColor(menu.width() - 4, menu.height() / 2);
        EXPECT_EQ(back.lightness() < 128, s.dark) << what << " " << back.name().toStdString();
    }
}

// The program ends after its event loop has returned: what its teardown stopped (the store's
// search loop asleep on the clock, a listing's timer) still ends, and nothing is left waiting
// on the clock, holding its coroutine's frame and data.
TEST(ZavoraApp, WhenTheProgramEndsNothingItStoppedIsLeftWaiting) {
    Program p;
    FakeClock clock;
    ZavoraApp::Services s = p.services({"velmora", "--demonstracao"});
    s.clock = &clock;
    s.makeDemoStore = [&clock](const QString& root) {
        auto dash = std::make_shared<MockDashClient>(MockDashData::device(),
                                                     MockDashData::sessions(), false, 0.0);
        DownloadsStore::Options o;
        o.clock = &clock;
        o.sync = false;
        return std::make_unique<DownloadsStore>(SessionStorage(root), DownloadsStore::Clients{dash},
                                                o, nullptr);
    };
    auto app = std::make_unique<ZavoraApp>(s);
    app->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->gate().store()->isSearching(); }, 5000));
    clock.advance(std::chrono::seconds(0));
    ASSERT_GT(clock.pending(), 0u);  // the search loop waits for its next step
    app.reset();
    EXPECT_EQ(clock.pending(), 0u);
}

// A library whose rows lack the digest of their files (a store cut short, an older version) opens
// without reading those files; once the window shows, the digests are read in the background and
// the rows get them.
TEST(ZavoraApp, RowsWithoutTheirDigestAreCompletedInTheBackgroundOnceTheWindowShows) {
    Program p;
    const QString root = ZavoraApp::demoRoot(p.home.filePath("Documents/Zavora"));
    const SessionStorage storage(root);
    DeviceInfo dash = MockDashData::device();
    DashSession s;
    s.fileName = QStringLiteral("treino à tarde.xrz");
    s.size = 4;
    s.date = QStringLiteral("07/03/2024");
    s.time = QStringLiteral("15:00:00");
    const QString file = storage.sessionFolder(dash, s, false, std::nullopt) + s.fileName;
    {
        DownloadIndex index;
        index.markDownloaded(s, dash, StoredSession{file, std::nullopt}, std::nullopt, false,
                             std::nullopt, QDateTime::currentDateTimeUtc());
        auto bank = LocalDatabaseBank::open(storage);
        ASSERT_TRUE(bank);
        LibraryRows::save(index, *bank, storage);
        LocalDatabase::close(root);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("xrz!");
    }
    const auto digest = [](LibraryBank& bank) {
        const auto rows = bank.list(Collection::sessions);
        return rows.size() == 1 ? QJsonDocument::fromJson(rows.first().second)
                                      .object()
                                      .value("sha256")
                                      .toString()
                                : QStringLiteral("?");
    };

    ZavoraApp app(p.services({"velmora", "--demonstracao"}));
    LibraryBank* bank = app.gate().store()->bank();
    ASSERT_TRUE(bank);
    EXPECT_EQ(digest(*bank), QString());
    app.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return digest(*bank) == LocalDatabase::sha256("xrz!"); },
                                5000))
        << digest(*bank).toStdString();
    EXPECT_FALSE(app.gate().store()->completingDigests());
}

TEST(ZavoraApp, TheDemoFolderIsBesideTheLibraryFolder) {
    EXPECT_EQ(ZavoraApp::demoRoot("/home/ana/Documents/Zavora"),
              QStringLiteral("/home/ana/Documents/Zavora (Mock)"));
    EXPECT_EQ(ZavoraApp::demoRoot("/home/ana/Documents/Zavora/"),
              QStringLiteral("/home/ana/Documents/Zavora (Mock)"));
}
