// Start-up in order, and the two object graphs.
#include "ZavoraApp.h"

#include <locale.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "Atualizador.h"
#include "SettingsWindow.h"
#include "ZavoraUI/kit/Theme.h"
#include "ZavoraUI/shell/Aparencia.h"
#include "ZavoraUI/shell/MainWindow.h"
#include "ZavoraUI/shell/WindowPlacement.h"
#include "cloud/CloudConfig.h"
#include "cloud/CloudLogin.h"
#include "cloud/CloudSync.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "devices/TempDownloads.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionStorage.h"
#include "platform/SystemNotifier.h"
#include "support/KeychainPasswordStore.h"
#include "support/MemoryPasswordStore.h"
#include "support/Settings.h"

namespace zavora {

namespace {
// Builds the whole program from one set of services and takes it apart again. The static functions
// prepare what Qt and the C library read early (names, translations, locale variables) and need no
// ZavoraApp object, while Services::live gathers the real settings, configuration and store
// factories. The constructor then chains its objects: the settings feed the appearance and the
// sign-in model, the gate is built on that model and the window on the gate. Later objects are
// handed references to earlier ones, so the order of construction and of destruction both matter.
const QString demoKey = QStringLiteral("modoDemonstracao");
const QString legacyDemoKey = QStringLiteral("usarDispositivoSimulado");

// Texts of Qt's file chooser that Debian's Qt 6.4 translations lack (the file type column said
// "Folder"): given here, for their one context.
class FileChooserTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    // No file is loaded into this translator, so the base class would call it empty, and
    // installTranslator returns false for an empty translator without announcing the language
    // change.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        static const std::pair<const char*, const char*> texts[] = {
            {"Folder", "Pasta"},
            {"Drive", "Unidade"},
            {"Shortcut", "Atalho"},
            {"Unknown", "Desconhecido"},
        };
        for (const auto& [english, portuguese] : texts)
            if (qstrcmp(source, english) == 0) return QString::fromUtf8(portuguese);
        // A null string means "not mine": Qt then asks the next translator, and shows the source
        // text if none answers.
        return {};
    }
};

// The locale categories that LC_ALL stands for besides the time.
const char* const otherCategories[] = {
    "LC_CTYPE", "LC_NUMERIC", "LC_COLLATE",   "LC_MONETARY",    "LC_MESSAGES",       "LC_PAPER",
    "LC_NAME",  "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION",
};
}  // namespace

// The pointers not set here (colour scheme, network access, clock) stay null. The secrets store is
// given as a function, so nothing of the keyring is created until the constructor calls it, which
// demo mode does not do.
ZavoraApp::Services ZavoraApp::Services::live(const QStringList& arguments) {
    Services s;
    s.arguments = arguments;
    s.settings = &Settings::standard();
    s.environment = CloudConfig::processEnvironment();
    s.development = CloudConfig::isDevelopmentBuild;
    s.libraryRoot = SessionStorage::defaultRoot();
    s.secrets = [] { return std::make_shared<KeychainPasswordStore>(CloudLogin::keychainService); };
    const CloudConfig config = CloudConfig::load(*s.settings, s.environment, s.development);
    s.site = config.url;
    // The configuration is captured by value because the function outlives this call. Stores made
    // later therefore use the configuration as it was loaded here.
    s.makeStore = [config](const QString& root) {
        std::unique_ptr<DownloadsStore> store = DownloadsStore::live(root, config);
        store->notifier = std::make_shared<SystemNotifier>();
        return store;
    };
    s.makeDemoStore = [](const QString& root) {
        auto dash = std::make_shared<MockDashClient>(MockDashData::device(),
                                                     MockDashData::sessions(), false, 0.08);
        std::unique_ptr<DownloadsStore> store = DownloadsStore::mock(root, dash);
        store->notifier = std::make_shared<SystemNotifier>();
        return store;
    };
    return s;
}

void ZavoraApp::identify(const QString& version) {
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QCoreApplication::setApplicationVersion(version);
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
}

bool ZavoraApp::loadQtTranslations(QCoreApplication& app, const QString& folder) {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Qt asks the translator installed last first. This one goes in before Qt's own, so it only
    // fills the gaps that one leaves, and it stays installed even when the load below fails.
    QCoreApplication::installTranslator(new FileChooserTexts(&app));
    auto* translator = new QTranslator(&app);
    const QString where =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qt"),
                          QStringLiteral("_"), where) ||
        !QCoreApplication::installTranslator(translator)) {
        // Destroying a translator also removes it from the application, so this is right whether
        // the load or the installation failed.
        delete translator;
        return false;
    }
    return true;
}

// Works only through `get` and `set`, so it can run on a made-up environment. With
// LC_ALL=en_US.UTF-8 the result is LANG=en_US.UTF-8, LC_TIME=pt_BR.UTF-8 and no LC_ALL; with only
// LC_TIME=pt_PT.UTF-8 nothing changes, since any value starting with "pt" counts as Portuguese.
void ZavoraApp::portugueseDates(const EnvGet& get, const EnvSet& set, bool portugueseInstalled) {
    if (!portugueseInstalled) return;
    const auto given = [&](const char* name) -> std::optional<QByteArray> {
        std::optional<QByteArray> value = get(name);
        // The C library treats an empty locale variable as unset, so the search has to go on to
        // the next one.
        if (value && value->isEmpty()) value.reset();
        return value;
    };
    // The C library's own precedence for the time category: LC_ALL, then LC_TIME, then LANG.
    const std::optional<QByteArray> all = given("LC_ALL");
    std::optional<QByteArray> time = all ? all : given("LC_TIME");
    if (!time) time = given("LANG");
    if (time && time->startsWith("pt")) return;
    if (all) {
        // LC_ALL would override the time: it becomes LANG, which every category but the time
        // then follows, as before.
        set("LC_ALL", std::nullopt);
        // While LC_ALL was set, these variables had no effect. Left in place, an old
        // LC_NUMERIC=de_DE.UTF-8 would suddenly apply once LC_ALL is gone.
        for (const char* category : otherCategories) set(category, std::nullopt);
        set("LANG", *all);
    }
    set("LC_TIME", QByteArrayLiteral("pt_BR.UTF-8"));
}

void ZavoraApp::portugueseDates() {
    // newlocale answers null when the locale is not installed and, unlike setlocale, leaves the
    // process's current locale alone.
    locale_t probe = newlocale(LC_TIME_MASK, "pt_BR.UTF-8", locale_t(nullptr));
    if (probe) freelocale(probe);
    portugueseDates(
        [](const char* name) -> std::optional<QByteArray> {
            if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
            return qgetenv(name);
        },
        [](const char* name, const std::optional<QByteArray>& value) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        },
        probe != nullptr);
}

// The match is exact and case-sensitive: "--demonstracao=1" does not count.
bool ZavoraApp::demoRequested(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--demonstracao"));
}

// Once the new key exists, whatever its value, the old one is no longer consulted, so a later
// choice is not overwritten. A legacy false is copied as well, and the legacy key itself is left
// in place.
void ZavoraApp::migrateDemoFlag(Settings& settings) {
    if (settings.contains(demoKey)) return;
    const std::optional<bool> legacy = settings.flag(legacyDemoKey);
    if (legacy) settings.setValue(demoKey, *legacy);
}

QString ZavoraApp::demoRoot(const QString& libraryRoot) {
    // cleanPath drops a trailing slash. Without it "/home/ana/Zavora/" would give itself as the
    // parent, and the demo folder would land inside the real library instead of beside it.
    const QFileInfo root(QDir::cleanPath(libraryRoot));
    return QDir(root.absolutePath()).filePath(QStringLiteral("Zavora (Mock)"));
}

// m_settings is bound from m_services, not from the moved-out parameter. That works because
// m_services is declared first in the class and so is initialised first.
ZavoraApp::ZavoraApp(Services services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_settings(m_services.settings ? *m_services.settings : Settings::standard()) {
    // 0. Downloads of programs that ended mid-transfer (killed, crashed) leave nothing behind.
    TempDownloads::purge();
    // 1. Appearance, then the brand and the theme in that appearance.
    ColorSchemeSource* scheme = m_services.colorScheme;
    // A scheme passed in stays the caller's; the portal one is owned here, declared before the
    // appearance controller so that it is destroyed after it.
    if (!scheme) {
        m_ownScheme = std::make_unique<PortalColorScheme>();
        scheme = m_ownScheme.get();
    }
    m_appearance = std::make_unique<AppearanceController>(m_settings, scheme);
    Theme::instance().install(m_appearance->isDark());
    m_appearance->apply();
    // 2. The update hook, before any window or menu exists.
    if (m_services.updates) Atualizador::shared();
    // 3. The legacy demo flag, then demo mode from the arguments alone.
    migrateDemoFlag(m_settings);
    // The first argument is the program's own name and is left out of the search.
    m_demo = demoRequested(m_services.arguments.mid(1));
    // 4. Server configuration, secrets, sign-in model.
    const CloudConfig config =
        CloudConfig::load(m_settings, m_services.environment, m_services.development);
    std::shared_ptr<WiFiPasswordStore> secrets;
    if (m_demo || !m_services.secrets) {
        secrets = std::make_shared<MemoryPasswordStore>();
    } else {
        secrets = m_services.secrets();
    }
    // Made in demo mode too, because both forms of the gate take a sign-in model.
    m_login = std::make_unique<CloudLogin>(config, secrets, m_services.http, m_services.clock);
    // 5. The graph.
    if (m_demo) {
        // The demo gate receives a finished store, whereas the live gate receives the library root
        // and the function that makes stores.
        m_gate = std::make_unique<AppGate>(
            m_services.makeDemoStore(demoRoot(m_services.libraryRoot)), *m_login);
    } else {
        m_gate = std::make_unique<AppGate>(m_services.libraryRoot, *m_login, m_services.makeStore);
    }
    GateView::Options view;
    view.site = m_services.site;
    view.clock = m_services.clock;
    view.settings = &m_settings;
    view.network = m_services.network;
    m_window = std::make_unique<MainWindow>(*m_gate, view);
    m_placement = new WindowPlacement(m_window.get(), m_settings);
    // Placed before show() is called, so the window does not first appear elsewhere and then jump.
    m_placement->place();
    connect(m_window.get(), &MainWindow::preferencesRequested, this, [this] {
        SettingsWindow& w = settingsWindow();
        w.show();
        w.raise();
        w.activateWindow();
    });
}

// The resets are explicit because members would otherwise be destroyed only after this body, too
// late for the two calls that need the stores gone. The window goes before the gate it was built
// over.
ZavoraApp::~ZavoraApp() {
    m_settingsWindow.reset();
    m_window.reset();
    m_gate.reset();
    // The stores' loops were stopped as they went; they end on the event loop, which does not
    // run again once the program is past its own loop.
    DownloadsStore::endStoppedWork();
    TempDownloads::removeOwn();
}

// Made on the first request and reused afterwards, so closing and reopening the preferences shows
// the same window.
SettingsWindow& ZavoraApp::settingsWindow() {
    if (!m_settingsWindow) m_settingsWindow = std::make_unique<SettingsWindow>(m_settings);
    return *m_settingsWindow;
}

void ZavoraApp::show() {
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

}  // namespace zavora
