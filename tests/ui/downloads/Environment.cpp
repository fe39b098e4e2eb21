// Every downloads-screen test runs with the theme installed (brand fonts, Fusion, the light
// palette) and animation off, as the program and the picture renderer do.
#include <gtest/gtest.h>

#include "ZavoraUI/kit/Theme.h"

namespace {
class ScreenEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        zavora::Theme::instance().install(false);
        zavora::Theme::instance().setAnimationsEnabled(false);
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ScreenEnvironment);
}  // namespace
