// The onboard tests run as the program does: the FFmpeg multimedia backend chosen before any
// player exists. The temporary home and the program's look come from
// tests/support/ProgramHome.cpp.
#include "ZavoraUI/analysis/onboard/MediaBackend.h"

namespace {

const bool backendChosen = [] {
    zavora::MediaBackend::selectFfmpeg();
    return true;
}();

}  // namespace
