// The administration tab's panes (see AdminPanes.h).
#include "ZavoraUI/admin/AdminPanes.h"

#include "ZavoraUI/admin/AdminConsole.h"
#include "ZavoraUI/admin/AdminView.h"
#include "ZavoraUI/nav/Navigation.h"
#include "ZavoraUI/nav/ScreenState.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

// Builds the console over the store's sync driver and returns the sidebar and detail view that
// share it, or placeholders when there is no driver. A section picked in the sidebar goes to the
// screen state, whose change signal then moves the console.
TabPanes adminPanes(TabContext& ctx) {
    CloudSync* cloud = ctx.store.cloud();
    if (!cloud) return placeholderPanes(MainTab::admin, ctx);
    ScreenState* state = &ctx.state;
    Navigation* navigation = &ctx.navigation;
    auto* console = new AdminConsole(
        *cloud, state->adminSection(),
        [navigation](const QString& account, const QString& email, const QString& folder) {
            emit navigation->viewAccount(account, email, folder);
        });
    console->cacheRoot = [state] { return state->mirrorFolder(); };
    auto* view = new AdminView(*console, ctx.parent);
    // From here the view owns the console and destroys it; the connection below ends with the
    // console too.
    console->setParent(view);
    QObject::connect(state, &ScreenState::adminSectionChanged, console,
                     [console, state] { console->setSection(state->adminSection()); });
    auto* sidebar = new AdminSidebar(
        *console, [state](int section) { state->setAdminSection(AdminSection(section)); },
        ctx.parent);
    return {sidebar, view};
}

}  // namespace zavora
