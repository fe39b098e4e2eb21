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
#include <string>

#include "telemetry/geo.h"

namespace nucleo::telemetry {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinSpeed = 3.0;      // m/s; slower fixes give no heading or turn
constexpr double kFastOffset = 0.014;  // g added to the longitudinal acceleration at 20 Hz+

// The upper median of the positive steps is at most 0.05 s exactly when more than half of them
// are: counted, not sorted, so nothing is copied.
template <class Times>
bool fast_steps(const Times& t, std::size_t n) {
    std::size_t positive = 0, short_steps = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double d = t[i] - t[i - 1];
        if (d > 0) {
            ++positive;
            if (d <= 0.05) ++short_steps;
        }
    }
    return positive > 0 && short_steps > positive / 2;
}

// The centred five-point mean in place: the two values before i are kept as they were.
void smooth_in_place(const Doubles& c, std::size_t n) {
    double before2 = 0, before1 = 0;  // the values at i - 2 and i - 1 before smoothing
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i >= 2 ? i - 2 : 0;
        const std::size_t hi = std::min(n - 1, i + 2);
        double sum = 0;
        int count = 0;
        for (std::size_t j = lo; j <= hi; ++j) {
            const double v = j + 2 == i ? before2 : j + 1 == i ? before1 : c[j];
            if (std::isfinite(v)) {
                sum += v;
                ++count;
            }
        }
        before2 = before1;
        before1 = c[i];
        c.set(i, count > 0 ? sum / count : kNaN);
    }
}

}  // namespace

bool is_fast_gps(const std::vector<double>& times) { return fast_steps(times, times.size()); }

std::vector<double> smooth(const std::vector<double>& values) {
    std::vector<double> out = values;
    smooth_in_place(Doubles(out), out.size());
    return out;
}

void derive(const Track& f, const std::array<Doubles, 10>& out) {
    const std::size_t n = f.n;
    const Doubles& lat = out[1];
    const Doubles& lon = out[2];
    const Doubles& curv = out[4];
    const Doubles& heading = out[5];
    const double lat0 = f.lat[0], lon0 = f.lon[0];
    const double k = std::cos(lat0 * std::numbers::pi / 180.0);
    // The local plane: metres east and north of the first fix.
    auto x = [&](std::size_t i) { return (f.lon[i] - lon0) * kMetresPerDegree * k; };
    auto y = [&](std::size_t i) { return (f.lat[i] - lat0) * kMetresPerDegree; };
    const Doubles& t = f.t;
    const Doubles& v = f.speed;
    for (std::size_t i = 0; i < n; ++i) {
        lat.set(i, kNaN);
        lon.set(i, kNaN);
        curv.set(i, kNaN);
        heading.set(i, kNaN);
    }

    for (std::size_t i = 2; i + 2 < n; ++i) {
        if (!(t[i + 2] - t[i - 2] <= 1.0) || !(t[i + 1] > t[i - 1]) || !(v[i] > kMinSpeed))
            continue;
        const double a1 = std::atan2(y(i) - y(i - 2), x(i) - x(i - 2));
        const double a2 = std::atan2(y(i + 2) - y(i), x(i + 2) - x(i));
        const double dtheta = std::atan2(std::sin(a2 - a1), std::cos(a2 - a1));
        const double chord = std::hypot(x(i + 2) - x(i - 2), y(i + 2) - y(i - 2));
        const double half = (t[i + 2] - t[i - 2]) / 2.0;
        if (half > 0) lat.set(i, v[i] * dtheta / half / -kGravity);
        if (chord / 2.0 > 0.5) curv.set(i, dtheta / (chord / 2.0));
        double h = std::atan2(x(i + 1) - x(i - 1), y(i + 1) - y(i - 1)) * 180.0 / std::numbers::pi;
        if (h < 0) h += 360.0;
        heading.set(i, h);
    }

    const bool fast = fast_steps(t, n);
    const std::size_t half = fast ? 4 : 1;
    const double offset = fast ? kFastOffset : 0.0;
    if (n > 2 * half) {
        for (std::size_t m = 0; m + 2 * half < n; ++m) {
            const std::size_t i = m + half, a = m, b = m + 2 * half;
            const double dt = t[b] - t[a];
            if (!(dt > 0) || !(dt <= 1.0)) continue;
            lon.set(i, (v[b] - v[a]) / dt / kGravity);
            if (f.has_course[a] && f.has_course[b] && v[i] > kMinSpeed) {
                const double ca = f.course[a], cb = f.course[b];
                const double dtheta = std::atan2(std::sin(cb - ca), std::cos(cb - ca));
                const double omega = dtheta / dt;
                lat.set(i, v[i] * omega / kGravity);
                curv.set(i, -omega / v[i]);
            }
        }
    }

    smooth_in_place(lat, n);
    smooth_in_place(lon, n);
    smooth_in_place(curv, n);
    for (std::size_t i = 0; i < n; ++i) {
        const double longitudinal = lon[i] + offset;
        lon.set(i, longitudinal);
        out[0].set(i, v[i] * 3.6);
        out[3].set(i, -longitudinal);
        out[6].set(i, f.altitude[i]);
        out[7].set(i, f.satellites[i]);
        out[8].set(i, f.pos_accuracy[i]);
        out[9].set(i, f.speed_accuracy[i]);
    }
}

std::vector<Channel> gps_channels(const std::vector<Gps>& fixes) {
    const std::size_t n = fixes.size();
    if (n < 5) return {};
    // The track by columns, as derive reads it.
    std::vector<double> t(n), lat(n), lon(n), speed(n), alt(n), nsat(n), pos(n), spd(n), course(n);
    std::vector<std::uint8_t> has_course(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Gps& g = fixes[i];
        t[i] = g.t;
        lat[i] = g.lat;
        lon[i] = g.lon;
        speed[i] = g.speed;
        alt[i] = g.altitude;
        nsat[i] = static_cast<double>(g.satellites);
        pos[i] = g.posAccuracy;
        spd[i] = g.speedAccuracy;
        has_course[i] = g.course ? 1 : 0;
        course[i] = g.course ? *g.course : 0.0;
    }
    Track track;
    track.n = n;
    track.t = Doubles(t);
    track.lat = Doubles(lat);
    track.lon = Doubles(lon);
    track.speed = Doubles(speed);
    track.altitude = Doubles(alt);
    track.satellites = Doubles(nsat);
    track.pos_accuracy = Doubles(pos);
    track.speed_accuracy = Doubles(spd);
    track.course = Doubles(course);
    track.has_course = has_course.data();
    std::array<std::vector<double>, 10> values;
    std::array<Doubles, 10> out;
    for (std::size_t c = 0; c < values.size(); ++c) {
        values[c].resize(n);
        out[c] = Doubles(values[c]);
    }
    derive(track, out);
    std::vector<Channel> channels;
    channels.reserve(kDerived.size());
    for (std::size_t c = 0; c < kDerived.size(); ++c) {
        const DerivedName& d = kDerived[c];
        channels.push_back(Channel::make(std::string(d.id), std::string(d.name),
                                         std::string(d.unit), t, std::move(values[c])));
    }
    return channels;
}

}  // namespace nucleo::telemetry
