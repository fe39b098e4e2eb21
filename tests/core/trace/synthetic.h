// Synthetic sessions for the lap-analysis tests and benchmark: closed paths on the plane (a circle,
// a rounded square), driven at constant speed and sampled at a fixed rate into GPS fixes around a
// fixed origin, with laps cut where the path starts over. Header-only so that every analysis test
// program and the benchmark can include it.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "codec/session.h"
#include "ffi/ffi.h"
#include "trace/trace.h"
#include "wire/wire.h"

namespace synth {

using nucleo::trace::Fix;
using nucleo::trace::Lap;
using nucleo::trace::LapKind;
using nucleo::trace::Point;
using nucleo::trace::Trace;

inline constexpr double kLat0 = 45.0;
inline constexpr double kLon0 = 7.0;
inline Fix fix(double t, double lat, double lon) {
    Fix f;
    f.t = t;
    f.lat = lat;
    f.lon = lon;
    return f;
}

inline const Fix kOrigin = fix(0.0, kLat0, kLon0);

// A closed path: its length and its point at arc length s (0 … length).
struct Path {
    double length = 0;
    std::function<Point(double)> at;
};

inline Fix fix_at(double t, Point p, double dx = 0, double dy = 0) {
    const double lat = (p.y - dy) / nucleo::trace::kMetresPerDegree + kLat0;
    const double lon = (p.x - dx) / (nucleo::trace::kMetresPerDegree *
                                     std::cos(kLat0 * nucleo::trace::kPi / 180.0)) +
                       kLon0;
    return fix(t, lat, lon);
}

inline Path circle(double r) {
    return {2 * nucleo::trace::kPi * r, [r](double s) {
                const double a = s / r;
                return Point{r * std::sin(a), r - r * std::cos(a)};
            }};
}

// A square of straight sides `side` joined by quarter circles of radius `r` (centred on the
// origin), driven anticlockwise and starting halfway along the bottom straight.
inline Path rounded_square(double side, double r) {
    const double h = side / 2, a = h + r, arc = nucleo::trace::kPi * r / 2;
    const double L = 4 * (side + arc);
    return {L, [h, a, r, side, arc, L](double s) {
                s = std::fmod(s, L);
                if (s < 0) s += L;
                if (s <= h) return Point{s, -a};
                s -= h;
                // Corner k has its centre at (±h, ±h) and starts at angle -π/2 + kπ/2.
                const double cx[4] = {h, h, -h, -h}, cy[4] = {-h, h, h, -h};
                const double sx[4] = {0, -1, 0, 1}, sy[4] = {1, 0, -1, 0};  // straight after it
                for (int k = 0; k < 4; ++k) {
                    const double ang0 = -nucleo::trace::kPi / 2 + k * nucleo::trace::kPi / 2;
                    if (s <= arc) {
                        const double ang = ang0 + s / r;
                        return Point{cx[k] + r * std::cos(ang), cy[k] + r * std::sin(ang)};
                    }
                    s -= arc;
                    const double ang1 = ang0 + nucleo::trace::kPi / 2;
                    const double x0 = cx[k] + r * std::cos(ang1), y0 = cy[k] + r * std::sin(ang1);
                    const double len = k == 3 ? h : side;
                    if (s <= len || k == 3) return Point{x0 + sx[k] * s, y0 + sy[k] * s};
                    s -= len;
                }
                return Point{0, -a};
            }};
}

struct Session {
    std::vector<Fix> gps;
    std::vector<Lap> laps;
};

// `laps` laps of the path at `speed` m/s sampled at `hz`, plus `lead` seconds before the first
// lap and after the last one. The GPS may be shifted by (dx, dy) in metres.
inline Session drive(const Path& path, int laps, double speed = 20, double hz = 10, double dx = 0,
                     double dy = 0, double lead = 5) {
    Session s;
    const double lap_time = path.length / speed;
    const double t0 = 100.0;
    const double total = laps * lap_time + 2 * lead;
    const auto n = static_cast<std::int64_t>(total * hz) + 1;
    for (std::int64_t i = 0; i < n; ++i) {
        const double t = t0 + static_cast<double>(i) / hz;
        const double dist = (t - t0 - lead) * speed;
        Point p = path.at(std::fmod(std::fmod(dist, path.length) + path.length, path.length));
        s.gps.push_back(fix_at(t, p, -dx, -dy));
    }
    for (int k = 0; k < laps; ++k) {
        const double a = t0 + lead + k * lap_time;
        s.laps.push_back({k + 1, a, a + lap_time, LapKind::timed});
    }
    return s;
}

// The trace a core-built lap would have, sampled straight from the path (1 m points).
inline Trace trace_of(const Path& path, double speed = 20, double dx = 0, double dy = 0,
                      std::int64_t number = 1) {
    Trace t;
    t.lap = {number, 0, path.length / speed, LapKind::timed};
    const auto whole = static_cast<std::int64_t>(path.length);
    for (std::int64_t i = 0; i <= whole + 1; ++i) {
        const double d = i <= whole ? static_cast<double>(i) : path.length;
        if (i > whole && path.length - whole <= 1e-6) break;
        const Point p = path.at(std::fmod(d, path.length));
        t.distance.push_back(d);
        t.time.push_back(d / speed);
        t.x.push_back(p.x + dx);
        t.y.push_back(p.y + dy);
    }
    return t;
}

// Straight east-going trace of `length` metres from (x0, y0).
inline Trace straight(double length, double x0 = 0, double y0 = 0, double speed = 20) {
    Path p{length, [x0, y0](double s) { return Point{x0 + s, y0}; }};
    Trace t;
    t.lap = {1, 0, length / speed, LapKind::timed};
    for (std::int64_t i = 0; i <= static_cast<std::int64_t>(length); ++i) {
        t.distance.push_back(static_cast<double>(i));
        t.time.push_back(static_cast<double>(i) / speed);
        t.x.push_back(x0 + static_cast<double>(i));
        t.y.push_back(y0);
    }
    return t;
}

// Writes a GPS list (the session codec's layout).
inline void put_gps(nucleo::wire::W& w, const std::vector<Fix>& gps) {
    nucleo::codec::put_gps(w, gps);
}

struct Reply {
    std::vector<std::uint8_t> bytes;
    bool ok() const { return !bytes.empty() && bytes[0] == 0; }
    nucleo::wire::R reader() const { return nucleo::wire::R(bytes.data() + 1, bytes.size() - 1); }
    std::uint32_t domain() const { return u32(1); }
    std::uint32_t code() const { return u32(5); }
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
        return v;
    }
};

inline Reply call(std::uint32_t op, const nucleo::wire::W& w) {
    ZvBuffer b = zv_call(op, w.data(), w.size());
    Reply r{std::vector<std::uint8_t>(b.ptr, b.ptr + b.len)};
    zv_free(b);
    return r;
}

}  // namespace synth
