// Session shift and aligned laps; see shift.h.
#include "align/shift.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "util/numeric.h"

namespace nucleo::align {

namespace {

// Cell side in metres. `nearest` looks through the 3 by 3 block of cells round a position, so a
// line point within one cell side of it is sure to be compared.
constexpr double kCell = 10.0;
constexpr std::uint64_t kRow = 100003;
constexpr double kNearest = 12.0;  // metres a sample may lie from the line and count
constexpr std::size_t kMinSamples = 51;
constexpr int kMostSteps = 12;
constexpr double kLargestShift = 30.0;
constexpr std::size_t kSessionLaps = 8;

}  // namespace

// Floor rather than truncation keeps the cells equal in size across zero: -0.5 falls in cell -1
// and 0.5 in cell 0.
std::int64_t LineGrid::cell(double v) { return util::whole(std::floor(v / kCell)); }

// Cell (2, 3) gives 200009. Cells far apart can share a key, such as (0, 100003) and (1, 0), but
// `nearest` compares real distances, so their points are still ranked correctly.
std::uint64_t LineGrid::key(std::int64_t cx, std::int64_t cy) {
    return static_cast<std::uint64_t>(cx) * kRow + static_cast<std::uint64_t>(cy);
}

// The grid keeps a reference to the line and indices into it, so the line must outlive the grid
// and stay unchanged.
LineGrid::LineGrid(const trace::Trace& line) : line_(line), n_(line.points()) {
    // Indices are kept in 32 bits; a line longer than that is never built (see kLongestTrace).
    if (n_ > UINT32_MAX) n_ = UINT32_MAX;
    for (std::size_t i = 0; i < n_; ++i) {
        cells_[key(cell(line.x[i]), cell(line.y[i]))].push_back(static_cast<std::uint32_t>(i));
    }
}

std::optional<Hit> LineGrid::nearest(double px, double py) const {
    if (n_ == 0) return std::nullopt;
    const auto cx = static_cast<std::uint64_t>(cell(px));
    const auto cy = static_cast<std::uint64_t>(cell(py));
    bool found = false;
    double best = INFINITY;
    std::size_t t = 0;
    // The unsigned counter starts at its largest value and wraps, so cx + i runs over cx - 1, cx
    // and cx + 1. The key below must be formed exactly as in `key`.
    for (std::uint64_t i = -1; i != 2; ++i) {
        for (std::uint64_t j = -1; j != 2; ++j) {
            const std::uint64_t k = (cx + i) * kRow + (cy + j);
            auto it = cells_.find(k);
            if (it == cells_.end()) continue;
            for (std::uint32_t p : it->second) {
                const double ex = line_.x[p] - px, ey = line_.y[p] - py;
                const double d2 = ex * ex + ey * ey;
                if (!found || d2 < best) {
                    found = true;
                    best = d2;
                    t = p;
                }
            }
        }
    }
    if (!found) return std::nullopt;
    // The direction comes from up to two points on either side, clamped at the ends: index 0 uses
    // points 0 to 2. The floor on the length avoids dividing by zero; coincident points then give
    // a zero normal.
    const std::size_t a = t >= 2 ? t - 2 : 0;
    const std::size_t b = std::min(t + 2, n_ - 1);
    const double tx = line_.x[b] - line_.x[a], ty = line_.y[b] - line_.y[a];
    const double len = std::max(std::hypot(tx, ty), 1e-9);
    return Hit{line_.x[t], line_.y[t], -ty / len, tx / len, std::sqrt(best), t};
}

// Each step matches the samples, moved by the current shift, to their nearest line points, then
// solves a 2 by 2 least-squares system for a correction. Matches change as the shift does, hence
// the repetition.
std::optional<Shift> fit(std::span<const trace::Trace* const> traces, const LineGrid& grid,
                         double dx0, double dy0) {
    double dx = dx0, dy = dy0;
    std::vector<trace::Point> samples;
    for (const trace::Trace* tr : traces) {
        for (std::size_t i = 0; i < tr->points(); i += 3) samples.push_back({tr->x[i], tr->y[i]});
    }
    if (!samples.empty()) {
        for (int step = 0; step < kMostSteps; ++step) {
            double sxx = 0, syy = 0, sxy = 0, bx = 0, by = 0;
            std::size_t counted = 0;
            for (const trace::Point& q : samples) {
                const double px = q.x + dx, py = q.y + dy;
                const auto hit = grid.nearest(px, py);
                if (!hit || !(hit->distance < kNearest)) continue;
                ++counted;
                // Signed distance along the normal only, so being ahead or behind along the track
                // adds nothing.
                const double r = (px - hit->x) * hit->nx + (py - hit->y) * hit->ny;
                sxx += hit->nx * hit->nx;
                syy += hit->ny * hit->ny;
                sxy += hit->nx * hit->ny;
                bx += -r * hit->nx;
                by += -r * hit->ny;
            }
            // With too few matches the shift found so far stands, which may still be the starting
            // one.
            if (counted < kMinSamples) break;
            const double det = sxx * syy - sxy * sxy;
            // When all normals are parallel, as on a straight, the sliding direction is
            // undetermined and the determinant is zero.
            if (!(std::fabs(det) > 1e-6)) break;
            // Cramer's rule. Thirty normals (1, 0) with residual 2 and thirty (0, 1) with residual
            // -1 give a determinant of 900 and a correction of (-2, 1).
            const double ex = (syy * bx - sxy * by) / det, ey = (sxx * by - sxy * bx) / det;
            dx += ex;
            dy += ey;
            if (std::hypot(ex, ey) < 0.001) break;
        }
    }
    // The limit is on the whole shift, not on its change from the start. The negated test also
    // refuses NaN.
    if (!(std::hypot(dx, dy) <= kLargestShift)) return std::nullopt;
    return Shift{dx, dy};
}

Shift session_shift(const Aligner& aligner, const Analysis& r) {
    std::vector<const trace::Trace*> timed;
    for (const trace::Trace& t : r.traces) {
        if (timed.size() == kSessionLaps) break;
        if (trace::is_timed(t.lap)) timed.push_back(&t);
    }
    // Without a timed lap, or when the fit is refused, the session is left unshifted.
    if (timed.empty()) return {0.0, 0.0};
    const auto start = timed[0]->offset(aligner.line);
    const LineGrid grid(aligner.line);
    return fit(timed, grid, start.first, start.second).value_or(Shift{0.0, 0.0});
}

LapShifts lap_shifts(const trace::Trace& line, const Analysis& r, double dx, double dy) {
    LapShifts out;
    const LineGrid grid(line);
    for (const trace::Trace& t : r.traces) {
        if (!trace::is_timed(t.lap)) continue;
        const trace::Trace* one = &t;
        const auto f = fit(std::span(&one, 1), grid, dx, dy);
        if (!f) continue;
        const double ex = f->first - dx, ey = f->second - dy;
        const double a = ex * ex + ey * ey;
        // Laps 15 m or more from the session shift get no entry. Below that the weight damps small
        // differences as noise: 0.5 m gives a weight of 0.2 and moves the lap 0.1 m, while 3 m
        // gives 0.9 and moves it 2.7 m.
        if (a < 225) {
            const double w = a / (a + 1);
            out[t.lap.number] = {dx + w * ex, dy + w * ey};
        }
    }
    return out;
}

std::vector<trace::Trace> aligned_laps(const Aligner& aligner, const Analysis& r, double dx,
                                       double dy, trace::Budget* budget) {
    if (!r.origin) return {};
    const LapShifts shifts = lap_shifts(aligner.line, r, dx, dy);
    const Gate* finish = aligner.finish();
    const std::vector<trace::Lap> laps = finish ? cut_session(r, *finish, shifts, dx, dy) : r.laps;
    const std::unordered_set<std::int64_t> traced(r.traced.begin(), r.traced.end());
    std::vector<trace::Trace> out;
    for (const trace::Lap& lap : laps) {
        if (!traced.count(lap.number)) continue;
        auto it = shifts.find(lap.number);
        // A lap whose own fit was refused or too far off takes the session shift.
        const Shift s = it != shifts.end() ? it->second : Shift{dx, dy};
        if (auto t = trace::Trace::from_gps(lap, r.gps, *r.origin, s.first, s.second, budget)) {
            out.push_back(std::move(*t));
        }
        // A spent budget discards the traces already built, so the caller gets an empty list and
        // not a partial one.
        if (budget && budget->exceeded) return {};
    }
    return out;
}

}  // namespace nucleo::align
