// The lap aligner; see aligner.h. Knots cost one pass over the trace per gate (each gate's
// crossings are computed once even though a gate can be a candidate on three laps of the line).
#include "align/aligner.h"

#include <algorithm>
#include <cmath>

#include "trace/corners.h"
#include "util/numeric.h"

namespace nucleo::align {

namespace {

// Smallest gate spacing make accepts, in the line's distance unit; it also keeps the division by
// step away from zero.
constexpr double kMinSpacing = 5.0;
// Stations between two anchors; a line read from the wire may claim any length.
constexpr double kMostParts = 1'000'000;

// Splits knots into the separate arrays map needs: lap distances when d is true, stations
// otherwise. Swapping the two arrays in a call to map reverses the mapping.
std::vector<double> column(const std::vector<Knot>& k, bool d) {
    std::vector<double> out(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) out[i] = d ? k[i].d : k[i].s;
    return out;
}

}  // namespace

Aligner Aligner::make(trace::Trace line, double spacing, double half_width) {
    Aligner a;
    for (const trace::Corner& c : trace::detect_corners(line)) a.apexes.push_back(c.apex);
    const double L = line.length();
    // Station 0 is an anchor whatever the corners, which is what finish() looks for. Apexes within
    // 2 of either end stay in a.apexes but get no gate of their own, as they would crowd the start
    // gate.
    std::vector<double> anchors{0.0};
    for (double x : a.apexes) {
        if (x > 2 && x < L - 2) anchors.push_back(x);
    }
    std::sort(anchors.begin(), anchors.end());
    const double step = spacing > kMinSpacing ? spacing : kMinSpacing;  // NaN gives the minimum
    std::vector<double> stations;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const double at = anchors[i];
        const double next = i + 1 < anchors.size() ? anchors[i + 1] : L;
        const double g = next - at;
        stations.push_back(at);
        // Each gap is cut into equal parts no longer than step, so that the gates at the apexes
        // stay exactly in place. A gap of 23 with step 10 gives 3 parts of about 7.67; the cap on
        // parts overrides the step for very long gaps.
        const double parts = std::ceil(g / step);
        if (!(parts > 1)) continue;
        const auto k = static_cast<std::size_t>(std::min(parts, kMostParts));
        for (std::size_t j = 1; j < k; ++j) {
            stations.push_back(at + static_cast<double>(j) * g / static_cast<double>(k));
        }
    }
    for (double s : stations) {
        // A station where no gate can be built is skipped, so gates may be fewer than stations;
        // they stay in rising order, which anchors() relies on.
        if (auto gate = Gate::on(line, s, half_width)) a.gates.push_back(*gate);
    }
    // The line is moved last because the corners, its length and the gates are read from it above.
    a.line = std::move(line);
    return a;
}

// Returns a pointer into gates, valid while that vector is unchanged, or null when the start got
// no gate.
const Gate* Aligner::finish() const {
    for (const Gate& g : gates) {
        if (g.station == 0) return &g;
    }
    return nullptr;
}

// Takes the station of the line point nearest to the trace's first point, at the resolution of the
// line's points, without interpolation.
double Aligner::start_station(const trace::Trace& t) const {
    const std::size_t n = std::min(line.points(), line.distance.size());
    if (t.points() == 0 || n == 0) return 0.0;
    std::size_t b = 0;
    double best = INFINITY;
    for (std::size_t j = 0; j < n; ++j) {
        const double ex = line.x[j] - t.x[0], ey = line.y[j] - t.y[0];
        const double d2 = ex * ex + ey * ey;
        if (d2 < best) {
            best = d2;
            b = j;
        }
    }
    const double c = line.distance[b];
    const double L = length();
    // A start in the last 20 before the line's end counts as just ahead of the start: on a line of
    // 1000, 990 becomes -10. Such a lap then begins near station 0, not a whole lap on.
    return c > L - 20 ? c - L : c;
}

Anchors Aligner::anchors(const trace::Trace& t) const {
    const double L = length();
    if (!(L > 0) || t.points() < 2 || gates.empty()) return {};
    const double F = t.length();
    const double s0 = start_station(t);

    struct Candidate {
        std::size_t gate;
        double S;
    };
    std::vector<Candidate> cand;
    // A trace may start mid-lap and run past the line's end, so each gate is tried at its station
    // plus 0, 1 and 2 line lengths. Those the trace's length can reach, with 1 to spare, become
    // candidates in rising S, the order the matching below needs.
    for (int k = 0; k < 3; ++k) {
        for (std::size_t g = 0; g < gates.size(); ++g) {
            const double S = gates[g].station + k * L;
            if (S >= s0 - 1 && S - s0 <= F + 1) cand.push_back({g, S});
        }
    }
    Anchors out;
    // Counted before matching, so that follows() can tell how many of the reachable gates were
    // really crossed.
    out.expected = cand.size();

    // Crossings of each gate, as trace distances, computed on first use.
    std::vector<std::vector<double>> cross(gates.size());
    std::vector<bool> done(gates.size(), false);
    const auto nd = static_cast<std::int64_t>(t.distance.size());
    const auto last = static_cast<std::int64_t>(t.points()) - 1;
    auto crossings_of = [&](std::size_t g) -> const std::vector<double>& {
        if (!done[g]) {
            done[g] = true;
            for (double f : gates[g].crossings(t.x, t.y, kLargestStep)) {
                if (nd == 0) {
                    cross[g].push_back(0.0);
                    continue;
                }
                // A crossing is a fractional point index: 12.25 means a quarter of the way from
                // point 12 to 13, and the distance is interpolated the same way. The clamp keeps i
                // inside both the points and the distances.
                const std::int64_t i = util::clamp_index(f, 0, std::min(last, nd - 1));
                const std::int64_t j = std::min(i + 1, nd - 1);
                const double di = t.distance[static_cast<std::size_t>(i)];
                cross[g].push_back(di + (f - static_cast<double>(i)) *
                                            (t.distance[static_cast<std::size_t>(j)] - di));
            }
        }
        return cross[g];
    };

    for (const Candidate& c : cand) {
        double target = c.S - s0;
        double floor = -INFINITY;
        if (!out.knots.empty()) {
            // The next crossing is expected as far beyond the last knot as the stations lie apart:
            // after knot (210, 200), a gate at 210 is looked for near 220. Drift is thus followed
            // from knot to knot, not added up from the start.
            target = out.knots.back().d + (c.S - out.knots.back().s);
            floor = out.knots.back().d + 0.5;
        }
        // Points into cross, which stays valid because the outer vector has its final size and
        // each inner one is filled just once.
        const double* best = nullptr;
        for (const double& d : crossings_of(c.gate)) {
            // Crossings more than 40 from the target are ignored, such as those from another part
            // of the track passing the same gate. The floor keeps d rising by over 0.5 per knot. A
            // gate without a match adds no knot.
            if (!(d > floor) || !(std::fabs(d - target) <= 40)) continue;
            if (!best || std::fabs(d - target) < std::fabs(*best - target)) best = &d;
        }
        if (best) out.knots.push_back({*best, c.S});
    }

    // A lap that starts within 5 of the line's start and is within 10% of its length is taken as
    // one full lap, and its ends are tied to 0 and L. Knots close to the ends are removed so that
    // both columns keep rising.
    if (std::fabs(s0) < 5 && std::fabs(F - L) < 0.1 * L) {
        std::vector<Knot> pinned{{0.0, 0.0}};
        for (const Knot& k : out.knots) {
            if (k.s > 5 && k.s < L - 5 && k.d > 0.5 && k.d < F - 0.5) pinned.push_back(k);
        }
        pinned.push_back({F, L});
        out.knots = std::move(pinned);
    }
    return out;
}

double map(std::span<const double> xs, std::span<const double> ys, double x, double offset) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return x + offset;
    // Extends with slope 1 outside the points: 3 before the first x gives 3 before the first y.
    if (x < xs[0]) return ys[0] - (xs[0] - x);
    if (x > xs[n - 1]) return ys[n - 1] + (x - xs[n - 1]);
    std::size_t i = util::lower_bound(xs.first(n), x);
    // The clamps choose a segment i - 1 to i even when x equals the first point. With points (100,
    // 98) and (110, 109), x = 105 gives 98 + 0.5 × 11 = 103.5.
    if (i < 1) i = 1;
    if (i >= n) i = n - 1;
    // Must stand before the segment is read: with a single point i is 0 here and i - 1 would wrap.
    if (n == 1) return ys[0];
    const double span = xs[i] - xs[i - 1];
    const double f = span > 0 ? (x - xs[i - 1]) / span : 0.0;
    return ys[i - 1] + f * (ys[i] - ys[i - 1]);
}

std::vector<double> Aligner::stations(const trace::Trace& t) const {
    const std::vector<Knot> k = knots(t);
    // Without knots the whole trace is shifted by its start station, the best placement left.
    const double offset = k.empty() ? start_station(t) : 0.0;
    const std::vector<double> ds = column(k, true), ss = column(k, false);
    std::vector<double> out(t.distance.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = map(ds, ss, t.distance[i], offset);
    return out;
}

std::vector<double> Aligner::reference_distances(const trace::Trace& t,
                                                 const trace::Trace& r) const {
    // Skips the matching, so a lap compared with itself gets its exact distances.
    if (t == r) return t.distance;
    const std::vector<Knot> kt = knots(t), kr = knots(r);
    const double off_t = kt.empty() ? start_station(t) : 0.0;
    const double off_r = kr.empty() ? start_station(r) : 0.0;
    const std::vector<double> tds = column(kt, true), tss = column(kt, false);
    const std::vector<double> rds = column(kr, true), rss = column(kr, false);
    std::vector<double> out(t.distance.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double s = map(tds, tss, t.distance[i], off_t);
        // Goes from t's distance to the station, then back through r's knots with the columns
        // swapped. When r has none, subtracting its start station undoes the shift it would have
        // had.
        out[i] = kr.empty() ? s - off_r : map(rss, rds, s, 0);
    }
    return out;
}

std::vector<double> Aligner::delta(const trace::Trace& t, const trace::Trace& r) const {
    const std::vector<double> rd = reference_distances(t, r);
    const std::size_t n = std::min(rd.size(), t.time.size());
    std::vector<double> out(n);
    // Positive where t reached the same place later than r.
    for (std::size_t i = 0; i < n; ++i) out[i] = t.time[i] - r.time_at(rd[i]);
    return out;
}

bool Aligner::follows(const trace::Trace& t, const Anchors& a) const {
    const double L = length();
    // Both tests must hold: length within 5% of the line's, and at least 80% of the expected gates
    // matched. With nothing expected the second is true by itself, hence the separate check for
    // empty knots in cuts().
    return std::fabs(t.length() - L) < 0.05 * L &&
           static_cast<double>(a.knots.size()) >= 0.8 * static_cast<double>(a.expected);
}

bool Aligner::follows(const trace::Trace& t) const { return follows(t, anchors(t)); }

std::optional<std::vector<double>> Aligner::cuts(const trace::Trace& t,
                                                 std::span<const double> ends) const {
    const Anchors a = anchors(t);
    if (a.knots.empty() || !follows(t, a)) return std::nullopt;
    const double e0 = a.knots.front().s;
    const double L = length(), F = t.length();
    const std::vector<double> ds = column(a.knots, true), ss = column(a.knots, false);
    std::vector<double> starts{0.0};
    // Sector ends become starts: {300, 700, 1000} gives {0, 300, 700}. The last end is left out,
    // as it closes the lap where the first sector starts.
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) starts.push_back(ends[i]);
    std::vector<double> out;
    out.reserve(starts.size());
    for (double v : starts) {
        // A start ahead of the first knot is reached only on the next round: if the trace begins
        // at station 400 of a line of 1000, start 300 is looked up as 1300.
        if (v < e0) v += L;
        double d = map(ss, ds, v, 0);
        // Keeps cuts within the trace; the negated test below also turns NaN into 0.
        if (d > F) d = F;
        if (!(d >= 0)) d = 0;
        out.push_back(d);
    }
    return out;
}

std::optional<std::vector<double>> Aligner::sector_times(const trace::Trace& t,
                                                         std::span<const double> ends) const {
    auto c = cuts(t, ends);
    if (!c || t.time.empty()) return std::nullopt;
    const std::size_t n = c->size();
    const double tend = t.time.back();
    std::vector<double> at(n), out(n);
    for (std::size_t i = 0; i < n; ++i) at[i] = t.time_at((*c)[i]);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = at[i], b = at[(i + 1) % n];
        // When the sector's end is not later than its start, the sector runs over the trace's end,
        // and the remaining time is added to the time from the beginning. Starts at 0, 20 and 45 s
        // in a 60 s lap give 20, 25 and 15 s; a single sector gives the full 60.
        out[i] = a + 1e-6 < b ? b - a : (tend - a) + b;
    }
    return out;
}

}  // namespace nucleo::align
