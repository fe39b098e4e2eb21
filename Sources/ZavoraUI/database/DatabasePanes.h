// The Database tab's two panes, ready for the root view: the sidebar and the detail, which shows
// the sessions screen for the sessions section and each other section's page (SectionPages.h),
// built the first time the section is shown, or "‹Seção›: em breve" where a section has none. Both panes share one browser of the store's
// sessions over the tab's state; whichever pane goes last lets it go.
//
//     DatabasePanes panes = makeDatabasePanes(store, state, settings, services, parent);
//     sidebarStack->addWidget(panes.sidebar);
//     detailStack->addWidget(panes.detail);
//
// `databasePanes` is the root view's plug: the tab's state follows the window's navigation state
// (RootState) both ways, and "Abrir na Análise" goes out through the window's Navigation.
#pragma once

#include <QMap>
#include <QStackedWidget>

#include "ZavoraUI/database/DatabaseView.h"
#include "ZavoraUI/nav/Sections.h"
#include "ZavoraUI/nav/TabScreens.h"

namespace zavora {

class DatabaseSidebar;
class DatabaseTabState;
class DownloadsStore;
class Settings;

class DatabaseDetail : public QStackedWidget {
    Q_OBJECT
public:
    DatabaseDetail(std::shared_ptr<DatabaseBrowser> browser, Settings& settings,
                   DatabaseServices services, QWidget* parent = nullptr);
    DatabaseView* sessions() const { return m_sessions; }

private:
    void follow();

    std::shared_ptr<DatabaseBrowser> m_browser;
    Settings& m_settings;
    DatabaseServices m_services;
    QMap<DatabaseSection, QWidget*> m_pages;  // nullptr: the section has no page
    DatabaseView* m_sessions;
    QWidget* m_elsewhere;
};

struct DatabasePanes {
    DatabaseSidebar* sidebar = nullptr;
    DatabaseDetail* detail = nullptr;
};

DatabasePanes makeDatabasePanes(DownloadsStore& store, DatabaseTabState& state, Settings& settings,
                                DatabaseServices services, QWidget* parent = nullptr);

// The Database tab for the root view's routing table.
TabPanes databasePanes(TabContext& ctx);

}  // namespace zavora
