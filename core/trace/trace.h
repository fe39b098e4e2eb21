// Lap traces: one lap drawn on a flat local plane around an origin fix (metres east and north) and
// resampled every metre along its own length. Distances, deltas and offsets between laps and the
// gates of the aligner all start from these. Lookups by distance are constant time because point i
// lies at distance i (except possibly the last); they truncate a distance to an index and never
// search. Every lookup bounds its access by the list it reads, since traces also arrive from the
// other side of the bridge with lists of any length.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "trace/session_types.h"

namespace nucleo::trace {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kMetresPerDegree = 111320.0;

// Longest path a lap trace is built for: 100 km. The longest circuits karts race on are about
// 7 km, and even a "lap" that runs from pit exit through a whole session without crossing the
// line stays far below 100 km. A GPS glitch (a fix at 0°, 0°) makes a lap thousands of kilometres
// long; resampled every metre it would take gigabytes. Such a lap gets no trace, as a lap too
// short gets none (100,001 points, 3.2 MB, is the most one trace holds).
inline constexpr double kLongestTrace = 100'000.0;

// What one call may build from lap windows in all. The laps of a session together cover the
// distance driven in it: a 24-hour kart race at about 65 km/h on average is some 1,600 km, so
// 2,000,000 trace points (2,000 km, 64 MB of reply) hold any real session, while laps that repeat
// or overlap cannot make one call build gigabytes. The fixes read into lap windows are bounded
// the same way: 10,000,000 is 24 hours at 100 Hz, and kart loggers record GPS at 10 to 25 Hz.
inline constexpr std::uint64_t kMostTracePoints = 2'000'000;
inline constexpr std::uint64_t kMostLapFixes = 10'000'000;
inline constexpr const char* kTracePointsText =
    "Sessão longa demais para analisar: as voltas passariam de 2.000 km de traçado";
inline constexpr const char* kLapFixesText =
    "Sessão longa demais para analisar: as voltas passariam de 10.000.000 pontos de GPS";

// The share of those bounds a call has left. Once a lap would pass one, `exceeded` names its text
// and no further trace is built; the call then fails as a whole.
struct Budget {
    std::uint64_t points = kMostTracePoints;
    std::uint64_t fixes = kMostLapFixes;
    const char* exceeded = nullptr;
};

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

    // With a budget, the lap's window fixes and points are taken from it before anything is
    // built; a lap that would pass it gets no trace and marks the budget exceeded.
    static std::optional<Trace> from_gps(const Lap& lap, std::span<const Fix> gps,
                                         const Fix& origin, double dx, double dy,
                                         Budget* budget = nullptr);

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
