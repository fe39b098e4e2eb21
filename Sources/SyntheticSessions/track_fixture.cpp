// The kart track the synthetic sessions are driven on: a closed course of about a kilometre
// (straights and corners of different radii, left and right), a pit lane beside the main straight,
// and a speed profile that is slow in the corners and fast on the straights, with braking and
// acceleration between them.
//
// A timed lap is exactly one turn from the line back to it, driven at the profile scaled so the
// lap takes the time asked for. The out lap leaves the pit box, runs down the pit lane, joins the
// track and reaches the line; the in lap goes from the line round to the pit entry and stops at the
// box. Their track parts are driven at the pace of the neighbouring timed lap, so the speed does
// not jump at the line; the pit part takes the time that is left.
//
// The GPS noise is a smooth drift (knots a second apart, interpolated) plus a little jitter, both
// taken from a hash of the seed and the time, so the same scenario always writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "fixture.h"

namespace fixture {

namespace {

constexpr double kStep = 0.5;           // metres between the points of a path
constexpr double kLateral = 14.0;       // m/s² a corner is taken at
constexpr double kTopSpeed = 30.0;      // m/s at the end of the longest straight
constexpr double kAccelerate = 4.5;     // m/s²
constexpr double kBrake = 9.0;          // m/s²
constexpr double kPitSpeed = 12.0;      // m/s on the pit lane (profile speed)
constexpr double kPitStart = 0.3;       // m/s leaving the box and arriving at it (profile speed)
constexpr double kPitAccelerate = 1.5;  // m/s² on the pit lane
constexpr double kPitOffset = 12.0;     // metres between the main straight and the pit lane
constexpr double kLineAt = 60.0;        // the line, metres from the start of the main straight
constexpr double kPitExitAt = 200.0;    // where the out lap joins the main straight

struct Piece {
    double length;  // metres
    double radius;  // 0 for a straight; > 0 turns left, < 0 right
};

// The course, starting at the beginning of the main straight heading east. The two straights
// marked 0 are sized so the course closes on itself.
std::vector<Piece> layout(double main_straight, double back_straight) {
    const double pi = std::numbers::pi;
    return {
        {main_straight, 0},     // main straight, east
        {32 * pi / 2, 32},      // long left, 90°
        {back_straight, 0},     // north
        {20 * pi / 2, 20},      // left, 90°: west
        {120, 0},               //
        {26 * pi / 3, -26},     // right, 60°
        {16 * 5 * pi / 6, 16},  // tight left, 150°: south
        {80, 0},                //
        {40 * pi / 2, -40},     // fast right, 90°: west
        {150, 0},               //
        {14 * pi, 14},          // hairpin, 180°: east again
        {40, 0},                // onto the main straight
    };
}

struct Point {
    double x, y, heading, curvature, v;
};

std::vector<Point> trace_pieces(const std::vector<Piece>& pieces, double x, double y,
                                double heading) {
    std::vector<Point> out;
    out.push_back({x, y, heading, 0, 0});
    for (const auto& p : pieces) {
        const int n = std::max(1, static_cast<int>(std::lround(p.length / kStep)));
        const double ds = p.length / n;
        const double k = p.radius == 0 ? 0 : 1 / p.radius;
        for (int i = 0; i < n; ++i) {
            const double h0 = heading;
            heading += k * ds;
            if (k == 0) {
                x += ds * std::cos(h0);
                y += ds * std::sin(h0);
            } else {
                x += (std::sin(heading) - std::sin(h0)) / k;
                y += (std::cos(h0) - std::cos(heading)) / k;
            }
            out.push_back({x, y, heading, k, 0});
        }
    }
    return out;
}

// The profile speed along a closed loop of points: each corner's speed, then braking before and
// accelerating after it (two turns round so the line's neighbourhood is settled).
void profile_loop(std::vector<Point>& pts) {
    const std::size_t n = pts.size() - 1;  // the last point is the first one again
    for (auto& p : pts)
        p.v = p.curvature == 0 ? kTopSpeed
                               : std::min(kTopSpeed, std::sqrt(kLateral / std::abs(p.curvature)));
    for (int round = 0; round < 2; ++round) {
        for (std::size_t j = 1; j <= n; ++j) {
            auto& a = pts[j - 1];
            auto& b = pts[j];
            b.v = std::min(b.v, std::sqrt(a.v * a.v + 2 * kAccelerate * kStep));
        }
        pts[0].v = pts[n].v;
        for (std::size_t j = n; j >= 1; --j) {
            auto& a = pts[j - 1];
            const auto& b = pts[j];
            a.v = std::min(a.v, std::sqrt(b.v * b.v + 2 * kBrake * kStep));
        }
        pts[n].v = pts[0].v;
    }
}

// The profile speed on the pit lane `from` metres from the box: a gentle start and stop.
double pit_speed(double from) {
    return std::min(kPitSpeed, std::sqrt(kPitStart * kPitStart + 2 * kPitAccelerate * from));
}

double hash01(std::uint64_t seed, std::int64_t i) {
    std::uint64_t z =
        seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(i) + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / 9007199254740992.0;  // [0, 1)
}

// A number with a bell-shaped spread around 0 (a sum of three uniforms), within ±1.5.
double spread(std::uint64_t seed, std::int64_t i) {
    return hash01(seed, 3 * i) + hash01(seed, 3 * i + 1) + hash01(seed, 3 * i + 2) - 1.5;
}

}  // namespace

struct Track::Path {
    std::vector<Point> pts;
    std::vector<double> shape;  // ∫ ds / v from the path's start, per point
    std::size_t split = 0;      // out lap: first track point; in lap: last track point

    void finish() {
        shape.assign(pts.size(), 0);
        for (std::size_t i = 1; i < pts.size(); ++i) {
            const double dx = pts[i].x - pts[i - 1].x, dy = pts[i].y - pts[i - 1].y;
            shape[i] = shape[i - 1] + std::hypot(dx, dy) * 2 / (pts[i].v + pts[i - 1].v);
        }
    }
    double total() const { return shape.back(); }
};

Track::Track() {
    // Close the course: trace it with nothing on the two sized straights, then lengthen them by
    // what is missing east-west and north-south.
    const auto open = trace_pieces(layout(0, 0), 0, 0, 0);
    const double main = -open.back().x, back = -open.back().y;
    auto loop = trace_pieces(layout(main, back), 0, 0, 0);
    loop.back().x = loop.front().x;  // closes to rounding; make it exact
    loop.back().y = loop.front().y;
    profile_loop(loop);
    length_ = 0;
    for (std::size_t i = 1; i < loop.size(); ++i)
        length_ += std::hypot(loop[i].x - loop[i - 1].x, loop[i].y - loop[i - 1].y);

    // The timed lap: from the line round to it.
    const auto line = static_cast<std::size_t>(std::lround(kLineAt / kStep));
    const auto exit = static_cast<std::size_t>(std::lround(kPitExitAt / kStep));
    const std::size_t n = loop.size() - 1;
    lap_ = std::make_shared<Path>();
    for (std::size_t j = 0; j <= n; ++j) lap_->pts.push_back(loop[(line + j) % n]);
    lap_->finish();

    // The out lap: from the box (beside the line, on the pit lane) along the lane, a slant onto
    // the track at the pit exit, then the track to the line.
    out_ = std::make_shared<Path>();
    const double lane_y = kPitOffset;  // the lane lies inside the loop, north of the straight
    for (double x = kLineAt + 15; x < kPitExitAt - 50; x += kStep)
        out_->pts.push_back({x, lane_y, 0, 0, kPitSpeed});
    for (double f = 0; f < 1; f += kStep / 50)
        out_->pts.push_back({kPitExitAt - 50 + 50 * f, lane_y * (1 - f), 0, 0, kPitSpeed});
    out_->split = out_->pts.size();
    for (std::size_t j = exit; j <= n; ++j) out_->pts.push_back(loop[j]);
    for (std::size_t j = 1; j <= line; ++j) out_->pts.push_back(loop[j]);
    out_->pts[out_->split - 1].v = out_->pts[out_->split].v;
    for (std::size_t j = 0; j < out_->split; ++j)
        out_->pts[j].v = std::min(out_->pts[j].v, pit_speed(j * kStep));
    out_->finish();

    // The in lap: from the line round to the end of the hairpin's straight, a slant into the pit
    // lane and along it to the box.
    in_ = std::make_shared<Path>();
    for (std::size_t j = line; j <= n; ++j) in_->pts.push_back(loop[j]);
    in_->split = in_->pts.size() - 1;
    for (double f = kStep / 30; f <= 1; f += kStep / 30)
        in_->pts.push_back({30 * f, lane_y * f, 0, 0, kPitSpeed});
    for (double x = 30 + kStep; x <= kLineAt + 15; x += kStep)
        in_->pts.push_back({x, lane_y, 0, 0, kPitSpeed});
    for (std::size_t j = in_->split + 1; j < in_->pts.size(); ++j)
        in_->pts[j].v = std::min(in_->pts[j].v, pit_speed((in_->pts.size() - 1 - j) * kStep));
    in_->finish();
}

Track::~Track() = default;

double Track::lap_shape_time() const { return lap_->total(); }

std::vector<Track::XY> Track::outline() const {
    std::vector<XY> out;
    for (const auto& p : lap_->pts) out.push_back({p.x, p.y});
    return out;
}

std::vector<Track::XY> Track::pit_lane() const {
    std::vector<XY> out;
    for (std::size_t i = 0; i < out_->split; ++i) out.push_back({out_->pts[i].x, out_->pts[i].y});
    return out;
}

Track::State Track::at(const std::vector<ScenarioLap>& laps, double t) const {
    // The lap the time falls in, and the time into it.
    std::size_t i = 0;
    double start = 0;
    while (i + 1 < laps.size() && t >= start + laps[i].duration) start += laps[i++].duration;
    const double into = std::clamp(t - start, 0.0, laps.empty() ? 0.0 : laps[i].duration);
    const double T = laps.empty() ? 1 : laps[i].duration;
    // The pace (profile time to real time) of the nearest timed lap before or after.
    auto pace_near = [&](bool after) {
        if (after) {
            for (std::size_t j = i + 1; j < laps.size(); ++j)
                if (laps[j].kind == LapKind::timed) return laps[j].duration / lap_->total();
        } else {
            for (std::size_t j = i; j-- > 0;)
                if (laps[j].kind == LapKind::timed) return laps[j].duration / lap_->total();
        }
        return 0.0;
    };

    const Path* path = lap_.get();
    // The path's two parts (before and after `split`) and the real seconds per profile second.
    double k_first = 0, k_second = 0;
    std::size_t split = 0;
    const LapKind kind = laps.empty() ? LapKind::timed : laps[i].kind;
    if (kind == LapKind::out || kind == LapKind::in) {
        path = kind == LapKind::out ? out_.get() : in_.get();
        split = path->split;
        const double shape_first = path->shape[split], shape_second = path->total() - shape_first;
        const double track_shape = kind == LapKind::out ? shape_second : shape_first;
        const double pit_shape = kind == LapKind::out ? shape_first : shape_second;
        const double k_track = pace_near(kind == LapKind::out);
        const double pit_time = T - k_track * track_shape;
        // The pit part no faster than the profile's pit speed at that pace; otherwise the whole
        // lap at one pace.
        if (k_track > 0 && pit_time > k_track * pit_shape) {
            const double k_pit = pit_time / pit_shape;
            k_first = kind == LapKind::out ? k_pit : k_track;
            k_second = kind == LapKind::out ? k_track : k_pit;
        } else {
            k_first = k_second = T / path->total();
        }
    } else {
        k_first = k_second = T / path->total();
    }

    // Real time into profile time, then the point.
    const double first_time = k_first * path->shape[split];
    const double shape_t =
        into <= first_time ? into / k_first : path->shape[split] + (into - first_time) / k_second;
    const double k = shape_t <= path->shape[split] ? k_first : k_second;
    auto it = std::upper_bound(path->shape.begin(), path->shape.end(), shape_t);
    std::size_t b = static_cast<std::size_t>(it - path->shape.begin());
    b = std::clamp<std::size_t>(b, 1, path->pts.size() - 1);
    const std::size_t a = b - 1;
    const double span = path->shape[b] - path->shape[a];
    const double f = span > 0 ? std::clamp((shape_t - path->shape[a]) / span, 0.0, 1.0) : 0.0;
    const Point& p = path->pts[a];
    const Point& q = path->pts[b];
    State s;
    s.x = p.x + f * (q.x - p.x);
    s.y = p.y + f * (q.y - p.y);
    const double v = (p.v + f * (q.v - p.v)) / k;
    const double dx = q.x - p.x, dy = q.y - p.y, d = std::hypot(dx, dy);
    s.speed = v;
    s.v_east = d > 0 ? s.speed * dx / d : 0;
    s.v_north = d > 0 ? s.speed * dy / d : 0;
    s.lateral = s.speed * s.speed * (p.curvature + f * (q.curvature - p.curvature));
    return s;
}

void Track::noise(std::uint64_t seed, double metres, double t, double& dx, double& dy) {
    // Drift: knots a second apart, interpolated smoothly; jitter: a tenth of it per fix.
    const double knot = std::floor(t);
    const double f = t - knot, w = f * f * (3 - 2 * f);
    const auto k = static_cast<std::int64_t>(knot);
    const auto ms = static_cast<std::int64_t>(std::llround(t * 1000));
    auto drift = [&](std::int64_t axis) {
        const double a = spread(seed, 4 * k + axis), b = spread(seed, 4 * (k + 1) + axis);
        return a + w * (b - a);
    };
    dx = metres * (drift(0) + 0.2 * spread(seed ^ 0x5555, 2 * ms));
    dy = metres * (drift(1) + 0.2 * spread(seed ^ 0x5555, 2 * ms + 1));
}

double Track::lap_spread(std::uint64_t seed, int lap) { return spread(seed ^ 0xA11CE, lap); }

Scenario track_scenario(int laps, double lap_seconds, std::uint64_t seed) {
    Scenario s = basic_scenario(laps, lap_seconds);
    s.track_path = std::make_shared<const Track>();
    s.gps_noise = 0.35;
    s.seed = seed;
    // Timed laps vary mostly within ±0.3 s (never beyond ±0.6 s); the same seed gives the same
    // variation whatever the lap time, so two sessions asked for a second apart are a second apart
    // on every lap.
    for (std::size_t i = 0; i < s.laps.size(); ++i) {
        const double v = 0.4 * Track::lap_spread(seed, static_cast<int>(i));
        switch (s.laps[i].kind) {
            case LapKind::out:
                s.laps[i].duration = lap_seconds * 1.35 + v;
                break;
            case LapKind::in:
                s.laps[i].duration = lap_seconds * 1.45 + v;
                break;
            default:
                s.laps[i].duration = lap_seconds + v;
        }
    }
    // The logged channels follow the drive: engine speed with the road speed, lateral
    // acceleration from the corners.
    const std::shared_ptr<const Track> track = s.track_path;
    const std::vector<ScenarioLap> lap_list = s.laps;
    for (auto& c : s.channels) {
        if (c.def.short_name == "RPM") {
            c.value = [track, lap_list](double t) {
                return std::min(15500.0, 4200 + 420 * track->at(lap_list, t).speed);
            };
        } else if (c.def.short_name == "LatAcc") {
            c.value = [track, lap_list](double t) {
                return std::round(1000 * track->at(lap_list, t).lateral / 9.80665);
            };
        }
    }
    return s;
}

}  // namespace fixture
