// Track gates; see TrackGate.h.
#include "analysis/TrackGate.h"

#include <algorithm>
#include <cmath>

#include "bridge/Nucleo.h"

namespace zavora {

TrackGate::TrackGate(double x, double y, double dx, double dy, double halfWidth, double station)
    : x(x), y(y), halfWidth(halfWidth), station(station) {
    // The floor of 1e-12 keeps the division defined for a zero direction, which then stays (0, 0).
    // A direction of (3, 4) has length 5 and is stored as (0.6, 0.8).
    const double n = std::max(std::hypot(dx, dy), 1e-12);
    this->dx = dx / n;
    this->dy = dy / n;
}

std::optional<TrackGate> TrackGate::on(const LapTrace& trace, double at, double halfWidth) {
    const double total = trace.length();
    // The negated comparison also rejects a NaN length.
    if (trace.x.size() < 4 || !(total > 6)) return std::nullopt;
    const auto p = trace.pointAtDistance(at);
    // Both chord ends are clamped to the trace, so near its start or finish the chord is
    // one-sided: at = 1 runs from 0 to 4 m instead of over 6 m.
    const auto a = trace.pointAtDistance(std::max(at - 3, 0.0));
    const auto b = trace.pointAtDistance(std::min(at + 3, total));
    const double c = std::hypot(b.first - a.first, b.second - a.second);
    // A chord this short gives no dependable direction; passing the test also keeps the divisions
    // by c below away from zero.
    if (!(c > 0.5)) return std::nullopt;
    TrackGate g;
    g.x = p.first;
    g.y = p.second;
    g.dx = (b.first - a.first) / c;
    g.dy = (b.second - a.second) / c;
    g.halfWidth = halfWidth;
    g.station = at;
    return g;
}

void TrackGate::write(WireWriter& w) const {
    for (double v : {x, y, dx, dy, halfWidth, station}) w.f64(v);
}

std::vector<double> TrackGate::crossings(const std::vector<double>& xs,
                                         const std::vector<double>& ys, double maxStep) const {
    return Nucleo::call(
        Nucleo::Op::crossings,
        [&](WireWriter& w) {
            write(w);
            w.f64s(xs);
            w.f64s(ys);
            w.f64(maxStep);
        },
        [](WireReader& r) { return r.f64s(); });
}

}  // namespace zavora
