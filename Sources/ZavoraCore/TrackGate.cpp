// Track gates; see TrackGate.h.
#include "TrackGate.h"

#include <algorithm>
#include <cmath>

#include "Nucleo.h"

namespace zavora {

// Holds a gate as a point, a unit direction, a half width and a station, and has the core compute
// where a path crosses it.
TrackGate::TrackGate(double x, double y, double dx, double dy, double halfWidth, double station)
    : x(x), y(y), halfWidth(halfWidth), station(station) {
    // The floor avoids dividing by zero: (3, 4) becomes (0.6, 0.8), while (0, 0) stays (0, 0).
    const double n = std::max(std::hypot(dx, dy), 1e-12);
    this->dx = dx / n;
    this->dy = dy / n;
}

void TrackGate::write(WireWriter& w) const {
    for (double v : {x, y, dx, dy, halfWidth, station}) w.f64(v);
}

std::vector<double> TrackGate::crossings(const std::vector<double>& xs,
                                         const std::vector<double>& ys, double maxStep) const {
    return Nucleo::value(
        Nucleo::Op::crossings,
        [&](WireWriter& w) {
            // The gate's six numbers go first, then the path.
            write(w);
            w.f64s(xs);
            w.f64s(ys);
            w.f64(maxStep);
        },
        [](WireReader& r) { return r.f64s(); });
}

}  // namespace zavora
