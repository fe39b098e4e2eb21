// Gates and their crossings; see gate.h.
#include "align/gate.h"

#include <algorithm>
#include <cmath>

#include "util/numeric.h"

namespace nucleo::align {

// A path is tested by the sign of along() at successive points: going from not in front to in
// front marks a crossing, which linear interpolation places between the two points and lateral()
// holds to the half width. crossings_into() does this work, and crossing_times() projects the
// fixes, calls it through crossings() and turns the indices into session times. The direction is
// scaled to unit length when a gate is made, so that along() and lateral() give true distances.
Gate Gate::make(double x, double y, double dx, double dy, double half_width, double station) {
    const double n = std::max(std::hypot(dx, dy), 1e-12);
    return {x, y, dx / n, dy / n, half_width, station};
}

std::optional<Gate> Gate::on(const trace::Trace& trace, double d, double half_width) {
    const double total = trace.length();
    if (trace.x.size() < 4 || !(total > 6)) return std::nullopt;
    const trace::Point p = trace.point(d);
    const trace::Point a = trace.point(std::max(d - 3, 0.0));
    const trace::Point b = trace.point(std::min(d + 3, total));
    const double c = std::hypot(b.x - a.x, b.y - a.y);
    // The direction comes from the chord between the points 3 before and 3 after d, held to the
    // trace's ends. A chord this short means the path doubles back there and has no usable
    // direction.
    if (!(c > 0.5)) return std::nullopt;
    return Gate{p.x, p.y, (b.x - a.x) / c, (b.y - a.y) / c, half_width, d};
}

void Gate::crossings_into(std::span<const double> xs, std::span<const double> ys, double max_step,
                          double base, std::vector<double>& out) const {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n < 2) return;
    auto s_of = [&](std::size_t i) {
        const double s = along(xs[i], ys[i]);
        // Rounding noise on a point standing on the line must not decide its side.
        return std::fabs(s) < 1e-6 ? 0.0 : s;
    };
    double si = s_of(0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double sj = s_of(i + 1);
        const bool last = i + 2 == n;
        // A point on the line counts as behind, so distances -1, 0, 2 give one crossing, at the
        // middle point. The second case catches a path that ends on the line, where no later step
        // would report it.
        const bool crosses = (si <= 0 && sj > 0) || (last && si < 0 && sj >= 0);
        if (crosses) {
            const double ex = xs[i + 1] - xs[i], ey = ys[i + 1] - ys[i];
            if (!(std::hypot(ex, ey) > max_step)) {
                // From -1 to 3 gives f = 0.25.
                const double f = sj != si ? -si / (sj - si) : 0.0;
                const double qx = xs[i] + f * ex, qy = ys[i] + f * ey;
                if (std::fabs(lateral(qx, qy)) <= half_width) {
                    out.push_back(base + static_cast<double>(i) + f);
                }
            }
        }
        si = sj;
    }
}

std::vector<double> Gate::crossings(std::span<const double> xs, std::span<const double> ys,
                                    double max_step) const {
    std::vector<double> out;
    crossings_into(xs, ys, max_step, 0.0, out);
    return out;
}

std::vector<double> crossing_times(std::span<const trace::Fix> gps, const trace::Fix& origin,
                                   const Gate& gate, double dx, double dy) {
    const std::size_t n = gps.size();
    if (n == 0) return {};
    std::vector<double> xs(n), ys(n);
    for (std::size_t i = 0; i < n; ++i) {
        const trace::Point p =
            trace::project(gps[i].lat, gps[i].lon, origin.lat, origin.lon, dx, dy);
        xs[i] = p.x;
        ys[i] = p.y;
    }
    std::vector<double> out;
    const auto last = static_cast<std::int64_t>(n - 1);
    for (double f : gate.crossings(xs, ys, kLargestStep)) {
        const std::int64_t i = util::clamp_index(f, 0, last);
        // A crossing on the last point has no later fix; the gap is then 0 and that fix's own time
        // is used.
        const std::int64_t h = std::min(i + 1, last);
        const double gap = gps[static_cast<std::size_t>(h)].t - gps[static_cast<std::size_t>(i)].t;
        // Across a longer gap the interpolated time would be a guess, so the crossing is dropped.
        if (gap <= 1.0)
            out.push_back(gps[static_cast<std::size_t>(i)].t + (f - static_cast<double>(i)) * gap);
    }
    return out;
}

}  // namespace nucleo::align
