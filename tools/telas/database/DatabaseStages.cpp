// The Database tab in its states: an empty library; the staged library (LibraryFixture) grouped
// by each of the six groupings; a championship chosen, its sessions by category; a scrolled table
// with its section header pinned; the inspector for one session (its laps read from the file) and
// for several; files dragged over the screen. Each picture is the tab as the window shows it:
// the sidebar beside the sessions screen.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QThread>

#include "LibraryFixture.h"
#include "Telas.h"
#include "ZavoraUI/database/DatabaseBrowser.h"
#include "ZavoraUI/database/DatabaseInspector.h"
#include "ZavoraUI/database/DatabaseSidebar.h"
#include "ZavoraUI/database/DatabaseTabState.h"
#include "ZavoraUI/database/DatabaseTable.h"
#include "ZavoraUI/database/DatabaseView.h"
#include "ZavoraUI/database/FilePanels.h"
#include "ZavoraUI/database/LapToggleList.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "ZavoraUI/kit/Palette.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"

using namespace zavora;

namespace {

// The tab: the sidebar (290 px) and the detail, owning the library it shows.
class Tab : public QWidget {
public:
    Tab(const QString& root, Settings& settings, bool staged) : m_root(root) {
        if (staged) m_staged = dbfixture::buildStaged(root);
        store = dbfixture::openStore(root);
        if (staged) dbfixture::tagStaged(store->database(), m_staged);
        state = std::make_unique<DatabaseTabState>(settings);
        browser = std::make_shared<DatabaseBrowser>(*store, *state);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        sidebar = new DatabaseSidebar(browser, this);
        sidebar->setFixedWidth(290);
        DatabaseServices services;
        services.panels = std::make_shared<ScriptedFilePanels>();
        services.desktop = std::make_shared<RecordingDesktopActions>();
        services.openAnalysis = [](const DatabaseEntry&) {};
        view = new DatabaseView(browser, settings, services, this);
        row->addWidget(sidebar);
        row->addSpacing(1);
        row->addWidget(view, 1);
        // The registries adopt the library's names as the window would when it shows.
        store->database().adopt(store->databaseEntries());
        browser->reload();
    }
    ~Tab() override {
        delete sidebar;
        delete view;
        browser.reset();
        store.reset();
        LocalDatabase::close(m_root);
    }
    const dbfixture::Staged& staged() const { return m_staged; }

    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<DatabaseTabState> state;
    std::shared_ptr<DatabaseBrowser> browser;
    DatabaseSidebar* sidebar;
    DatabaseView* view;

protected:
    void paintEvent(QPaintEvent*) override {
        // The rule between the sidebar and the detail.
        QPainter(this).fillRect(QRect(290, 0, 1, height()), Palette::of(this).rule());
    }

private:
    QString m_root;
    dbfixture::Staged m_staged;
};

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

std::unique_ptr<Tab> tab(telas::Context& ctx, bool staged = true) {
    auto t =
        std::make_unique<Tab>(ctx.home.filePath(QStringLiteral("Zavora")), ctx.settings, staged);
    t->resize(ctx.size);
    settle();
    return t;
}

telas::Builder grouped(DatabaseGrouping g) {
    return [g](telas::Context& ctx) -> std::unique_ptr<QWidget> {
        auto t = tab(ctx);
        t->state->setGrouping(g);
        settle();
        return t;
    };
}

// Waits (a few seconds at most) for the inspector's lap list to read its file.
void waitForLaps(DatabaseView* view) {
    DatabaseInspector* inspector = view->inspector();
    if (!inspector || !inspector->lapList()) return;
    inspector->lapList()->load();
    QElapsedTimer clock;
    clock.start();
    while (inspector->lapList()->state() == LapToggleList::State::loading &&
           clock.elapsed() < 5000) {
        settle();
        QThread::msleep(2);
    }
}

}  // namespace

VELMORA_TELAS(databaseStages) {
    telas::add("database", "vazia",
               [](telas::Context& ctx) -> std::unique_ptr<QWidget> { return tab(ctx, false); });
    telas::add("database", "piloto", grouped(DatabaseGrouping::driver));
    telas::add("database", "campeonato", grouped(DatabaseGrouping::championship));
    telas::add("database", "pista", grouped(DatabaseGrouping::track));
    telas::add("database", "categoria", grouped(DatabaseGrouping::kart));
    telas::add("database", "dispositivo", grouped(DatabaseGrouping::device));
    telas::add("database", "mes", grouped(DatabaseGrouping::month));
    telas::add("database", "campeonato-categorias",
               [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
                   auto t = tab(ctx);
                   t->state->setGrouping(DatabaseGrouping::championship);
                   t->state->setGroupKey(QStringLiteral("Copa São Paulo Light"));
                   settle();
                   return t;
               });
    telas::add("database", "tabela-rolada", [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
        auto t = tab(ctx);
        t->state->setGrouping(DatabaseGrouping::month);
        settle();
        QTableView* v = t->view->table()->view();
        v->verticalScrollBar()->setValue(v->rowViewportPosition(3) + 14);
        settle();
        return t;
    });
    telas::add("database", "inspetor-uma", [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
        auto t = tab(ctx);
        t->state->setSelection({t->staged().joaoMarch});
        settle();
        waitForLaps(t->view);
        settle();
        return t;
    });
    telas::add("database", "inspetor-voltas", [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
        auto t = tab(ctx);
        t->state->setSelection({t->staged().joaoMarch});
        settle();
        waitForLaps(t->view);
        // The panel scrolled down to the lap list (laid out once shown).
        t->setAttribute(Qt::WA_DontShowOnScreen);
        t->show();
        settle();
        if (auto* scroll = t->view->inspector()->findChild<QScrollArea*>())
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle();
        return t;
    });
    telas::add("database", "inspetor-varias", [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
        auto t = tab(ctx);
        const dbfixture::Staged& s = t->staged();
        t->state->setSelection({s.joaoMarch, s.joaoMarch2, s.anaMarch});
        settle();
        return t;
    });
    telas::add("database", "soltar-arquivos", [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
        auto t = tab(ctx);
        t->view->setDropping(true);
        settle();
        return t;
    });
    telas::add("database", "busca-marcas-ocultas",
               [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
                   auto t = tab(ctx);
                   t->state->setSearch(QStringLiteral("interlagos silva"));
                   t->state->setSelection({t->staged().anaMarch});
                   settle();
                   return t;
               });
}
