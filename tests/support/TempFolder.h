// Scratch space of a test, without Qt (the core and server tests use it too): a fresh folder under
// the system's temporary folder, removed with everything in it when the object goes, and the
// whole-file reads and writes the tests do on it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora_test {

class TempFolder {
public:
    // "<temporary folder>/<prefix>-XXXXXX"; `path()` is empty when it could not be made.
    explicit TempFolder(std::string_view prefix = "velmora");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return m_path / relative;
    }

private:
    std::filesystem::path m_path;
};

// The bytes of a file ("" when it cannot be read).
std::string readFile(const std::filesystem::path& path);
// Writes the bytes to the file, making its folders first.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmora_test
