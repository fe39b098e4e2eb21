// Lap cutting: a session's recorded lap starts and ends moved onto the times at which its GPS track
// crosses a gate. Numbers and kinds of the laps are kept; only start and end change. When the
// recorded boundaries lie consistently at one place relative to the gate crossings (a spread under
// 5 m), all boundaries are slid along the path by that median offset, so laps whose crossing was
// missed move too; otherwise each boundary snaps to its nearest crossing within 8 s.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "align/analysis.h"
#include "align/gate.h"

namespace nucleo::align {

using Shift = std::pair<double, double>;
using LapShifts = std::map<std::int64_t, Shift>;

std::optional<double> nearest(std::span<const double> sorted, double x, double window);

std::vector<trace::Lap> cut_at(std::span<const trace::Lap> laps, std::span<const double> times,
                               double window);

std::vector<trace::Lap> cut_session(const Analysis& r, const Gate& gate, const LapShifts& shifts,
                                    double dx, double dy);

}  // namespace nucleo::align
