// The analysis screen tests run as the program does: the theme installed without animations, a
// fixed time zone and a throw-away home folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>

#include "ZavoraUI/kit/Theme.h"

namespace {

const bool zoneSet = [] {
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    return true;
}();

class AnalysisScreenEnvironment : public ::testing::Environment {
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

const auto* const environment = ::testing::AddGlobalTestEnvironment(new AnalysisScreenEnvironment);

}  // namespace
