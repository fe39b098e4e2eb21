// Temporary folders and whole-file helpers of the tests.
#include "TempFolder.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace velmora_test {

namespace fs = std::filesystem;

// Makes a uniquely named folder and remembers its path for the destructor to delete; the helpers
// below read and write whole files as raw bytes.
TempFolder::TempFolder(std::string_view prefix) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return;
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the Xs in place, so `pattern` then holds the real name.
    if (::mkdtemp(pattern.data())) m_path = pattern;
}

TempFolder::~TempFolder() {
    if (m_path.empty()) return;
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_path, ec);
}

std::string readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace velmora_test
