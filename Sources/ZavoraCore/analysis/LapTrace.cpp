// Lap traces; see LapTrace.h.
#include "analysis/LapTrace.h"

#include <algorithm>
#include <cmath>

#include "bridge/Nucleo.h"
#include "session/SessionWire.h"

namespace zavora {

namespace {

// Truncation toward zero, clamped to lo … hi, in floating point first so that no value out of
// range (or not a number, which gives lo) reaches an integer conversion.
qsizetype clampedWhole(double v, qsizetype lo, qsizetype hi) {
    const double w = std::trunc(v);
    if (!(w > static_cast<double>(lo))) return lo;
    if (w >= static_cast<double>(hi)) return hi;
    return static_cast<qsizetype>(w);
}

// Sends the origin as a GPS list of one sample, so it shares the sample layout and carries a count
// of 1.
void writeOrigin(WireWriter& w, const GPSSample& origin) { SessionWire::gps(w, {origin}); }

}  // namespace

std::vector<std::optional<LapTrace>> LapTrace::make(const std::vector<XRKLap>& laps,
                                                    const std::vector<GPSSample>& gps,
                                                    const GPSSample& origin,
                                                    std::pair<double, double> shift) {
    return Nucleo::call(
        Nucleo::Op::traces,
        [&](WireWriter& w) {
            SessionWire::gps(w, gps);
            writeOrigin(w, origin);
            w.f64(shift.first);
            w.f64(shift.second);
            SessionWire::laps(w, laps);
        },
        [](WireReader& r) {
            return r.list([](WireReader& in) -> std::optional<LapTrace> {
                if (in.u8() == 0) return std::nullopt;
                // A trace body follows only a non-zero presence byte; an absent lap still takes
                // its place in the list, so results stay matched to the laps by position.
                return LapTrace::read(in);
            });
        });
}

std::optional<LapTrace> LapTrace::make(const XRKLap& lap, const std::vector<GPSSample>& gps,
                                       const GPSSample& origin, std::pair<double, double> shift) {
    // Wrapping the lap in a vector selects the overload for many laps. The entry returned may
    // itself be absent, which reaches the caller as no trace.
    auto all = make(std::vector<XRKLap>{lap}, gps, origin, shift);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
}

std::vector<double> LapTrace::referenceDistances(const LapTrace& reference) const {
    return Nucleo::call(
        Nucleo::Op::referenceDistances,
        [&](WireWriter& w) {
            write(w);
            reference.write(w);
        },
        [](WireReader& r) { return r.f64s(); });
}

std::vector<double> LapTrace::delta(const LapTrace& reference) const {
    return Nucleo::call(
        Nucleo::Op::delta,
        [&](WireWriter& w) {
            write(w);
            reference.write(w);
        },
        [](WireReader& r) { return r.f64s(); });
}

std::pair<double, double> LapTrace::offset(const LapTrace& other) const {
    return Nucleo::call(
        Nucleo::Op::offset,
        [&](WireWriter& w) {
            write(w);
            other.write(w);
        },
        [](WireReader& r) {
            const double dx = r.f64();
            const double dy = r.f64();
            return std::pair<double, double>{dx, dy};
        });
}

// Works on a copy. Moving every point by the same amount changes neither distances nor times, so
// only x and y are touched.
LapTrace LapTrace::translated(double dx, double dy) const {
    LapTrace t = *this;
    for (double& v : t.x) v += dx;
    for (double& v : t.y) v += dy;
    return t;
}

// Gives the index of the point before d and the fraction of the way to the next. With 101 points,
// the last at 99.6, d = 99.3 truncates to 99; the span is 0.6 and the fraction 0.5.
std::pair<qsizetype, double> LapTrace::segment(double d) const {
    const auto n = static_cast<qsizetype>(distance.size());
    // With fewer than two points there is no segment, and n - 2 below would be negative.
    if (n < 2) return {0, 0.0};
    const qsizetype lo = clampedWhole(d, 0, n - 2);
    const auto i = static_cast<std::size_t>(lo);
    const double span = distance[i + 1] - distance[i];
    double f = 0;
    if (span > 0) {
        f = (d - distance[i]) / span;
        // The negated test also catches a d that is not a number, which thus lands on the first
        // point. With the cap at 1, distances outside the lap give its first or last point instead
        // of extrapolating.
        if (!(f >= 0)) f = 0;
        if (f > 1) f = 1;
    }
    return {lo, f};
}

double LapTrace::timeAtDistance(double d) const {
    const auto [lo, f] = segment(d);
    const auto i = static_cast<std::size_t>(lo);
    // The segment comes from `distance`, but the values come from `time`, which may be shorter;
    // then its last value is used, or 0 when it is empty.
    if (i + 1 >= time.size()) return time.empty() ? 0.0 : time.back();
    return time[i] + f * (time[i + 1] - time[i]);
}

std::pair<double, double> LapTrace::pointAtDistance(double d) const {
    const auto [lo, f] = segment(d);
    const auto i = static_cast<std::size_t>(lo);
    if (i + 1 >= x.size() || i + 1 >= y.size()) {
        return {x.empty() ? 0.0 : x.back(), y.empty() ? 0.0 : y.back()};
    }
    return {x[i] + f * (x[i + 1] - x[i]), y[i] + f * (y[i + 1] - y[i])};
}

// Binary search for the first value not below v, so the list must be ascending. In {0, 1, 2}, 1
// gives 1 and 1.5 gives 2, while 3 gives 3, one past the end, which the caller must handle.
qsizetype LapTrace::index(const std::vector<double>& values, double v) {
    return static_cast<qsizetype>(std::lower_bound(values.begin(), values.end(), v) -
                                  values.begin());
}

qsizetype LapTrace::indexAtTime(double t) const {
    if (time.empty()) return 0;
    // Limits a time after the last point to the last index.
    return std::min(index(time, t), static_cast<qsizetype>(time.size()) - 1);
}

qsizetype LapTrace::indexAtReferenceDistance(double d, double refLength) const {
    const auto n = static_cast<qsizetype>(distance.size());
    if (n == 0) return 0;
    // Stretches the reference's distance to this lap's length: on a lap of 1,010 against a
    // reference of 1,000, d = 500 gives index 505. A reference length of zero or less leaves d
    // unscaled.
    const double scale = refLength > 0 ? length() / refLength : 1.0;
    return clampedWhole(std::round(scale * d), 0, n - 1);
}

std::vector<std::optional<double>> LapTrace::values(const TelemetryChannel& channel) const {
    std::vector<std::optional<double>> out;
    out.reserve(time.size());
    // Trace times count from the start of the lap, so the start is added before the channel is
    // asked. The result has one entry per time point.
    for (double t : time) out.push_back(channel.valueAt(lap.start + t));
    return out;
}

void LapTrace::write(WireWriter& w) const {
    SessionWire::lap(w, lap);
    w.f64s(distance);
    w.f64s(time);
    w.f64s(x);
    w.f64s(y);
}

LapTrace LapTrace::read(WireReader& r) {
    LapTrace t;
    t.lap = SessionWire::lap(r);
    // The four lists are read in the order `write` sends them. Their lengths are not compared
    // here, which is why the lookups check the list they read.
    t.distance = r.f64s();
    t.time = r.f64s();
    t.x = r.f64s();
    t.y = r.f64s();
    return t;
}

void LapTrace::writeList(WireWriter& w, const std::vector<LapTrace>& traces) {
    w.u32(static_cast<std::uint32_t>(traces.size()));
    for (const LapTrace& t : traces) t.write(w);
}

std::vector<LapTrace> LapTrace::readList(WireReader& r) { return r.list(LapTrace::read); }

}  // namespace zavora
