// The synthetic session: track line, per-point corner limits, then per lap a speed profile
// smoothed three times forward (acceleration) and backward (braking), sampled every 0.04 s of
// travel at most.
#include "dash/MockTelemetry.h"

#include <array>
#include <cmath>

#include "analysis/AnalysisData.h"

namespace zavora::MockTelemetry {

namespace {

// Computes a whole telemetry session from fixed tables and formulas, with no randomness. The
// control points become a closed line of points, from which segment lengths and a speed limit per
// point are worked out once. Each lap then scales those limits by its pace factor, lowers them to
// what acceleration and braking allow, and walks the line emitting GPS and RPM samples. One clock
// runs on through all laps, so each lap starts at the time the one before it ended. The channels
// derived from GPS come last because they need the complete sample list.
struct P {
    double x, y;
};

// Listed in driving order; the last point joins the first, so the line closes without repeating a
// point.
constexpr std::array<P, 19> kControl = {{{60, 250},
                                         {60, 120},
                                         {110, 60},
                                         {200, 70},
                                         {230, 130},
                                         {300, 140},
                                         {340, 80},
                                         {420, 70},
                                         {450, 140},
                                         {400, 200},
                                         {330, 210},
                                         {300, 260},
                                         {360, 300},
                                         {420, 290},
                                         {440, 340},
                                         {380, 380},
                                         {200, 380},
                                         {120, 360},
                                         {80, 320}}};
constexpr std::array<double, 6> kPace = {0.93, 1.0, 0.985, 0.995, 0.975, 0.99};
constexpr double kMinimumPace = 0.5;

// Gives 24 points for each of the 19 control points, 456 in all. t stops at 23/24, so a segment's
// end point appears only once, as the start of the next segment.
std::vector<P> trackLine() {
    std::vector<P> out;
    const int n = static_cast<int>(kControl.size());
    for (int i = 0; i < n; ++i) {
        const P p0 = kControl[(i - 1 + n) % n], p1 = kControl[i], p2 = kControl[(i + 1) % n],
                p3 = kControl[(i + 2) % n];
        for (int k = 0; k < 24; ++k) {
            const double t = k / 24.0;
            // Yields twice the spline value; the 0.375 below halves it and scales by 0.75, and y
            // changes sign. The first control point (60, 250) at t = 0 becomes (45, -187.5).
            const auto s = [&](double a0, double a1, double a2, double a3) {
                return 2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t * t +
                       (-a0 + 3 * a1 - 3 * a2 + a3) * t * t * t;
            };
            out.push_back({0.375 * s(p0.x, p1.x, p2.x, p3.x), -0.375 * s(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    return out;
}

}  // namespace

double paceFactor(qint64 lap, qint64 variant) {
    // The second modulo keeps the index in 0 to 5 for negative input too: lap 1 with variant -3
    // gives -3, then 3.
    const qint64 index = (((lap - 1 + variant) % 6) + 6) % 6;
    const double factor = kPace[static_cast<std::size_t>(index)] - 0.004 * double(variant);
    // Lap 1, variant 200 would give 0.985 - 0.8 = 0.185 and is raised to 0.5.
    return std::max(factor, kMinimumPace);
}

XRKSession session(qint64 laps, qint64 variant) {
    const std::vector<P> pts = trackLine();
    const std::size_t n = pts.size();
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) {
        const P a = pts[i], b = pts[(i + 1) % n];
        // d[i] is the length from point i to the next; the last entry closes the loop.
        d[i] = std::hypot(b.x - a.x, b.y - a.y);
    }
    std::vector<double> limit(n);
    for (std::size_t i = 0; i < n; ++i) {
        const P prev = pts[(i + n - 1) % n], cur = pts[i], next = pts[(i + 1) % n];
        const double hIn = std::atan2(cur.y - prev.y, cur.x - prev.x);
        const double hOut = std::atan2(next.y - cur.y, next.x - cur.x);
        // Sine and cosine fold the heading change into half a turn either way. Headings 3.1 and
        // -3.1 differ by -6.2, which becomes a turn of about 0.083.
        const double turn = std::fabs(std::atan2(std::sin(hOut - hIn), std::cos(hOut - hIn)));
        const double a = (d[(i + n - 1) % n] + d[i]) / 2;
        // Turn per metre over the mean of the two adjoining segments. Below 0.5 m the length is
        // taken as 0.5, so very short segments cannot inflate the curvature.
        const double kappa = a >= 0.5 ? turn / a : 2 * turn;
        // The speed at which speed squared times curvature reaches 12.753, at most 26. A curvature
        // of 0.1 gives about 11.3; on a straight the 0.0001 floor avoids a division by zero and
        // the cap of 26 applies.
        limit[i] = std::min(26.0, std::sqrt(12.753000000000002 / std::max(0.0001, kappa)));
    }

    XRKSession s;
    s.driver = QStringLiteral("Piloto Demo");
    s.track = QStringLiteral("Pista Demo");
    s.date = QStringLiteral("15/11/2026");
    s.time = variant == 0 ? QStringLiteral("14:32:10") : QStringLiteral("16:05:42");
    TelemetryChannel rpm{
        QStringLiteral("RPM"), QStringLiteral("RPM"), QStringLiteral("rpm"), {}, {}, false};
    // Metres per degree of longitude at this latitude, about 102,000; a degree of latitude counts
    // as 111,320.
    const double lonScale = 111320 * std::cos(23.55 * M_PI / 180);
    double T = 0;
    for (qint64 lap = 1; lap <= laps; ++lap) {
        const double factor = paceFactor(lap, variant);
        // Cycles with the lap number: 7.1 for lap 1, 7.7 for lap 2, 6.5 for lap 3.
        const double braking = 6.5 + 0.6 * double(lap % 3);
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = factor * limit[i];
        for (int pass = 0; pass < 3; ++pass) {
            // Two turns of the loop carry a slow corner's effect across the start line. Speeds are
            // only ever lowered: 10 m/s before a 2 m segment allows at most sqrt(100 + 12.8),
            // about 10.6, after it.
            for (std::size_t j = 1; j <= 2 * n; ++j) {
                const std::size_t at = j % n, before = (j - 1) % n;
                v[at] = std::min(v[at], std::sqrt(v[before] * v[before] + 6.4 * d[before]));
            }
            // The same backwards, limiting each point by the speed needed at the next. k is
            // unsigned, so the loop ends at 1 and never steps below zero.
            for (std::size_t k = 2 * n; k >= 1; --k) {
                const std::size_t at = k % n, after = (k + 1) % n;
                v[at] = std::min(v[at], std::sqrt(v[after] * v[after] + 2 * braking * d[at]));
            }
        }
        XRKLap record;
        record.number = lap;
        record.start = T;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t next = (i + 1) % n;
            const double raw = d[i] / (v[i] * 0.04);
            // Truncated, but at least one sample per segment: 2 m at 20 m/s gives 2.5, so two
            // samples 1 m apart.
            const qint64 steps = std::max<qint64>(1, static_cast<qint64>(raw));
            for (qint64 j = 0; j < steps; ++j) {
                const double f = double(j) / double(steps);
                const double x = pts[i].x + f * (pts[next].x - pts[i].x);
                const double y = pts[i].y + f * (pts[next].y - pts[i].y);
                const double speed = v[i] + f * (v[next] - v[i]);
                GPSSample g(T, -23.55 + y / 111320, -46.63 + x / lonScale, speed);
                s.gps.push_back(g);
                rpm.times.push_back(T);
                rpm.values.push_back(std::min(15800.0, speed * 390 + 5200));
                // Time advances after the sample is stored, by step length over speed. The floor
                // of 1 m/s bounds the time a slow step can add.
                T += (d[i] / double(steps)) / std::max(1.0, speed);
            }
        }
        record.end = T;
        // Lap 1 is tested first, so a session of one lap holds an out lap and no in lap.
        record.kind = lap == 1      ? XRKLap::Kind::out
                      : lap == laps ? XRKLap::Kind::in
                                    : XRKLap::Kind::timed;
        s.laps.push_back(record);
    }
    s.channels.push_back(std::move(rpm));
    // Just two samples, at the session's start and end.
    s.channels.push_back(TelemetryChannel{QStringLiteral("LogT"),
                                          QStringLiteral("Logger Temperature"),
                                          QStringLiteral("°C"),
                                          {0, T},
                                          {31.0, 34.0},
                                          false});
    for (TelemetryChannel& c : Telemetry::gpsChannels(s.gps)) s.channels.push_back(std::move(c));
    return s;
}

}  // namespace zavora::MockTelemetry
