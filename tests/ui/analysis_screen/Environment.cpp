// The analysis screen tests run in a fixed time zone, set before Qt starts. The temporary home and
// the program's look come from tests/support/ProgramHome.cpp.
#include <cstdlib>
#include <ctime>

namespace {

const bool zoneSet = [] {
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    return true;
}();

}  // namespace
