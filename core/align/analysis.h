// The analysis record: one session made ready for the whole-session operations (average line, lap
// cutting, session shift, aligned laps): its GPS fixes, the origin fix of its plane, all its laps,
// the numbers of the laps that have a trace, and the traces of the laps in analysis.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "trace/trace.h"

namespace nucleo::align {

struct Analysis {
    std::optional<trace::Fix> origin;
    std::vector<trace::Fix> gps;
    std::vector<trace::Lap> laps;
    std::vector<std::int64_t> traced;
    std::vector<trace::Trace> traces;
};

}  // namespace nucleo::align
