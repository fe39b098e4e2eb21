// Iterative ECEF to geodetic conversion (eight fixed-point steps are far below a millimetre) and
// the flat-earth distance.
#include "telemetry/geo.h"

#include <cmath>
#include <numbers>

namespace nucleo::telemetry {

std::optional<Geodetic> coordinate(double x, double y, double z) {
    const double p = std::hypot(x, y);
    const double r = std::hypot(p, z);
    // The negated comparisons also reject NaN. Keeping p above 1 m avoids the polar axis, where
    // longitude is undefined and p / cos(phi) breaks down.
    if (!(p > 1.0) || !(r >= 6300000.0 && r <= 6450000.0)) return std::nullopt;
    // This first guess is already exact for a point on the ellipsoid; the loop corrects it for
    // height.
    double phi = std::atan2(z, (1.0 - kWgs84E2) * p);
    double n = kWgs84A;
    for (int i = 0; i < 8; ++i) {
        const double s = std::sin(phi);
        n = kWgs84A / std::sqrt(1.0 - kWgs84E2 * s * s);
        phi = std::atan2(z + kWgs84E2 * n * s, p);
    }
    Geodetic g;
    g.lat = phi * 180.0 / std::numbers::pi;
    g.lon = std::atan2(y, x) * 180.0 / std::numbers::pi;
    g.altitude = p / std::cos(phi) - n;
    return g;
}

double distance(const Gps& a, const Gps& b) {
    // Only b's latitude scales the longitudes, so swapping the arguments can change the result
    // slightly.
    const double k = std::cos(b.lat * std::numbers::pi / 180.0);
    return std::hypot(k * (a.lon - b.lon) * kMetresPerDegree, (a.lat - b.lat) * kMetresPerDegree);
}

}  // namespace nucleo::telemetry
