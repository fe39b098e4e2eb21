// Screen tests that build the whole program (the shell, the entry screens) run as the program
// does: theme installed, animation off, and a temporary home (documents, configuration, caches)
// and settings file for the whole program, so nothing touches the user's own. A program takes it
// by adding this file to its sources (its test.cmake): the environment registers itself.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ZavoraUI/kit/Theme.h"
#include "support/Settings.h"

namespace {
class ProgramHome : public ::testing::Environment {
public:
    void SetUp() override {
        home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home->path() + "/.config").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home->path() + "/.cache").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home->path() + "/.local/share").toLocal8Bit());
        qputenv("XDG_DOCUMENTS_DIR", (home->path() + "/Documents").toLocal8Bit());
        zavora::Settings::useStandardFile(home->path() + "/.config/velmora/velmora.conf");
        zavora::Theme::instance().install(false);
        zavora::Theme::instance().setAnimationsEnabled(false);
    }
    void TearDown() override { home.reset(); }
    std::unique_ptr<QTemporaryDir> home;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramHome);
}  // namespace
