// The program's look for every test of this folder (theme installed, animation off), the time
// zone three hours behind UTC (as the pictures use; dates on screen are local), and a temporary
// home (documents, configuration, caches: where the administrator's copies go) and
// settings file, so nothing touches the user's own.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <ctime>

#include "ZavoraUI/kit/Theme.h"
#include "support/Settings.h"

namespace {
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("TZ", "<-03>3");
        tzset();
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
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);
}  // namespace
