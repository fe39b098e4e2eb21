// The geodesy the session readers rely on: earth-centred earth-fixed positions to latitude,
// longitude and altitude on the WGS-84 ellipsoid, and the short-range distance between two fixes on
// a flat-earth approximation (good over a few hundred metres).
#pragma once

#include <optional>

#include "telemetry/session.h"

namespace nucleo::telemetry {

inline constexpr double kMetresPerDegree = 111320.0;
inline constexpr double kGravity = 9.80665;
inline constexpr double kWgs84A = 6378137.0;
inline constexpr double kWgs84E2 = 0.0066943799901413165;

struct Geodetic {
    double lat = 0;       // degrees
    double lon = 0;       // degrees
    double altitude = 0;  // metres
};

// Nothing when the point is not near the earth's surface (p not above 1 m, or the distance from
// the centre outside 6,300-6,450 km).
std::optional<Geodetic> coordinate(double x, double y, double z);

// Metres between two fixes, measured on the local plane at b's latitude.
double distance(const Gps& a, const Gps& b);

}  // namespace nucleo::telemetry
