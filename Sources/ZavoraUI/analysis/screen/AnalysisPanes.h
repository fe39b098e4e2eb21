// The analysis tab's two panes for the root view's routing table: the analysis sidebar and the
// analysis screen, both over the tab's store and analysis (the window's own, or the viewed
// account's read-only copy).
#pragma once

#include "ZavoraUI/nav/TabScreens.h"

namespace zavora {

TabPanes analysisPanes(TabContext& ctx);

}  // namespace zavora
