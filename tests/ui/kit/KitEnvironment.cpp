// Every kit test runs with the theme installed (brand fonts, Fusion, the light palette), as the
// program does at start-up.
#include <gtest/gtest.h>

#include "ZavoraUI/kit/Theme.h"

namespace {
class KitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        zavora::Theme::instance().install(false);
        zavora::Theme::instance().setAnimationsEnabled(false);
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new KitEnvironment);
}  // namespace
