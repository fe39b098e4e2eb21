// Corners of a lap trace and the best lap of a session. Corners come from the curvature of the
// smoothed path sampled every 2 m, treated as a closed loop, and are numbered in driving order;
// the best lap is the fastest timed lap among those whose trace is nearly as long as the typical
// timed lap, so a cut-short lap never wins over a full one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "trace/trace.h"

namespace nucleo::trace {

struct Corner {
    std::int64_t number = 0;
    double start = 0;
    double apex = 0;
    double end = 0;
    bool left = false;
    bool operator==(const Corner&) const = default;
};

std::vector<Corner> detect_corners(const Trace& trace);

// lengths[i] is the trace length of laps[i] (a missing length counts as 0).
std::optional<std::size_t> best_lap(std::span<const Lap> laps, std::span<const double> lengths);

}  // namespace nucleo::trace
