// Both walk the lap's points once with a binary search into an ascending distance list; sector
// membership scans the sector's intervals per point (work grows with points × intervals).
#include "catalog/difference.h"

#include <algorithm>

namespace nucleo::catalog {

OptColumn difference(const OptColumn& values, const std::vector<double>& along,
                     const OptColumn& reference, const std::vector<double>& distance) {
    const std::size_t n = std::min(values.size(), along.size());
    OptColumn out(n);
    // front() and back() below need at least one distance.
    if (distance.empty()) return out;
    for (std::size_t j = 0; j < n; ++j) {
        if (!values[j]) continue;
        const double d = along[j];
        // The negated form also rejects a NaN distance, for which both plain comparisons would be
        // false.
        if (!(d >= distance.front()) || d > distance.back()) continue;
        const auto k = static_cast<std::size_t>(
            std::lower_bound(distance.begin(), distance.end(), d) - distance.begin());
        if (k >= distance.size() || k >= reference.size() || !reference[k]) continue;
        double r = *reference[k];
        // Interpolates between neighbours. With distances 10 and 20, reference 50 and 60 and d =
        // 14, k is 1 and r = 50 + 4 * 10 / 10 = 54. Since d lies strictly between the two
        // distances, the divisor cannot be zero. If the earlier reference value is absent, the one
        // at k is used as it is.
        if (k > 0 && d < distance[k] && reference[k - 1]) {
            const double r0 = *reference[k - 1];
            r = r0 + (d - distance[k - 1]) * (r - r0) / (distance[k] - distance[k - 1]);
        }
        out[j] = *values[j] - r;
    }
    return out;
}

OptColumn sector_delta(const OptColumn& values, const std::vector<double>& along,
                       const std::vector<Sector>& sectors) {
    const std::size_t n = values.size();
    OptColumn out(n);
    // The empty check also keeps n - 1 in value_at from wrapping round.
    if (n != along.size() || along.empty() || sectors.empty()) return out;
    auto value_at = [&](double x) {
        auto k = static_cast<std::size_t>(std::lower_bound(along.begin(), along.end(), x) -
                                          along.begin());
        // A sector end beyond the last point reads the last value.
        const auto& v = values[std::min(k, n - 1)];
        return v ? *v : 0.0;
    };
    for (const Sector& s : sectors) {
        if (s.empty()) continue;
        double sum = 0;
        // The intervals are added up before any point is written, so both parts of a wrapped
        // sector show the same total.
        for (const auto& [from, to] : s) sum += value_at(to) - value_at(from);
        for (std::size_t i = 0; i < n; ++i) {
            const double d = along[i];
            for (const auto& [from, to] : s) {
                if (from <= d && d < to) {
                    out[i] = sum;
                    break;
                }
            }
        }
    }
    return out;
}

}  // namespace nucleo::catalog
