// The Database tab's panes (see DatabasePanes.h).
#include "ZavoraUI/database/DatabasePanes.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ZavoraUI/database/DatabaseBrowser.h"
#include "ZavoraUI/database/DatabaseSidebar.h"
#include "ZavoraUI/database/DatabaseTabState.h"
#include "ZavoraUI/database/SectionPages.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/nav/Navigation.h"
#include "ZavoraUI/nav/ScreenState.h"
#include "analysis/model/AnalysisState.h"

namespace zavora {

// Provides the two panes of a tab: a sidebar and a stacked detail that shows the page of the
// section chosen in DatabaseTabState. The detail builds a section's page the first time it is
// needed and falls back to a shared note when there is none. Both panes hold the same
// DatabaseBrowser through a shared_ptr. databasePanes() also creates the tab's state and ties it
// to the window's ScreenState in both directions; setters that ignore equal values stop a change
// from going round in circles.
DatabaseDetail::DatabaseDetail(std::shared_ptr<DatabaseBrowser> browser, Settings& settings,
                               DatabaseServices services, QWidget* parent)
    : QStackedWidget(parent), m_browser(std::move(browser)), m_settings(settings),
      m_services(services) {
    // m_services was copied from the parameter before this move, since pages built later in
    // follow() need the services too.
    m_sessions = new DatabaseView(m_browser, settings, std::move(services), this);
    m_elsewhere = new QWidget(this);
    auto* column = new QVBoxLayout(m_elsewhere);
    auto* note = new QLabel(m_elsewhere);
    note->setTextFormat(Qt::PlainText);
    note->setFont(Fonts::sans(Fonts::heading2, QFont::DemiBold));
    note->setForegroundRole(QPalette::PlaceholderText);
    note->setObjectName(QStringLiteral("secao"));
    column->addWidget(note, 0, Qt::AlignCenter);
    addWidget(m_sessions);
    addWidget(m_elsewhere);
    // The signal reports only later changes, so follow() is called once by hand for the section
    // already chosen.
    connect(&m_browser->state(), &DatabaseTabState::sectionChanged, this, &DatabaseDetail::follow);
    follow();
}

void DatabaseDetail::follow() {
    const DatabaseSection s = m_browser->state().section();
    if (s == DatabaseSection::sessions) {
        setCurrentWidget(m_sessions);
        return;
    }
    // Tests for the key and not for a non-null page: a section without a page is stored as
    // nullptr, so buildSectionPage() is not asked again at each visit.
    if (!m_pages.contains(s)) {
        const SectionPageContext ctx{m_browser->store(), m_browser->state(), m_settings,
                                     m_services, this};
        QWidget* page = buildSectionPage(s, ctx);
        if (page) addWidget(page);
        m_pages.insert(s, page);
    }
    if (QWidget* page = m_pages.value(s)) {
        setCurrentWidget(page);
        return;
    }
    // One label serves every section without a page, so its text is set again at each visit.
    if (auto* note = m_elsewhere->findChild<QLabel*>(QStringLiteral("secao")))
        note->setText(DatabaseSections::title(s) + QStringLiteral(": em breve"));
    setCurrentWidget(m_elsewhere);
}

DatabasePanes makeDatabasePanes(DownloadsStore& store, DatabaseTabState& state, Settings& settings,
                                DatabaseServices services, QWidget* parent) {
    // The browser ends with its last shared owner. The detail keeps settings by reference, so the
    // caller's object has to outlive it.
    auto browser = std::make_shared<DatabaseBrowser>(store, state);
    DatabasePanes panes;
    panes.sidebar = new DatabaseSidebar(browser, parent);
    panes.detail = new DatabaseDetail(browser, settings, std::move(services), parent);
    return panes;
}

namespace {

// Copies the window's Database values into the tab's state (setters ignore equal values).
void follow(DatabaseTabState& tab, const ScreenState& root) {
    tab.setSection(root.dbSection());
    // Setting a grouping clears the group, even the same grouping: only a new one is set.
    if (tab.grouping() != root.dbGrouping()) tab.setGrouping(root.dbGrouping());
    // The group goes in after the grouping, because a new grouping clears the group and would undo
    // this line if it came later.
    tab.setGroupKey(root.dbGroupKey());
    tab.setSearch(root.dbSearch());
    tab.setSort(root.dbSort());
    tab.setSelection(root.dbSelection());
}

}  // namespace

TabPanes databasePanes(TabContext& ctx) {
    ScreenState& root = ctx.state;
    auto* tab = new DatabaseTabState(ctx.settings);
    // The window's values are copied before the connections below exist, so this first copy is not
    // written back to the window.
    follow(*tab, root);
    QObject::connect(&root, &ScreenState::databaseChanged, tab,
                     [tab, &root] { follow(*tab, root); });
    QObject::connect(tab, &DatabaseTabState::sectionChanged, &root,
                     [tab, &root] { root.setDbSection(tab->section()); });
    QObject::connect(tab, &DatabaseTabState::groupingChanged, &root, [tab, &root] {
        // The same check as in follow(): a grouping that only comes back from the window is not
        // set a second time.
        if (root.dbGrouping() != tab->grouping()) root.setDbGrouping(tab->grouping());
    });
    QObject::connect(tab, &DatabaseTabState::groupKeyChanged, &root,
                     [tab, &root] { root.setDbGroupKey(tab->groupKey()); });
    QObject::connect(tab, &DatabaseTabState::searchChanged, &root,
                     [tab, &root] { root.setDbSearch(tab->search()); });
    QObject::connect(tab, &DatabaseTabState::sortChanged, &root,
                     [tab, &root] { root.setDbSort(tab->sort()); });
    QObject::connect(tab, &DatabaseTabState::selectionChanged, &root,
                     [tab, &root] { root.setDbSelection(tab->selection()); });

    DatabaseServices services;
    // The callback outlives this call, so it captures a plain pointer to the navigation object and
    // not ctx. The navigation and the analysis layout must therefore outlive the panes.
    Navigation* navigation = &ctx.navigation;
    services.openAnalysis = [navigation](const DatabaseEntry& e) {
        emit navigation->openAnalysis(e);
    };
    services.navigation = navigation;
    services.analysisLayout = &ctx.analysis.layout();
    auto browser = std::make_shared<DatabaseBrowser>(ctx.store, *tab);
    // The tab's state lives as long as the browser both panes share.
    tab->setParent(browser.get());
    // The local shared_ptr ends with this return. The copies given to the panes keep the browser
    // alive, and with it the tab's state, which is its child.
    return {new DatabaseSidebar(browser, ctx.parent),
            new DatabaseDetail(browser, ctx.settings, std::move(services), ctx.parent)};
}

}  // namespace zavora
