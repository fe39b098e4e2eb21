// Lap traces: one lap drawn on a flat local plane around an origin fix (metres east and north) and
// resampled every metre along its own length. Distances, deltas and offsets between laps and the
// gates of the aligner all start from these. Lookups by distance are constant time because point i
// lies at distance i (except possibly the last); they truncate a distance to an index and never
// search. Every lookup bounds its access by the list it reads, since traces also arrive from the
// other side of the bridge with lists of any length.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "trace/session_types.h"

namespace nucleo::trace {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kMetresPerDegree = 111320.0;

// Longest path a trace is built for. A GPS glitch (a fix at 0°, 0°) can make a "lap" thousands of
// kilometres long; resampling it every metre would allocate without bound.
inline constexpr double kLongestTrace = 1.0e7;

struct Point {
    double x = 0;
    double y = 0;
};

// Projection of a fix onto the plane around (lat0, lon0), shifted by (dx, dy).
Point project(double lat, double lon, double lat0, double lon0, double dx = 0, double dy = 0);

struct Trace {
    Lap lap;
    std::vector<double> distance;
    std::vector<double> time;
    std::vector<double> x;
    std::vector<double> y;

    bool operator==(const Trace&) const = default;

    static std::optional<Trace> from_gps(const Lap& lap, std::span<const Fix> gps,
                                         const Fix& origin, double dx, double dy);

    // Last distance, 0 when empty.
    double length() const { return distance.empty() ? 0.0 : distance.back(); }
    // Number of plane points (x and y both present).
    std::size_t points() const { return x.size() < y.size() ? x.size() : y.size(); }

    std::vector<double> reference_distances(const Trace& reference) const;
    std::vector<double> delta(const Trace& reference) const;
    std::pair<double, double> offset(const Trace& other) const;

    Point point(double d) const;
    double time_at(double d) const;
};

}  // namespace nucleo::trace
