// GPS-derived channels. Two passes estimate the lateral acceleration and curvature: a position
// pass from the turn between two chords around each fix, then a velocity pass from the change of
// course (when the receiver gives one), which replaces the first where it applies. Longitudinal
// acceleration comes from the change of speed over a window of 1 fix (4 at 20 Hz and above, where
// neighbouring speeds are too noisy) on each side.
#include "telemetry/gps_channels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "telemetry/geo.h"

namespace nucleo::telemetry {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinSpeed = 3.0;      // m/s; slower fixes give no heading or turn
constexpr double kFastOffset = 0.014;  // g added to the longitudinal acceleration at 20 Hz+
}  // namespace

bool is_fast_gps(const std::vector<double>& times) {
    std::vector<double> steps;
    steps.reserve(times.size());
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double d = times[i] - times[i - 1];
        if (d > 0) steps.push_back(d);
    }
    if (steps.empty()) return false;
    const std::size_t mid = steps.size() / 2;
    std::nth_element(steps.begin(), steps.begin() + static_cast<long>(mid), steps.end());
    return steps[mid] <= 0.05;
}

std::vector<double> smooth(const std::vector<double>& values) {
    const std::size_t n = values.size();
    std::vector<double> out(n, kNaN);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i >= 2 ? i - 2 : 0;
        const std::size_t hi = std::min(n - 1, i + 2);
        double sum = 0;
        int count = 0;
        for (std::size_t j = lo; j <= hi; ++j) {
            if (std::isfinite(values[j])) {
                sum += values[j];
                ++count;
            }
        }
        if (count > 0) out[i] = sum / count;
    }
    return out;
}

std::vector<Channel> gps_channels(const std::vector<Gps>& fixes) {
    const std::size_t n = fixes.size();
    if (n < 5) return {};
    std::vector<double> t(n), v(n), x(n), y(n);
    const double lat0 = fixes[0].lat, lon0 = fixes[0].lon;
    const double k = std::cos(lat0 * std::numbers::pi / 180.0);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = fixes[i].t;
        v[i] = fixes[i].speed;
        x[i] = (fixes[i].lon - lon0) * kMetresPerDegree * k;
        y[i] = (fixes[i].lat - lat0) * kMetresPerDegree;
    }
    std::vector<double> lat(n, kNaN), lon(n, kNaN), curv(n, kNaN), heading(n, kNaN);

    for (std::size_t i = 2; i + 2 < n; ++i) {
        if (!(t[i + 2] - t[i - 2] <= 1.0) || !(t[i + 1] > t[i - 1]) || !(v[i] > kMinSpeed))
            continue;
        const double a1 = std::atan2(y[i] - y[i - 2], x[i] - x[i - 2]);
        const double a2 = std::atan2(y[i + 2] - y[i], x[i + 2] - x[i]);
        const double dtheta = std::atan2(std::sin(a2 - a1), std::cos(a2 - a1));
        const double chord = std::hypot(x[i + 2] - x[i - 2], y[i + 2] - y[i - 2]);
        const double half = (t[i + 2] - t[i - 2]) / 2.0;
        if (half > 0) lat[i] = v[i] * dtheta / half / -kGravity;
        if (chord / 2.0 > 0.5) curv[i] = dtheta / (chord / 2.0);
        double h = std::atan2(x[i + 1] - x[i - 1], y[i + 1] - y[i - 1]) * 180.0 / std::numbers::pi;
        if (h < 0) h += 360.0;
        heading[i] = h;
    }

    const bool fast = is_fast_gps(t);
    const std::size_t half = fast ? 4 : 1;
    const double offset = fast ? kFastOffset : 0.0;
    if (n > 2 * half) {
        for (std::size_t m = 0; m + 2 * half < n; ++m) {
            const std::size_t i = m + half, a = m, b = m + 2 * half;
            const double dt = t[b] - t[a];
            if (!(dt > 0) || !(dt <= 1.0)) continue;
            lon[i] = (v[b] - v[a]) / dt / kGravity;
            const auto& ca = fixes[a].course;
            const auto& cb = fixes[b].course;
            if (ca && cb && v[i] > kMinSpeed) {
                const double dtheta = std::atan2(std::sin(*cb - *ca), std::cos(*cb - *ca));
                const double omega = dtheta / dt;
                lat[i] = v[i] * omega / kGravity;
                curv[i] = -omega / v[i];
            }
        }
    }

    lat = smooth(lat);
    lon = smooth(lon);
    curv = smooth(curv);
    for (auto& value : lon) value += offset;

    std::vector<double> speed(n), brake(n), alt(n), nsat(n), pos(n), spd(n);
    for (std::size_t i = 0; i < n; ++i) {
        speed[i] = v[i] * 3.6;
        brake[i] = -lon[i];
        alt[i] = fixes[i].altitude;
        nsat[i] = static_cast<double>(fixes[i].satellites);
        pos[i] = fixes[i].posAccuracy;
        spd[i] = fixes[i].speedAccuracy;
    }
    std::vector<Channel> out;
    out.reserve(10);
    out.push_back(Channel::make("gpsSpeed", "GPS Speed", "km/h", t, std::move(speed)));
    out.push_back(Channel::make("gpsLatAcc", "GPS LatAcc", "g", t, std::move(lat)));
    out.push_back(Channel::make("gpsLonAcc", "GPS LonAcc", "g", t, std::move(lon)));
    out.push_back(Channel::make("brakeG", "Brake GForce", "g", t, std::move(brake)));
    out.push_back(Channel::make("invRadius", "Inv Corner Radius", "1/m", t, std::move(curv)));
    out.push_back(Channel::make("gpsHeading", "GPS Heading", "°", t, std::move(heading)));
    out.push_back(Channel::make("gpsAlt", "GPS Altitude", "m", t, std::move(alt)));
    out.push_back(Channel::make("gpsNsat", "GPS Nsat", "", t, std::move(nsat)));
    out.push_back(Channel::make("gpsPosAcc", "GPS PosAccuracy", "m", t, std::move(pos)));
    out.push_back(Channel::make("gpsSpdAcc", "GPS SpdAccuracy", "m/s", t, std::move(spd)));
    return out;
}

}  // namespace nucleo::telemetry
