// The shell: the main window over the demo store (title, badge) and over the sign-in gate
// (menus off), the root view on each tab that still shows its placeholder, the sidebar hidden,
// another account's copy with its banner, every section of the settings page, and the settings
// window. Stores are built on the picture's own home folder and start nothing.
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include "SettingsWindow.h"
#include "Telas.h"
#include "ZavoraUI/shell/AppGate.h"
#include "ZavoraUI/shell/MainWindow.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"
#include "cloud/CloudLogin.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "downloads/DownloadsStore.h"
#include "support/MemoryPasswordStore.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

// The host is under .invalid, a reserved ending that no name server resolves, so a request made by
// mistake reaches no machine. The parent owns the returned object, and callers must not delete it
// themselves.
CloudLogin* makeLogin(QObject* parent) {
    return new CloudLogin(
        CloudConfig{QUrl(QStringLiteral("https://velmora.invalid")), QStringLiteral("chave")},
        std::make_shared<MemoryPasswordStore>(), nullptr, nullptr, parent);
}

std::unique_ptr<DownloadsStore> demoStore(const QDir& home) {
    auto dash = std::make_shared<MockDashClient>(MockDashData::device(), MockDashData::sessions(),
                                                 false, 0.0);
    auto store = DownloadsStore::mock(home.filePath(QStringLiteral("Zavora (Mock)")), dash);
    // Cleared before the store leaves this function, so every view built on it finds the flag
    // already off.
    store->refreshOnOpen = false;
    return store;
}

// A root view over a quiet store, owning it.
std::unique_ptr<QWidget> root(telas::Context& ctx, std::optional<MainTab> tab,
                              const std::function<void(RootView&)>& setup = {}) {
    auto host = std::make_unique<QWidget>();
    // From release() until setParent() below nothing owns the store, so the view is built on a
    // plain reference in between.
    DownloadsStore* store = demoStore(ctx.home).release();
    RootView::Options options;
    options.tab = tab;
    options.settings = &ctx.settings;
    auto* view = new RootView(*store, options, host.get());
    // Qt deletes children in the order they were added. Giving the store its parent before the
    // view existed would put it first in that list, and it would be destroyed while the view was
    // still there.
    store->setParent(host.get());
    // The store is a child created after the view, so it goes after it.
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // The hook runs last, on a view that is complete and already in its layout, so it can change
    // the state as a user would.
    if (setup) setup(*view);
    return host;
}

// Login and gate hang from one plain owner object, which the window adopts at the end, so the
// caller only has to keep the returned widget.
std::unique_ptr<QWidget> window(telas::Context& ctx, bool demo) {
    QObject* owner = new QObject;
    CloudLogin* login = makeLogin(owner);
    std::unique_ptr<AppGate> gate;
    if (demo) {
        gate = std::make_unique<AppGate>(demoStore(ctx.home), *login);
    } else {
        // This gate gets a folder instead of a ready store, and its callback answers null whatever
        // text it is given.
        gate = std::make_unique<AppGate>(ctx.home.filePath(QStringLiteral("Zavora")), *login,
                                         [](const QString&) { return nullptr; });
    }
    GateView::Options options;
    options.settings = &ctx.settings;
    options.network = OnlineWatch::Source::manual;
    auto win = std::make_unique<MainWindow>(*gate, options);
    // The unique_ptr has to let go here, otherwise both it and the owner would delete the gate.
    gate.release()->setParent(owner);
    // Adopted last, the owner comes after any child the window made in its constructor, so those
    // are deleted before the gate and login they may use.
    owner->setParent(win.get());
    return win;
}

}  // namespace

VELMORA_TELAS(shellStages) {
    telas::add("janela", "demonstracao", [](telas::Context& ctx) { return window(ctx, true); });
    telas::add("janela", "entrar", [](telas::Context& ctx) { return window(ctx, false); });

    for (const MainTab tab :
         {MainTab::download, MainTab::database, MainTab::analise, MainTab::setup}) {
        // The tab is captured by value because the picture is built when the lambda is called,
        // after the loop variable is gone.
        telas::add("inicio", MainTabs::rawValue(tab),
                   [tab](telas::Context& ctx) { return root(ctx, tab); });
    }
    telas::add("inicio", "sem-barra-lateral", [](telas::Context& ctx) {
        return root(ctx, MainTab::download,
                    [](RootView& v) { v.state().setSidebarVisible(false); });
    });
    telas::add("inicio", "vendo-outra-conta", [](telas::Context& ctx) {
        const QString folder = ctx.home.filePath(QStringLiteral("copia"));
        // The only picture here that passes no tab. The folder is both the mirror root and the
        // copy being viewed, and the account id is a new random one on each run.
        return root(ctx, std::nullopt, [folder](RootView& v) {
            v.state().mirrorRoot = folder;
            v.state().startViewing(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                   QStringLiteral("ana@kart.example"), folder);
        });
    });

    for (const ConfigSection section : ConfigSections::all()) {
        telas::add("configuracao", ConfigSections::rawValue(section),
                   [section](telas::Context& ctx) {
                       // root() has no parameter for the section, so it travels through the
                       // settings and must be written before the view is built.
                       ctx.settings.setValue(ConfigSections::storageKey,
                                             ConfigSections::rawValue(section));
                       return root(ctx, MainTab::config);
                   });
    }
    telas::addOwnSize(
        "preferencias", "janela",
        [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
            auto prefs = std::make_unique<SettingsWindow>(ctx.settings);
            // Replaces the window type with that of a plain widget, so the preferences can be
            // drawn like the other pictures.
            prefs->setWindowFlags(Qt::Widget);
            return prefs;
        },
        QStringLiteral("A janela Preferências (Arquivo > Preferências…), no tamanho dela."));
}
