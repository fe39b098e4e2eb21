// Gates: a short line across the track at one place of a reference path, with a direction of
// travel. They serve as the start/finish line at which GPS tracks are cut into laps and as the
// alignment gates of the aligner. A path crosses a gate when it passes from behind the line to in
// front of it, within the gate's half width and without a jump longer than the largest step.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "trace/trace.h"

namespace nucleo::align {

// Largest step between two GPS fixes that still counts as a crossing.
inline constexpr double kLargestStep = 60.0;

struct Gate {
    double x = 0;
    double y = 0;
    double dx = 0;
    double dy = 0;
    double half_width = 0;
    double station = 0;

    bool operator==(const Gate&) const = default;

    // Normalises (dx, dy); a zero direction stays zero.
    static Gate make(double x, double y, double dx, double dy, double half_width, double station);
    // The gate standing on a trace at distance d along it, or none.
    static std::optional<Gate> on(const trace::Trace& trace, double d, double half_width);

    double along(double px, double py) const { return (px - x) * dx + (py - y) * dy; }
    double lateral(double px, double py) const { return dx * (py - y) - dy * (px - x); }

    // Fractional indices at which the path crosses the gate, ascending. The path is the first
    // min(|xs|, |ys|) points.
    std::vector<double> crossings(std::span<const double> xs, std::span<const double> ys,
                                  double max_step) const;
    // The same, appending to `out`, with `base` added to every index.
    void crossings_into(std::span<const double> xs, std::span<const double> ys, double max_step,
                        double base, std::vector<double>& out) const;
};

// Session times at which the GPS track, projected around the origin and shifted, crosses the gate.
std::vector<double> crossing_times(std::span<const trace::Fix> gps, const trace::Fix& origin,
                                   const Gate& gate, double dx, double dy);

}  // namespace nucleo::align
