// The optional "check for updates" action: none unless the program's update hook started an
// updater (see Sources/App/Atualizador.h); the Help menu and the update-required notice offer it
// only when it is set.
#pragma once

#include <functional>

namespace zavora::Updates {
inline std::function<void()> check;
}  // namespace zavora::Updates
