// The time zone three hours behind UTC for every test of the account and administration folders
// (as the pictures use; dates on screen are local). The temporary home and the program's look
// come from tests/support/ProgramHome.cpp.
#include <gtest/gtest.h>

#include <QByteArray>
#include <ctime>

namespace {
class TimeZone : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("TZ", "<-03>3");
        tzset();
    }
};
const auto* const timeZone = ::testing::AddGlobalTestEnvironment(new TimeZone);
}  // namespace
