// The database screen tests run with the computer's zone set to São Paulo before Qt starts, so
// local dates agree everywhere, and its former summer time gives real gaps and repeated hours.
// The temporary home and the program's look come from tests/support/ProgramHome.cpp.
#include <cstdlib>
#include <ctime>

namespace {

const bool zoneSet = [] {
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    return true;
}();

}  // namespace
