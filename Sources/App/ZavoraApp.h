// The program's composition root. First the program's own download folder is purged of what
// programs that are gone left there (TempDownloads). Then, in order: the appearance (key
// "aparencia", default "sistema"), the brand (fonts, icon, theme), the update hook, the one-time copy of the legacy
// "usarDispositivoSimulado" flag into "modoDemonstracao", demo mode (exactly when an argument is
// "--demonstracao"), the server configuration, the secrets store of the cloud session and the
// sign-in model, then one of two graphs: the demo store over the simulated dash in the folder
// "Zavora (Mock)" beside the library folder, shown at once without sign-in; or the live gate,
// which decides from the stored session between the sign-in screens and the account's library.
// Then the main window over the gate, at the size and position it had when it last closed, and
// the settings window.
//
// At the end, once the window and the stores are gone, the work they stopped is let end (a stopped
// wait resumes through the event loop, which does not run again after the program's own loop
// returned); then the program removes its own download folder.
//
// Demo mode touches no keyring (the sign-in model keeps its session in memory), no network and no
// server, and never the real library. What the graphs are built from is given as `Services`, so
// tests build the same program over a temporary home, a fake keyring and a local server.
#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "ZavoraUI/nav/OnlineWatch.h"
#include "ZavoraUI/shell/AppGate.h"

class QNetworkAccessManager;

namespace zavora {

class AppearanceController;
class WindowPlacement;
class Atualizador;
class Clock;
class CloudLogin;
class ColorSchemeSource;
class DownloadsStore;
class MainWindow;
class Settings;
class SettingsWindow;
class WiFiPasswordStore;

class ZavoraApp : public QObject {
    Q_OBJECT
public:
    struct Services {
        QStringList arguments;
        Settings* settings = nullptr;  // the program's settings
        QHash<QString, QString> environment;
        bool development = false;  // read VELMORA_SERVIDOR and VELMORA_CHAVE
        QString libraryRoot;       // the default library folder
        // The cloud session's secrets store (live mode only; demo mode keeps it in memory).
        std::function<std::shared_ptr<WiFiPasswordStore>()> secrets;
        // The live store of an account's data folder.
        std::function<std::unique_ptr<DownloadsStore>(const QString& root)> makeStore;
        // The demo store on the demo folder.
        std::function<std::unique_ptr<DownloadsStore>(const QString& root)> makeDemoStore;
        ColorSchemeSource* colorScheme = nullptr;  // none: the desktop portal
        OnlineWatch::Source network = OnlineWatch::Source::live;
        QNetworkAccessManager* http = nullptr;
        Clock* clock = nullptr;
        QUrl site;            // the service's site (terms and privacy pages)
        bool updates = true;  // create the update hook

        // The program's own: keyring, live and demo stores with the system's notifier.
        static Services live(const QStringList& arguments);
    };

    explicit ZavoraApp(Services services, QObject* parent = nullptr);
    ~ZavoraApp() override;

    // The program's names for the desktop: "velmora" (settings, desktop entry) and its version.
    // No display name is set: the platform would append it to every window title ("Velmora —
    // Demonstração — Velmora").
    static void identify(const QString& version);
    // Qt's own dialogs (file chooser, message box buttons) in Brazilian Portuguese whatever the
    // computer's language: Qt's translations ("qt_pt_BR", Debian's qt6-translations-l10n) from
    // Qt's translations folder, or from `folder` when given, the few texts of the file chooser
    // those lack ("Pasta" for "Folder"), and pt_BR as the default locale of Qt's widgets (file
    // types, calendars). Whether Qt's translations loaded.
    static bool loadQtTranslations(QCoreApplication& app, const QString& folder = {});
    // Qt's file chooser writes its dates in the system locale's time format, read once from the
    // environment: before the application exists, the time category is made Brazilian
    // Portuguese (LC_ALL is spread over LANG so that every other category stays the user's).
    // Nothing changes when the time category already is Portuguese or when the C library has no
    // "pt_BR.UTF-8" (setting it would drop the whole locale to "C"). `get` reads and `set`
    // writes (none: removes) a variable.
    using EnvGet = std::function<std::optional<QByteArray>(const char* name)>;
    using EnvSet = std::function<void(const char* name, const std::optional<QByteArray>& value)>;
    static void portugueseDates(const EnvGet& get, const EnvSet& set, bool portugueseInstalled);
    // The same over the process environment, before QApplication is made.
    static void portugueseDates();

    static bool demoRequested(const QStringList& arguments);
    static void migrateDemoFlag(Settings& settings);
    // "Zavora (Mock)" beside the library folder.
    static QString demoRoot(const QString& libraryRoot);

    bool demo() const { return m_demo; }
    AppGate& gate() const { return *m_gate; }
    CloudLogin& login() const { return *m_login; }
    MainWindow& window() const { return *m_window; }
    SettingsWindow& settingsWindow();
    AppearanceController& appearance() const { return *m_appearance; }

    void show();

private:
    Services m_services;
    Settings& m_settings;
    bool m_demo = false;
    std::unique_ptr<ColorSchemeSource> m_ownScheme;
    std::unique_ptr<AppearanceController> m_appearance;
    std::unique_ptr<CloudLogin> m_login;
    std::unique_ptr<AppGate> m_gate;
    std::unique_ptr<MainWindow> m_window;
    WindowPlacement* m_placement = nullptr;  // owned by the window
    std::unique_ptr<SettingsWindow> m_settingsWindow;
};

}  // namespace zavora
