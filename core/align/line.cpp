// The average line; see line.h.
#include "align/line.h"

#include <algorithm>
#include <cmath>

#include "align/gate.h"
#include "util/numeric.h"

namespace nucleo::align {

namespace {

// average_line() sets a gate on each point of a working line, finds where each lap crosses it, and
// moves the point sideways to the mean of those crossings; smoothing and resampling then give the
// line for the next pass. A Search per lap remembers its last crossing, so the lap is followed
// along the track and a nearby stretch is not mistaken for this one. The seed supplies the first
// line and the lap and times of each later one. average_session() prepares the laps of an analysis
// for this.
constexpr std::size_t kMinPoints = 20;     // traces (and seeds) of this many points or fewer
constexpr std::int64_t kBehind = 15;       // window before a trace's last match
constexpr std::int64_t kAhead = 30;        // window after it
constexpr std::int64_t kFirstReach = 150;  // samples past the line distance before a first match
constexpr double kKeep = 3.0;              // metres from the median an offset may lie

// m is the whole index of the lap's last crossing and has a meaning only once matched is set.
struct Search {
    bool matched = false;
    std::int64_t m = 0;
};

}  // namespace

std::vector<double> smooth(std::span<const double> values) {
    const std::size_t n = values.size();
    std::vector<double> out(n);
    for (std::size_t j = 0; j < n; ++j) {
        // The window shrinks evenly on both sides near the ends, so the first and last values stay
        // as they are and the line is not shortened. The values 0, 0, 5, 0, 0 give 1 in the
        // middle.
        const std::size_t h = std::min({j, n - 1 - j, std::size_t{2}});
        double sum = 0;
        for (std::size_t k = j - h; k <= j + h; ++k) sum += values[k];
        out[j] = sum / static_cast<double>(2 * h + 1);
    }
    return out;
}

// Lays points one unit apart along the new path and takes each time from the template at the same
// share of its length.
trace::Trace resample(std::span<const double> xs, std::span<const double> ys,
                      const trace::Trace& templ) {
    const std::size_t n = std::min(xs.size(), ys.size());
    trace::Trace out;
    out.lap = templ.lap;
    if (n == 0) return out;
    std::vector<double> c(n, 0.0);
    for (std::size_t i = 1; i < n; ++i) {
        c[i] = c[i - 1] + std::hypot(xs[i] - xs[i - 1], ys[i] - ys[i - 1]);
    }
    const double total = c[n - 1];
    // A length that is not a number or beyond any track is laid out as its first point alone.
    const double L = std::isfinite(total) && total <= trace::kLongestTrace ? total : 0.0;
    const auto whole = static_cast<std::size_t>(L);
    for (std::size_t i = 0; i <= whole; ++i) out.distance.push_back(static_cast<double>(i));
    // A length of 3.4 gives 0, 1, 2, 3 and 3.4; the small margin avoids a second end point on top
    // of a whole one.
    if (L - 1e-6 > static_cast<double>(whole)) out.distance.push_back(L);
    const double templ_length = templ.length(), per = std::max(1.0, L);
    // The distances ascend, so v only moves forward and the path is walked once.
    std::size_t v = 1;
    for (double s : out.distance) {
        double x = xs[0], y = ys[0];
        if (n >= 2) {
            while (v < n - 1 && s > c[v]) ++v;
            const double span = c[v] - c[v - 1];
            const double f = span > 0 ? (s - c[v - 1]) / span : 0.0;
            x = xs[v - 1] + f * (xs[v] - xs[v - 1]);
            y = ys[v - 1] + f * (ys[v] - ys[v - 1]);
        }
        out.x.push_back(x);
        out.y.push_back(y);
        // On a line of 1000 with a template of 1010, distance 500 takes the template's time at
        // 505. The lower bound of 1 on per prevents a division by zero.
        out.time.push_back(templ.time_at(s * templ_length / per));
    }
    return out;
}

trace::Trace average_line(std::span<const trace::Trace> traces, const trace::Trace& seed,
                          std::uint32_t passes, double half_width) {
    std::vector<const trace::Trace*> usable;
    for (const trace::Trace& t : traces) {
        if (t.points() > kMinPoints) usable.push_back(&t);
    }
    // The seed comes back unchanged, not resampled, when there is nothing to average.
    if (usable.size() < 2 || seed.points() <= kMinPoints || passes == 0) return seed;
    // Half the laps must cross at a point, and at least two: 9 laps need 4, 3 laps need 2.
    const std::size_t need = std::max<std::size_t>(usable.size() / 2, 2);

    trace::Trace line = seed;
    std::vector<Search> state(usable.size());
    std::vector<double> offsets, found;
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
        const std::size_t np = line.points();
        // The moves go into copies, so all points of a pass are measured against the same line,
        // and a point with too few crossings keeps its place.
        std::vector<double> nx(line.x.begin(), line.x.begin() + static_cast<std::ptrdiff_t>(np));
        std::vector<double> ny(line.y.begin(), line.y.begin() + static_cast<std::ptrdiff_t>(np));
        // Each pass walks the line from its start again, so the laps must be searched afresh too.
        std::fill(state.begin(), state.end(), Search{});
        const double last = line.length();
        for (std::size_t t = 0; t < np; ++t) {
            const double d = t < line.distance.size() ? line.distance[t] : last;
            const double px = line.x[t], py = line.y[t];
            const trace::Point a = line.point(std::max(d - 3, 0.0));
            const trace::Point b = line.point(std::min(d + 3, last));
            const double len = std::max(std::hypot(b.x - a.x, b.y - a.y), 1e-12);
            const double dirx = (b.x - a.x) / len, diry = (b.y - a.y) / len;
            const Gate gate{px, py, dirx, diry, half_width, d};
            offsets.clear();
            for (std::size_t k = 0; k < usable.size(); ++k) {
                const trace::Trace& tr = *usable[k];
                const auto nk = static_cast<std::int64_t>(tr.points());
                Search& st = state[k];
                std::int64_t lo = 0, hi = 0;
                double expected = 0;
                if (st.matched) {
                    lo = std::max<std::int64_t>(st.m - kBehind, 0);
                    hi = std::min(nk - 1, st.m + kAhead);
                    // The next crossing is expected one sample after the last; the window and this
                    // guess keep the search from jumping to another part of the lap.
                    expected = static_cast<double>(st.m + 1);
                } else {
                    const std::int64_t w = util::whole(std::floor(d));
                    // Before a first match, distance 40 searches samples 0 to 190, or to the lap's
                    // end if that is nearer. Comparing before adding avoids an overflow for a huge
                    // w. As expected stays 0, the earliest crossing wins.
                    hi = w > nk - 1 - kFirstReach ? nk - 1
                                                  : std::max<std::int64_t>(w + kFirstReach, 0);
                }
                // A crossing needs two points; this also keeps the count below from being computed
                // on a negative range.
                if (lo >= hi) continue;
                const auto ulo = static_cast<std::size_t>(lo);
                const auto cnt = static_cast<std::size_t>(hi - lo + 1);
                found.clear();
                gate.crossings_into(std::span(tr.x).subspan(ulo, cnt),
                                    std::span(tr.y).subspan(ulo, cnt), kLargestStep,
                                    static_cast<double>(lo), found);
                if (found.empty()) continue;
                double c = found[0];
                for (std::size_t i = 1; i < found.size(); ++i) {
                    if (std::fabs(found[i] - expected) < std::fabs(c - expected)) c = found[i];
                }
                st.matched = true;
                st.m = util::whole(std::floor(c));
                // Distance at the fractional index c, then the trace's point there.
                const auto nd = static_cast<std::int64_t>(tr.distance.size());
                double dist = 0;
                if (nd > 0) {
                    // The distance list may be shorter than the points, so both indices are held
                    // to its end.
                    const std::int64_t i = std::min(st.m, nd - 1);
                    const std::int64_t j = std::min(i + 1, nd - 1);
                    const double di = tr.distance[static_cast<std::size_t>(i)];
                    dist = di + (c - static_cast<double>(i)) *
                                    (tr.distance[static_cast<std::size_t>(j)] - di);
                }
                const trace::Point q = tr.point(dist);
                // Signed like Gate::lateral(). Heading along x, a lap 2 higher in y gives +2, and
                // the move below adds 2 to y.
                offsets.push_back((q.y - py) * dirx - (q.x - px) * diry);
            }
            if (offsets.size() < need) continue;
            const std::vector<double> s = util::sorted(offsets);
            const double med = s[s.size() / 2];
            double sum = 0;
            std::size_t kept = 0;
            for (double o : offsets) {
                // Offsets 0, 1, 2, 9 have median 2; 9 is dropped and the mean of the rest is 1, so
                // one lap off the track does not pull the line.
                if (std::fabs(o - med) <= kKeep) {
                    sum += o;
                    ++kept;
                }
            }
            if (kept == 0) continue;  // only when the median itself is not a number
            const double mean = sum / static_cast<double>(kept);
            nx[t] = px - diry * mean;
            ny[t] = py + dirx * mean;
        }
        // Sideways moves change the spacing, so the points are laid out evenly again. The seed
        // stays the template, which keeps times from drifting from pass to pass.
        line = resample(smooth(nx), smooth(ny), seed);
    }
    return line;
}

std::optional<trace::Trace> average_session(const Analysis& analysis, const trace::Trace& seed,
                                            trace::Budget* budget) {
    if (!analysis.origin) return std::nullopt;
    std::vector<trace::Trace> widened;
    for (const trace::Trace& t : analysis.traces) {
        if (!trace::is_timed(t.lap)) continue;
        // Three more seconds at both ends let the lap pass through the gates at the very start and
        // end of the line.
        trace::Lap lap{t.lap.number, t.lap.start - 3, t.lap.end + 3, trace::LapKind::timed};
        if (auto w = trace::Trace::from_gps(lap, analysis.gps, *analysis.origin, 0, 0, budget)) {
            widened.push_back(std::move(*w));
        }
        // Stops at the first lap over the limit; the caller reads the reason from the budget.
        if (budget && budget->exceeded) return std::nullopt;
    }
    return average_line(widened, seed, 2, 10.0);
}

}  // namespace nucleo::align
