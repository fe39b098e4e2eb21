// Setting and restoring environment variables for a test.
#include "ScopedEnv.h"

#include <stdlib.h>

namespace velmora_test {

// Each set saves the earlier value, or nullopt when there was none, and restore replays the list
// backwards.
void ScopedEnv::set(const char* name, const std::string& value) {
    const char* old = ::getenv(name);
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
}

void ScopedEnv::restore() {
    // With X set to 1, then 2, the list holds old, 1; going backwards ends on old.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
    m_saved.clear();
}

}  // namespace velmora_test
