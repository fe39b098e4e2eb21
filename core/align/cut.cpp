// Lap cutting; see cut.h.
#include "align/cut.h"

#include <algorithm>
#include <cmath>

#include "util/numeric.h"

namespace nucleo::align {

namespace {

// cut_session() lays the whole track out as a Path, finds the gate crossings for a shift, and
// measures how far the recorded boundaries lie from them in path length. If the offsets agree, it
// moves each inner boundary by their median, going from time to length and back; if not, cut_at()
// snaps the laps. The boundaries of the whole session are used even when a single lap is cut. Laps
// come back in the order and number they were given.
constexpr double kWindow = 8.0;      // seconds a boundary may lie from its crossing
constexpr double kEdge = 0.5;        // boundaries this close to the track's ends are not moved
constexpr double kMostSpread = 5.0;  // metres of disagreement that still moves every boundary

// Both lists run in parallel and never decrease, and they need at least two entries for the clamps
// below; cut_session() ensures three.
struct Path {
    std::vector<double> t, p;

    // Path length at session time x.
    double at_time(double x) const {
        const std::size_t n = t.size();
        // Clamping k keeps a whole segment around x, so a time outside the track is extrapolated
        // from the first or last segment.
        const std::size_t k = std::clamp<std::size_t>(util::lower_bound(t, x), 1, n - 1);
        const double span = t[k] - t[k - 1];
        const double f = span > 0 ? (x - t[k - 1]) / span : 0.0;
        return p[k - 1] + f * (p[k] - p[k - 1]);
    }
    // Session time at path length q.
    double at_length(double q) const {
        const std::size_t n = p.size();
        // Where the track stands still, several fixes share one length, and the lower bound picks
        // the first of them, the moment the stop began.
        const std::size_t k = std::clamp<std::size_t>(util::lower_bound(p, q), 1, n - 1);
        const double span = p[k] - p[k - 1];
        const double f = span > 0 ? (q - p[k - 1]) / span : 0.0;
        return t[k - 1] + f * (t[k] - t[k - 1]);
    }
};

}  // namespace

std::optional<double> nearest(std::span<const double> v, double x, double w) {
    if (v.empty()) return std::nullopt;
    const std::size_t lo = util::lower_bound(v, x);
    double c = 0;
    if (lo == 0)
        c = v[0];
    else if (lo == v.size())
        c = v.back();
    else
        c = std::fabs(v[lo - 1] - x) <= std::fabs(v[lo] - x) ? v[lo - 1] : v[lo];
    if (std::fabs(c - x) <= w) return c;
    return std::nullopt;
}

std::vector<trace::Lap> cut_at(std::span<const trace::Lap> laps, std::span<const double> times,
                               double window) {
    std::vector<trace::Lap> out(laps.begin(), laps.end());
    for (trace::Lap& lap : out) {
        const auto s = nearest(times, lap.start, window);
        const auto e = nearest(times, lap.end, window);
        // Both ends move or neither does. The 5 s minimum rejects a lap whose start and end
        // snapped to the same crossing.
        if (s && e && *e - *s > 5) {
            lap.start = *s;
            lap.end = *e;
        }
    }
    return out;
}

std::vector<trace::Lap> cut_session(const Analysis& r, const Gate& gate, const LapShifts& shifts,
                                    double dx, double dy) {
    const std::size_t n = r.gps.size();
    if (!r.origin || n < 3) return r.laps;
    const trace::Fix& o = *r.origin;
    Path path;
    path.t.resize(n);
    path.p.resize(n);
    trace::Point prev = trace::project(r.gps[0].lat, r.gps[0].lon, o.lat, o.lon);
    path.t[0] = r.gps[0].t;
    for (std::size_t i = 1; i < n; ++i) {
        const trace::Point q = trace::project(r.gps[i].lat, r.gps[i].lon, o.lat, o.lon);
        path.t[i] = r.gps[i].t;
        path.p[i] = path.p[i - 1] + std::hypot(q.x - prev.x, q.y - prev.y);
        prev = q;
    }
    const double first = path.t[0] + kEdge, last = path.t[n - 1] - kEdge;
    std::vector<double> bounds;
    for (const trace::Lap& lap : r.laps) {
        for (double b : {lap.start, lap.end}) {
            if (b > first && b < last) bounds.push_back(b);
        }
    }
    bounds = util::sorted(bounds);
    // The end of one lap is often the start of the next; such a shared boundary must count only
    // once in the median.
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    auto cut = [&](std::span<const trace::Lap> laps, Shift shift) {
        const std::vector<double> c = crossing_times(r.gps, o, gate, shift.first, shift.second);
        std::vector<trace::Lap> out(laps.begin(), laps.end());
        if (c.empty()) return out;
        std::vector<double> offsets;
        for (double b : bounds) {
            if (auto x = nearest(c, b, kWindow))
                offsets.push_back(path.at_time(*x) - path.at_time(b));
        }
        if (offsets.empty()) return cut_at(laps, c, kWindow);
        const std::vector<double> s = util::sorted(offsets);
        const double m = s[s.size() / 2];
        std::vector<double> dev(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) dev[i] = std::fabs(s[i] - m);
        // The median deviation ignores a few wrong matches: offsets 2, 3, 3, 4, 60 have median 3
        // and deviations 0, 0, 1, 1, 57, so the spread is 1.
        const double spread = util::sorted(dev)[dev.size() / 2];
        if (!(spread < kMostSpread)) return cut_at(laps, c, kWindow);
        auto move = [&](double x) {
            if (x > first && x < last) return path.at_length(path.at_time(x) + m);
            // A boundary near the track's ends has little path beyond it to slide along, so it
            // snaps to a crossing or stays as recorded.
            return nearest(c, x, kWindow).value_or(x);
        };
        for (trace::Lap& lap : out) {
            lap.start = move(lap.start);
            lap.end = move(lap.end);
        }
        return out;
    };

    if (shifts.empty()) return cut(r.laps, {dx, dy});
    std::vector<trace::Lap> out;
    out.reserve(r.laps.size());
    for (const trace::Lap& lap : r.laps) {
        auto it = shifts.find(lap.number);
        const Shift s = it != shifts.end() ? it->second : Shift{dx, dy};
        // cut() returns as many laps as it gets, so entry 0 exists. The crossings are searched
        // again for each lap, because its shift may differ.
        out.push_back(cut(std::span(&lap, 1), s)[0]);
    }
    return out;
}

}  // namespace nucleo::align
