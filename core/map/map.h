// Track maps: the stored line of a track, one geographic point every 2 m along a reference lap,
// divided into named sectors. This module lays a map on the plane of an analysis, finds distances
// along it, tells whether a lap runs on it, builds a map from a reference lap with sectors at its
// corners, and decides where sector boundaries may go (never within 5 m of the line's ends or of
// another boundary).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "trace/corners.h"
#include "trace/trace.h"

namespace nucleo::map {

inline constexpr double kStep = 2.0;
inline constexpr double kMinSector = 5.0;
inline constexpr double kMinStraight = 12.0;
// Equal sectors asked for beyond this are capped: no screen shows more, and the count comes
// from the other side of the bridge.
inline constexpr std::int64_t kMostSectors = 65536;

struct GeoPoint {
    double lat = 0;
    double lon = 0;
    bool operator==(const GeoPoint&) const = default;
};

struct Sector {
    std::string name;
    double end = 0;
    std::vector<trace::Corner> corners;
    bool operator==(const Sector&) const = default;
};

struct Made {
    std::vector<GeoPoint> points;
    bool corner_sectors = false;
    std::vector<Sector> sectors;
};

// Length of a map line: 2 × (points − 1), 0 without points.
double total(std::span<const GeoPoint> points);

trace::Trace trace(std::span<const GeoPoint> points, double lat, double lon);
double nearest(std::span<const GeoPoint> points, double x, double y, double lat, double lon);
bool matches(std::span<const GeoPoint> points, const trace::Trace& t, double lat, double lon);

Made make(const trace::Trace& t, const std::optional<GeoPoint>& origin);
std::vector<Sector> corner_sectors(std::span<const GeoPoint> points);
std::vector<Sector> equal(std::int64_t n, double total);
std::optional<std::int64_t> add_split(std::span<const double> ends, double total, double at);
std::optional<double> move_split(std::span<const double> ends, std::int64_t index, double to);

}  // namespace nucleo::map
