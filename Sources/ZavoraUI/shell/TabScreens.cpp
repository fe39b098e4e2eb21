// The routing table: one line per tab. A screen area that lands replaces its tab's placeholder
// line with its own pane builder (declared in its folder's header), for example
//     case MainTab::download: return downloadPanes(ctx);  // ZavoraUI/downloads/DownloadPanes.h
#include "ZavoraUI/nav/TabScreens.h"

#include "ZavoraUI/admin/AdminPanes.h"
#include "ZavoraUI/analysis/screen/AnalysisPanes.h"
#include "ZavoraUI/database/DatabasePanes.h"
#include "ZavoraUI/downloads/DownloadPanes.h"
#include "ZavoraUI/shell/ConfigPage.h"
#include "ZavoraUI/shell/Placeholders.h"
#include "ZavoraUI/shell/RootState.h"

namespace zavora {

TabPanes placeholderPanes(MainTab tab, TabContext& ctx) {
    return {new SidebarPlaceholder(ctx.parent), new DetailPlaceholder(tab, ctx.parent)};
}

TabPanes buildPanes(MainTab tab, TabContext& ctx) {
    switch (tab) {
        case MainTab::download:
            return downloadPanes(ctx);
        case MainTab::database:
            return databasePanes(ctx);
        case MainTab::analise:
            return analysisPanes(ctx);
        case MainTab::admin:
            return adminPanes(ctx);
        case MainTab::config:
            return {new ConfigSidebar(ctx.state, ctx.parent),
                    new ConfigView(ctx.store, ctx.state, ctx.settings, ctx.parent)};
        case MainTab::setup:
            break;
    }
    return placeholderPanes(tab, ctx);
}

}  // namespace zavora
