// The Downloads tab's entry in the root view's routing table: the device sidebar and the downloads
// detail over the window's store, with the picked device and day kept in the window's navigation
// state (RootState), so the root view's own choices (a newly connected device picked for the
// user) show here and the user's choices there.
#pragma once

#include "ZavoraUI/nav/TabScreens.h"

namespace zavora {

TabPanes downloadPanes(TabContext& ctx);

}  // namespace zavora
