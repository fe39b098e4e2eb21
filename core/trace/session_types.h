// The session records the lap analysis reads, under the names the analysis uses: a lap (number,
// start, end, kind) and a GPS fix, of which the analysis reads the time and position only.
#pragma once

#include "telemetry/session.h"

namespace nucleo::trace {

using Lap = telemetry::Lap;
using LapKind = telemetry::LapKind;
using Fix = telemetry::Gps;

inline bool is_timed(const Lap& lap) { return lap.kind == LapKind::timed; }

}  // namespace nucleo::trace
