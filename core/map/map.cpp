// Track map geometry, building and sector edits; see map.h.
#include "map/map.h"

#include <algorithm>
#include <cmath>

#include "util/numeric.h"

namespace nucleo::map {

namespace {

// Moves a track line between geographic points and a plane in metres, and cuts it into sectors. A
// point's index stands for its distance, index times kStep, so lengths and positions hold only
// while points stay evenly spaced. make thins a trace to such points; trace goes the other way,
// interpolating 1 m samples on which corners can be detected. Both corner-based builders fall back
// to three equal sectors when corners do not suffice, and the split functions work on the sector
// ends alone.
constexpr double kNear = 25.0;       // metres a lap sample may lie from the map line
constexpr double kShareNear = 0.85;  // share of samples that must be near

// The group must not be empty. Corners 3 to 5 give "Curva 3-5", a lone corner 3 gives "Curva 3".
std::string corner_name(const std::vector<trace::Corner>& group) {
    std::string name = "Curva " + std::to_string(group.front().number);
    if (group.size() > 1) name += "-" + std::to_string(group.back().number);
    return name;
}

}  // namespace

double total(std::span<const GeoPoint> points) {
    return points.empty() ? 0.0 : kStep * static_cast<double>(points.size() - 1);
}

trace::Trace trace(std::span<const GeoPoint> points, double lat, double lon) {
    trace::Trace out;
    out.lap = {0, 0, 0, trace::LapKind::timed};
    const std::size_t n = points.size();
    if (n < 2) return out;
    std::vector<trace::Point> p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = trace::project(points[i].lat, points[i].lon, lat, lon);
    // Two samples per 2 m segment plus the last point: 3 points give 5 samples, at 0 to 4 m.
    const std::size_t count = 2 * (n - 1) + 1;
    out.distance.resize(count);
    out.time.assign(count, 0.0);
    out.x.resize(count);
    out.y.resize(count);
    for (std::size_t d = 0; d < count; ++d) {
        const double h = static_cast<double>(d) * 0.5;
        // The last sample has no segment after it, so it takes the final one with f = 1: for n = 3
        // and d = 4, i is 1 and the result is p[2].
        const std::size_t i = std::min(d / 2, n - 2);
        const double f = h - static_cast<double>(i);
        out.distance[d] = static_cast<double>(d);
        out.x[d] = p[i].x + f * (p[i + 1].x - p[i].x);
        out.y[d] = p[i].y + f * (p[i + 1].y - p[i].y);
    }
    return out;
}

double nearest(std::span<const GeoPoint> points, double x, double y, double lat, double lon) {
    std::size_t best = 0;
    double best_d = INFINITY;
    for (std::size_t j = 0; j < points.size(); ++j) {
        const trace::Point p = trace::project(points[j].lat, points[j].lon, lat, lon);
        const double d = std::hypot(p.x - x, p.y - y);
        // Strict, so the first of equally near points wins; a NaN distance never does, and an
        // empty line answers 0.
        if (d < best_d) {
            best_d = d;
            best = j;
        }
    }
    return kStep * static_cast<double>(best);
}

bool matches(std::span<const GeoPoint> points, const trace::Trace& t, double lat, double lon) {
    if (points.size() < 2 || t.x.size() < 11) return false;
    std::vector<trace::Point> taken;
    // Every second point, 4 m apart, is dense enough against a 25 m limit and halves the
    // comparisons.
    for (std::size_t j = 0; j < points.size(); j += 2) {
        taken.push_back(trace::project(points[j].lat, points[j].lon, lat, lon));
    }
    std::size_t near = 0, all = 0;
    for (std::size_t i = 0; i < t.points(); i += 20) {
        ++all;
        for (const trace::Point& p : taken) {
            if (std::hypot(p.x - t.x[i], p.y - t.y[i]) < kNear) {
                ++near;
                break;
            }
        }
    }
    return all > 0 && static_cast<double>(near) / static_cast<double>(all) >= kShareNear;
}

std::vector<Sector> equal(std::int64_t n, double length) {
    const std::int64_t m = n < 2 ? 1 : std::min(n, kMostSectors);
    std::vector<Sector> out;
    out.reserve(static_cast<std::size_t>(m));
    for (std::int64_t i = 1; i <= m; ++i) {
        out.push_back({"S" + std::to_string(i),
                       (static_cast<double>(i) * length) / static_cast<double>(m),
                       {}});
    }
    return out;
}

Made make(const trace::Trace& t, const std::optional<GeoPoint>& origin) {
    Made out;
    const std::size_t count = t.points();
    for (std::size_t i = 0; i < count; i += 2) {
        if (origin) {
            out.points.push_back(
                {t.y[i] / trace::kMetresPerDegree + origin->lat,
                 t.x[i] / (trace::kMetresPerDegree * std::cos(origin->lat * trace::kPi / 180.0)) +
                     origin->lon});
        } else {
            // Placeholders keep the point count, from which total still derives the right length.
            out.points.push_back({0.0, 0.0});
        }
    }
    const double length = total(out.points);
    const std::vector<trace::Corner> corners = trace::detect_corners(t);
    std::vector<std::vector<trace::Corner>> groups;
    for (const trace::Corner& c : corners) {
        // A corner ending at 100 m and one starting at 110 share a group; a start at 112 opens a
        // new one.
        if (!groups.empty() && c.start - groups.back().back().end < kMinStraight) {
            groups.back().push_back(c);
        } else {
            groups.push_back({c});
        }
    }
    if (groups.size() >= 2) {
        out.corner_sectors = true;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            double end = g + 1 < groups.size()
                             ? (groups[g].back().end + groups[g + 1].front().start) / 2
                             : length;
            // With an even sample count the last sample is not kept: 10 samples give 5 points and
            // 8 m, so a midpoint may lie beyond the line.
            if (end > length) end = length;
            out.sectors.push_back({corner_name(groups[g]), end, groups[g]});
        }
    } else {
        out.sectors = equal(3, length);
    }
    return out;
}

std::vector<Sector> corner_sectors(std::span<const GeoPoint> points) {
    const GeoPoint o = points.empty() ? GeoPoint{} : points.front();
    const std::vector<trace::Corner> corners = trace::detect_corners(trace(points, o.lat, o.lon));
    const double length = total(points);
    if (corners.empty()) return equal(3, length);
    std::vector<Sector> out;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // Unlike in make, close corners are not joined, and a single corner is enough: its sector
        // then covers the whole line.
        double end = i + 1 < corners.size() ? (corners[i].end + corners[i + 1].start) / 2 : length;
        if (end > length) end = length;
        out.push_back({"Curva " + std::to_string(corners[i].number), end, {}});
    }
    return out;
}

std::optional<std::int64_t> add_split(std::span<const double> ends, double length, double at) {
    // Negated so that a NaN position is refused as well.
    if (!(at > kMinSector && at < length - kMinSector) || ends.empty()) return std::nullopt;
    if (ends.size() == 1) return 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const double start = i == 0 ? 0.0 : ends[i - 1];
        const double end = i + 1 == ends.size() ? length : ends[i];
        // With ends 100, 200, 300, a split at 150 returns 1, while 103 is too close to 100 and
        // finds no sector.
        if (at < end - kMinSector && (i == 0 || at > start + kMinSector)) {
            return static_cast<std::int64_t>(i);
        }
    }
    return std::nullopt;
}

std::optional<double> move_split(std::span<const double> ends, std::int64_t index, double to) {
    const auto n = static_cast<std::int64_t>(ends.size());
    // The last end is the finish of the line, not a boundary, so it cannot move.
    if (index < 0 || index >= n - 1) return std::nullopt;
    const auto i = static_cast<std::size_t>(index);
    const double lo = (i > 0 ? ends[i - 1] : 0.0) + kMinSector;
    const double hi = ends[i + 1] - kMinSector;
    // Also keeps std::clamp defined, which needs lo <= hi.
    if (!(hi > lo)) return std::nullopt;
    if (std::isnan(to)) return lo;
    return std::clamp(to, lo, hi);
}

}  // namespace nucleo::map
