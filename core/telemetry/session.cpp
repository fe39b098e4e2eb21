// Channel construction and the sampling rule of a channel at an arbitrary time.
#include "telemetry/session.h"

#include <algorithm>
#include <cmath>

namespace nucleo::telemetry {

namespace {
// Samples further apart than this are a hole in the data, not something to interpolate across.
constexpr double kMaxGap = 1.5;
}  // namespace

Channel Channel::make(std::string id, std::string name, std::string unit, std::vector<double> times,
                      std::vector<double> values) {
    Channel c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.unit = std::move(unit);
    c.times = std::move(times);
    c.values = std::move(values);
    c.stepped = false;
    return c;
}

std::optional<double> Channel::value_at(double t) const {
    return telemetry::value_at(times, values, stepped, t);
}

std::optional<double> value_at(const std::vector<double>& times, const std::vector<double>& values,
                               bool stepped, double t) {
    // Lists of unequal length are read up to the shorter one. NaN needs its own test because it
    // would pass both range comparisons.
    const std::size_t n = std::min(times.size(), values.size());
    if (n == 0 || std::isnan(t) || t < times[0] || t > times[n - 1]) return std::nullopt;
    const auto first = times.begin();
    // Finds the first time not below t, which requires ascending times; among duplicates it lands
    // on the earliest.
    const std::size_t i =
        static_cast<std::size_t>(std::lower_bound(first, first + static_cast<long>(n), t) - first);
    if (i >= n) return std::nullopt;
    // An exact hit depends on its own sample alone, so a hole or a missing neighbour beside it
    // does not matter.
    if (times[i] == t) {
        if (std::isfinite(values[i])) return values[i];
        return std::nullopt;
    }
    if (i == 0) return std::nullopt;
    const double gap = times[i] - times[i - 1];
    if (!(gap > 0) || gap > kMaxGap) return std::nullopt;
    const double a = values[i - 1];
    const double b = values[i];
    // Applies to stepped channels too: a held value is not given when the next sample is missing.
    if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
    if (stepped) return a;
    // With 2 at 10.0 s and 4 at 10.5 s, t = 10.2 gives 2 + 0.2 * 2 / 0.5 = 2.8.
    return a + (t - times[i - 1]) * (b - a) / gap;
}

}  // namespace nucleo::telemetry
