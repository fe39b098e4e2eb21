// The administration tab's two panes for the root view's routing table: the console's state
// (AdminConsole, owned by the detail pane) over the store's sync driver, following the root
// view's chosen section, its sidebar and its frame. A copy the console downloads is opened
// through the window's navigation, in the analysis tab. Without a sync driver (demo mode) the
// tab keeps its placeholders.
#pragma once

#include "ZavoraUI/nav/TabScreens.h"

namespace zavora {

TabPanes adminPanes(TabContext& ctx);

}  // namespace zavora
