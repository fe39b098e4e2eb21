// Environment variables a test sets for a while (HOME, XDG folders, TMPDIR, bus addresses): each
// is put back as it was, or unset when it was not set, when the object goes, the last set first.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora_test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const char* name, const std::string& value) { set(name, value); }
    ~ScopedEnv() { restore(); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* name, const std::string& value);
    // Puts every variable back now.
    void restore();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace velmora_test
