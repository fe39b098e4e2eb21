// The two comparison channels that are not formulas: a lap's channel minus the reference lap's
// value at the same distance, and the growth of a channel (the time difference) across each track
// sector, written to every point of the sector. Pure functions of their columns.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace nucleo::catalog {

using OptColumn = std::vector<std::optional<double>>;
// A sector: half-open distance intervals [from, to); a wrapped sector has two.
using Sector = std::vector<std::pair<double, double>>;

OptColumn difference(const OptColumn& values, const std::vector<double>& along,
                     const OptColumn& reference, const std::vector<double>& distance);

OptColumn sector_delta(const OptColumn& values, const std::vector<double>& along,
                       const std::vector<Sector>& sectors);

}  // namespace nucleo::catalog
