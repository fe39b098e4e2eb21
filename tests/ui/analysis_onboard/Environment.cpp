// The onboard tests run as the program does: the FFmpeg multimedia backend chosen before any
// player exists, the theme installed without animation, and a throw-away home folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ZavoraUI/analysis/onboard/MediaBackend.h"
#include "ZavoraUI/kit/Theme.h"

namespace {

const bool backendChosen = [] {
    zavora::MediaBackend::selectFfmpeg();
    return true;
}();

class OnboardEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home->path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_home->path() + QStringLiteral("/data")).toLocal8Bit());
        zavora::Theme::instance().install(false);
        zavora::Theme::instance().setAnimationsEnabled(false);
    }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new OnboardEnvironment);

}  // namespace
