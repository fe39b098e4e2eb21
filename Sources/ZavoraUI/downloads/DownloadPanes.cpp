// The Downloads tab in the root view (see DownloadPanes.h). The tab's wiring object lives as long
// as the navigation state it reads, which goes before the panes do.
#include "ZavoraUI/downloads/DownloadPanes.h"

#include "ZavoraUI/downloads/DeviceSidebar.h"
#include "ZavoraUI/downloads/DownloadsTab.h"
#include "ZavoraUI/downloads/DownloadsView.h"
#include "ZavoraUI/nav/ScreenState.h"

namespace zavora {

TabPanes downloadPanes(TabContext& ctx) {
    ScreenState* state = &ctx.state;
    DownloadsTab::Pick pick{
        [state] { return state->pickedDeviceID(); },
        [state] { return state->dayFilter(); },
        [state](const QString& id) { state->pickDevice(id); },
        [state](const std::optional<QString>& day) { state->setDayFilter(day); },
    };
    auto* tab = new DownloadsTab(ctx.store, ctx.settings, std::move(pick), ctx.parent);
    tab->setParent(state);
    QObject::connect(state, &ScreenState::deviceChanged, tab, &DownloadsTab::refresh);
    QObject::connect(state, &ScreenState::dayFilterChanged, tab, &DownloadsTab::refresh);
    return {tab->sidebar(), tab->detail()};
}

}  // namespace zavora
