// Numeric helpers of the lap analysis; see numeric.h.
#include "util/numeric.h"

#include <algorithm>
#include <cmath>

namespace nucleo::util {

// Supplies the lap analysis with stepped ranges, extremes, sorting and conversion from floating
// point to indexes. The index helpers build on each other: `round_index` rounds and passes on to
// `clamp_index`, which converts through `whole` before limiting the range. The functions share no
// state and leave their inputs unchanged.
std::vector<double> stride_through(double from, double to, double step, std::size_t limit) {
    std::vector<double> out;
    if (!(step > 0) || std::isnan(from) || std::isnan(to)) return out;
    for (std::size_t i = 0; i < limit; ++i) {
        // Computed from the index rather than by repeated addition, so rounding errors do not
        // build up: 0 to 1 by 0.25 gives five values, 1 included.
        const double v = std::fma(static_cast<double>(i), step, from);
        if (!(v <= to)) break;
        out.push_back(v);
    }
    return out;
}

std::optional<double> fmax(std::span<const double> v) {
    if (v.empty()) return std::nullopt;
    double best = v[0];
    for (double x : v.subspan(1)) {
        // A comparison with NaN is false, so {3, NaN, 5} gives 5 but {NaN, 3} stays NaN.
        if (x > best) best = x;
    }
    return best;
}

std::optional<double> fmin(std::span<const double> v) {
    if (v.empty()) return std::nullopt;
    double best = v[0];
    for (double x : v.subspan(1)) {
        if (x < best) best = x;
    }
    return best;
}

std::vector<double> sorted(std::span<const double> v) {
    std::vector<double> out(v.begin(), v.end());
    // NaNs last keeps the order strict-weak, which std::sort needs to stay in bounds.
    std::stable_sort(out.begin(), out.end(), [](double a, double b) {
        // Two NaNs compare as equal and keep their order.
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    return out;
}

std::string comma(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

std::int64_t whole(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is exact as a double; anything at or beyond it saturates.
    if (v >= 9223372036854775808.0) return INT64_MAX;
    // Checked before the cast, which is undefined for values outside the integer's range.
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

std::int64_t clamp_index(double v, std::int64_t lo, std::int64_t hi) {
    const std::int64_t w = whole(v);
    return w < lo ? lo : (w > hi ? hi : w);
}

std::int64_t round_index(double v, std::int64_t lo, std::int64_t hi) {
    if (std::isnan(v)) return lo;
    // 2.5 becomes 3 and -2.5 becomes -3; infinities pass through the rounding and end at lo or hi.
    return clamp_index(std::round(v), lo, hi);
}

std::size_t lower_bound(std::span<const double> v, double x) {
    return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), x) - v.begin());
}

}  // namespace nucleo::util
