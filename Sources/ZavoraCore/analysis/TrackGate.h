// A gate across the track at one place of a reference path, with a direction of travel: the
// start/finish line for cutting laps and the alignment gates of the lap aligner. The crossing
// test runs in the core (operation 30); it throws `Nucleo::Failure` when the core fails.
#pragma once

#include <optional>
#include <vector>

#include "analysis/LapTrace.h"
#include "bridge/WireWriter.h"

namespace zavora {

struct TrackGate {
    double x = 0;
    double y = 0;
    double dx = 0;
    double dy = 0;
    double halfWidth = 0;
    double station = 0;

    TrackGate() = default;
    // Normalises (dx, dy); a zero direction stays zero.
    TrackGate(double x, double y, double dx, double dy, double halfWidth, double station);

    bool operator==(const TrackGate&) const = default;

    // The gate standing on a trace at a distance along it, pointing along the chord of ±3 m; none
    // for a trace of fewer than 4 points, 6 m or shorter, or standing still there.
    static std::optional<TrackGate> on(const LapTrace& trace, double at, double halfWidth);

    double along(double px, double py) const { return (px - x) * dx + (py - y) * dy; }
    double lateral(double px, double py) const { return dx * (py - y) - dy * (px - x); }

    std::vector<double> crossings(const std::vector<double>& xs, const std::vector<double>& ys,
                                  double maxStep) const;

    // 48 bytes: the six fields in order.
    void write(WireWriter& w) const;
};

}  // namespace zavora
