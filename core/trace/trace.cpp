// Building lap traces from GPS fixes and comparing them; see trace.h.
#include "trace/trace.h"

#include <algorithm>
#include <cmath>

#include "util/numeric.h"

namespace nucleo::trace {

// Builds lap paths in metres from GPS fixes and compares them. `from_gps` cuts the fixes to the
// lap's time window, projects them, adds up the straight-line steps between them and resamples
// position and time along that length. `reference_distances` walks two traces together to pair up
// places, `delta` subtracts the times at those pairs, and `offset` estimates the shift that lays
// one path over another. Fixes must be in ascending time order because the window is found by
// binary search. Traces compare meaningfully when they were projected around the same origin.
Point project(double lat, double lon, double lat0, double lon0, double dx, double dy) {
    return {(lon - lon0) * kMetresPerDegree * std::cos(lat0 * kPi / 180.0) + dx,
            (lat - lat0) * kMetresPerDegree + dy};
}

namespace {

// The path before resampling: the fixes inside the window plus up to two interpolated ends, in
// time order. The three lists grow together, so one index serves them all.
struct Raw {
    std::vector<double> t, x, y;
    void add(double ti, Point p) {
        t.push_back(ti);
        x.push_back(p.x);
        y.push_back(p.y);
    }
};

std::size_t first_not_below(std::span<const Fix> gps, double t) {
    auto it = std::partition_point(gps.begin(), gps.end(), [t](const Fix& f) { return f.t < t; });
    return static_cast<std::size_t>(it - gps.begin());
}

// Segment index and fraction at distance d on a list of distances.
std::pair<std::size_t, double> segment(const std::vector<double>& distance, double d) {
    const std::size_t n = distance.size();
    if (n < 2) return {0, 0.0};
    // Point i lies at distance i, so truncating d gives the segment without a search. The cap at n
    // - 2 keeps i + 1 valid and handles a short last step: with distances 0 … 812, 812.4, d =
    // 812.2 gives i = 812 and f = 0.5.
    const auto i =
        static_cast<std::size_t>(util::clamp_index(d, 0, static_cast<std::int64_t>(n - 2)));
    const double span = distance[i + 1] - distance[i];
    double f = 0;
    if (span > 0) {
        f = (d - distance[i]) / span;
        if (!(f >= 0)) f = 0;  // also NaN
        if (f > 1) f = 1;
    }
    return {i, f};
}

}  // namespace

std::optional<Trace> Trace::from_gps(const Lap& lap, std::span<const Fix> gps, const Fix& origin,
                                     double dx, double dy, Budget* budget) {
    const std::size_t n = gps.size();
    if (n == 0) return std::nullopt;
    if (budget && budget->exceeded) return std::nullopt;
    auto at = [&](std::size_t k) {
        return project(gps[k].lat, gps[k].lon, origin.lat, origin.lon, dx, dy);
    };
    // Needs k > 0 and two different times; both callers check that t lies strictly between the
    // fixes, so the divisor is positive.
    auto between = [&](std::size_t k, double t) {
        const double f = (t - gps[k - 1].t) / (gps[k].t - gps[k - 1].t);
        const Point a = at(k - 1), b = at(k);
        return Point{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
    };
    const std::size_t lo = first_not_below(gps, lap.start);
    const std::size_t hi = first_not_below(gps, lap.end);
    if (budget) {
        // Counted before any is read, and never past what is left.
        std::uint64_t window = 0;
        // Stops as soon as the count is one above the budget, so an oversized window costs no more
        // than that to detect.
        for (std::size_t k = lo; k < n && gps[k].t <= lap.end && window <= budget->fixes; ++k) {
            ++window;
        }
        if (window > budget->fixes) {
            budget->exceeded = kLapFixesText;
            return std::nullopt;
        }
        // The fixes stay charged even if the lap turns out too short for a trace below.
        budget->fixes -= window;
    }

    Raw raw;
    // Puts a point exactly at the lap's start when it falls between two fixes at most 1 s apart;
    // across a longer gap a straight line would be a guess. With fixes at 9.96 and 10.04 and a
    // start of 10.00, it is their midpoint. A fix exactly on the start is taken by the loop
    // instead, so no point is doubled.
    if (lo > 0 && lo < n && gps[lo].t > lap.start && lap.start > gps[lo - 1].t &&
        gps[lo].t - gps[lo - 1].t <= 1.0) {
        raw.add(lap.start, between(lo, lap.start));
    }
    for (std::size_t k = lo; k < n && gps[k].t <= lap.end; ++k) raw.add(gps[k].t, at(k));
    if (hi > 0 && hi < n && gps[hi].t > lap.end && lap.end > gps[hi - 1].t &&
        gps[hi].t - gps[hi - 1].t <= 1.0) {
        raw.add(lap.end, between(hi, lap.end));
    }
    const std::size_t m = raw.t.size();
    if (m < 10) return std::nullopt;

    std::vector<double> c(m, 0.0);
    for (std::size_t k = 1; k < m; ++k) {
        c[k] = c[k - 1] + std::hypot(raw.x[k] - raw.x[k - 1], raw.y[k] - raw.y[k - 1]);
    }
    const double total = c[m - 1];
    // Written as negations so that a NaN length is rejected too, which also makes the cast to an
    // index below well defined.
    if (!(total > 50) || !(total <= kLongestTrace)) return std::nullopt;

    Trace out;
    out.lap = lap;
    const auto whole = static_cast<std::size_t>(total);  // finite, within kLongestTrace
    if (budget) {
        // Must count exactly what the grid below will hold, with the same 1e-6 threshold: 812.4 m
        // gives 812 + 1 + 1 = 814 points.
        const std::uint64_t points = whole + 1 + (total - static_cast<double>(whole) > 1e-6);
        if (points > budget->points) {
            budget->exceeded = kTracePointsText;
            return std::nullopt;
        }
        budget->points -= points;
    }
    std::vector<double>& grid = out.distance;
    grid.reserve(whole + 2);
    for (std::size_t i = 0; i <= whole; ++i) grid.push_back(static_cast<double>(i));
    if (total - grid.back() > 1e-6) grid.push_back(total);

    out.time.reserve(grid.size());
    out.x.reserve(grid.size());
    out.y.reserve(grid.size());
    // Grid and cumulative lengths both ascend, so k never moves back and the resampling is a
    // single pass. For s = 12 between lengths 11.2 and 12.8, f is 0.5.
    std::size_t k = 1;
    for (double s : grid) {
        while (s > c[k] && k < m - 1) ++k;
        const double span = c[k] - c[k - 1];
        const double f = span > 0 ? (s - c[k - 1]) / span : 0.0;
        out.time.push_back(f * (raw.t[k] - raw.t[k - 1]) + (raw.t[k - 1] - lap.start));
        out.x.push_back(f * (raw.x[k] - raw.x[k - 1]) + raw.x[k - 1]);
        out.y.push_back(f * (raw.y[k] - raw.y[k - 1]) + raw.y[k - 1]);
    }
    return out;
}

// Gives each point of this trace the distance of its match on the reference. The match never moves
// backwards, so the result does not decrease; without usable points on either side, the trace's
// own distances are returned.
std::vector<double> Trace::reference_distances(const Trace& reference) const {
    const std::size_t n = std::min(reference.points(), reference.distance.size());
    if (x.size() < 2 || reference.x.size() < 2 || n == 0 || !(length() > 0)) return distance;
    std::vector<double> out;
    out.reserve(x.size());
    const std::size_t own = points();
    std::size_t b = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i < own) {
            // Looking at most 25 points ahead keeps the match from jumping to another stretch of
            // track that passes close by.
            const std::size_t last = std::min(b + 25, n - 1);
            std::size_t best = b;
            double best_d2 = INFINITY;
            for (std::size_t j = b; j <= last; ++j) {
                const double ex = reference.x[j] - x[i], ey = reference.y[j] - y[i];
                const double d2 = ex * ex + ey * ey;
                if (d2 < best_d2) {
                    best_d2 = d2;
                    best = j;
                }
            }
            // 400 is 20 m squared. A point farther off than that keeps the previous match.
            if (best_d2 <= 400) b = best;
        }
        out.push_back(reference.distance[b]);
    }
    return out;
}

// Positive where this lap is behind the reference at the same place: 41.3 s against 41.0 s gives
// 0.3.
std::vector<double> Trace::delta(const Trace& reference) const {
    const std::vector<double> r = reference_distances(reference);
    const std::size_t n = std::min({distance.size(), time.size(), r.size()});
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = time[i] - reference.time_at(r[i]);
    return out;
}

// Repeatedly pairs every fourth point with its nearest neighbour on the other trace and moves by
// the mean difference. The result is what to add to this trace. Each pass scans the whole other
// trace per sampled point, so cost grows with the product of both lengths.
std::pair<double, double> Trace::offset(const Trace& other) const {
    double dx = 0, dy = 0;
    const std::size_t own = points(), theirs = other.points();
    for (int pass = 0; pass < 8; ++pass) {
        double sx = 0, sy = 0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < own; i += 4) {
            const double px = x[i] + dx, py = y[i] + dy;
            double best = INFINITY;
            std::size_t q = 0;
            for (std::size_t j = 0; j < theirs; ++j) {
                const double ex = other.x[j] - px, ey = other.y[j] - py;
                const double d2 = ex * ex + ey * ey;
                if (d2 < best) {
                    best = d2;
                    q = j;
                }
            }
            // Pairs 15 m or more apart do not count. With an empty other trace `best` stays
            // infinite, so index q is not read.
            if (best < 225) {
                ++count;
                sx += other.x[q] - px;
                sy += other.y[q] - py;
            }
        }
        // Too few pairs to average; the shift from earlier passes is kept.
        if (count < 20) break;
        const double mx = sx / static_cast<double>(count), my = sy / static_cast<double>(count);
        dx += mx;
        dy += my;
        if (std::hypot(mx, my) < 0.05) break;
    }
    // A total shift above 15 m is discarded as a whole rather than shortened.
    if (std::hypot(dx, dy) > 15) return {0.0, 0.0};
    return {dx, dy};
}

Point Trace::point(double d) const {
    const auto [i, f] = segment(distance, d);
    if (i + 1 < x.size() && i + 1 < y.size()) {
        return {x[i] + f * (x[i + 1] - x[i]), y[i] + f * (y[i + 1] - y[i])};
    }
    return {x.empty() ? 0.0 : x.back(), y.empty() ? 0.0 : y.back()};
}

// Distances beyond either end give the first or last time, without extrapolating.
double Trace::time_at(double d) const {
    const auto [i, f] = segment(distance, d);
    if (i + 1 < time.size()) return time[i] + f * (time[i + 1] - time[i]);
    return time.empty() ? 0.0 : time.back();
}

}  // namespace nucleo::trace
