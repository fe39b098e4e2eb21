// The sampling rule of a channel at an arbitrary time (the same as the core's).
#include "session/TelemetryChannel.h"

#include <algorithm>
#include <cmath>

namespace zavora {

std::optional<double> TelemetryChannel::valueAt(double t) const {
    const std::size_t n = std::min(times.size(), values.size());
    if (n == 0 || std::isnan(t) || t < times.front() || t > times[n - 1]) return std::nullopt;
    const auto begin = times.begin();
    const auto i = static_cast<std::size_t>(
        std::lower_bound(begin, begin + static_cast<std::ptrdiff_t>(n), t) - begin);
    if (i >= n) return std::nullopt;
    if (times[i] == t) {
        if (std::isfinite(values[i])) return values[i];
        return std::nullopt;
    }
    if (i == 0) return std::nullopt;
    const double gap = times[i] - times[i - 1];
    if (!(gap > 0) || gap > 1.5) return std::nullopt;
    const double a = values[i - 1], b = values[i];
    if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
    if (stepped) return a;
    return a + (t - times[i - 1]) * (b - a) / gap;
}

}  // namespace zavora
