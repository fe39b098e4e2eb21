// Corner detection and the best-lap rule; see corners.h. Detection is linear in the trace: five
// sample-sized arrays and one pass per step.
#include "trace/corners.h"

#include <cmath>

#include "util/numeric.h"

namespace nucleo::trace {

namespace {

constexpr std::size_t kMinSamples = 61;  // a trace shorter than about 120 m has no corners
constexpr double kThreshold = 0.012;     // rad/m of curvature that counts
constexpr std::size_t kJoinGap = 8;      // samples a run may skip and still go on
constexpr double kMinSpan = 12.0;        // metres a corner must span
constexpr double kMinTurn = 0.48;        // radians a corner must turn
constexpr std::size_t kMostRuns = 40;    // more passing runs than this is noise, not a track

struct Run {
    std::size_t s, e;
    int sign;
};

}  // namespace

std::vector<Corner> detect_corners(const Trace& trace) {
    const std::size_t count = trace.points();
    // Takes every second point, rounding up so that 2 * i stays inside the trace: 121 points give
    // 61 samples, the fewest accepted. The factors of 2.0 further down turn sample indexes into
    // metres on the basis of 2 m between samples.
    const std::size_t n = (count + 1) / 2;
    if (n < kMinSamples) return {};
    std::vector<double> sx(n), sy(n);
    for (std::size_t i = 0; i < n; ++i) {
        sx[i] = trace.x[2 * i];
        sy[i] = trace.y[2 * i];
    }
    // Treats the lap as a closed loop, so windows at either end borrow samples from the other. The
    // remainder of a negative number is negative in C++, hence the added nn: with n = 100, sample
    // 0 and offset -3 give -3, then 97.
    auto wrap = [n](std::size_t i, std::ptrdiff_t o) {
        const auto nn = static_cast<std::ptrdiff_t>(n);
        return static_cast<std::size_t>(((static_cast<std::ptrdiff_t>(i) + o) % nn + nn) % nn);
    };
    std::vector<double> X(n), Y(n), h(n), c(n);
    for (std::size_t i = 0; i < n; ++i) {
        double ax = 0, ay = 0;
        for (std::ptrdiff_t o = -3; o <= 3; ++o) {
            ax += sx[wrap(i, o)] / 7.0;
            ay += sy[wrap(i, o)] / 7.0;
        }
        X[i] = ax;
        Y[i] = ay;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The heading is taken over a chord of eight smoothed samples centred on i, which damps
        // position noise.
        h[i] = std::atan2(Y[wrap(i, 4)] - Y[wrap(i, -4)], X[wrap(i, 4)] - X[wrap(i, -4)]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double a = h[wrap(i, 3)] - h[wrap(i, -3)];
        // Six samples of 2 m make the 12 m divisor. Sine and cosine bring the difference back
        // within half a turn: from 3.1 to -3.1 is -6.2, which becomes about 0.083 rad and not
        // nearly a full turn.
        c[i] = std::atan2(std::sin(a), std::cos(a)) / 12.0;
    }

    std::vector<Run> runs;
    for (std::size_t i = 0; i < n; ++i) {
        int sign = 0;
        if (c[i] > kThreshold)
            sign = 1;
        else if (c[i] < -kThreshold)
            sign = -1;
        if (sign == 0) continue;
        // Only the last run can be extended, so a bend the other way in between starts a new
        // corner even within the gap.
        if (!runs.empty() && runs.back().sign == sign && i - runs.back().e <= kJoinGap) {
            runs.back().e = i;
        } else {
            runs.push_back({i, i, sign});
        }
    }
    std::vector<Run> kept;
    for (const Run& r : runs) {
        double sum = 0;
        // Samples bridged by a join are summed as well. Times 2 m this is the angle turned: ten
        // samples at 0.02 rad/m span 18 m but turn only 0.4 rad, so the run is dropped.
        for (std::size_t k = r.s; k <= r.e; ++k) sum += c[k];
        if (2.0 * static_cast<double>(r.e - r.s) >= kMinSpan && std::fabs(2.0 * sum) >= kMinTurn) {
            kept.push_back(r);
        }
    }
    if (kept.empty() || kept.size() > kMostRuns) return {};
    std::vector<Corner> out;
    out.reserve(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const Run& r = kept[k];
        std::size_t a = r.s;
        for (std::size_t i = r.s + 1; i <= r.e; ++i) {
            // The sharpest sample marks the middle position of the corner; on a tie the first one
            // stays.
            if (std::fabs(c[i]) > std::fabs(c[a])) a = i;
        }
        out.push_back({static_cast<std::int64_t>(k + 1), 2.0 * static_cast<double>(r.s),
                       2.0 * static_cast<double>(a), 2.0 * static_cast<double>(r.e), r.sign > 0});
    }
    return out;
}

std::optional<std::size_t> best_lap(std::span<const Lap> laps, std::span<const double> lengths) {
    // A lap with no entry in lengths counts as zero metres long.
    auto length_of = [&](std::size_t i) { return i < lengths.size() ? lengths[i] : 0.0; };
    std::vector<std::size_t> timed;
    std::vector<double> timed_lengths;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (is_timed(laps[i])) {
            timed.push_back(i);
            timed_lengths.push_back(length_of(i));
        }
    }
    if (timed.empty()) return std::nullopt;
    if (timed.size() == 1) return timed[0];
    const std::vector<double> s = util::sorted(timed_lengths);
    // For an even count this is the upper of the two middle values. With 1000, 1000 and 600 the
    // median is 1000, so a lap must reach 950 to be full.
    const double median = s[s.size() / 2];
    auto full = [&](std::size_t i) { return length_of(i) >= 0.95 * median; };
    auto duration = [&](std::size_t i) { return laps[i].end - laps[i].start; };
    std::size_t best = timed[0];
    for (std::size_t k = 1; k < timed.size(); ++k) {
        const std::size_t cand = timed[k];
        const bool cf = full(cand), bf = full(best);
        // A full lap beats a short one whatever their durations, so a cut lap cannot win by being
        // quick. Between two of the same sort the shorter duration wins, and a tie keeps the
        // earlier lap.
        if (cf && !bf)
            best = cand;
        else if (cf == bf && duration(cand) < duration(best))
            best = cand;
    }
    return best;
}

}  // namespace nucleo::trace
