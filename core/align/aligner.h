// The lap aligner: a reference line with alignment gates every few metres (and at every corner
// apex), onto which any lap is mapped through the places where it crosses those gates. A knot
// (d, s) says that the lap, at its own distance d, crosses the gate at station s of the line;
// between knots the mapping is linear and beyond them it runs on with slope 1. With that mapping
// laps of any session are compared at the same place of the track: stations, reference distances,
// deltas, sector starts and sector times.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "align/gate.h"
#include "trace/trace.h"

namespace nucleo::align {

struct Knot {
    double d = 0;
    double s = 0;
};

struct Anchors {
    std::vector<Knot> knots;
    std::size_t expected = 0;
};

struct Aligner {
    trace::Trace line;
    std::vector<Gate> gates;
    std::vector<double> apexes;

    static Aligner make(trace::Trace line, double spacing, double half_width);

    double length() const { return line.length(); }
    const Gate* finish() const;

    Anchors anchors(const trace::Trace& t) const;
    std::vector<Knot> knots(const trace::Trace& t) const { return anchors(t).knots; }
    double start_station(const trace::Trace& t) const;
    std::vector<double> stations(const trace::Trace& t) const;
    std::vector<double> reference_distances(const trace::Trace& t, const trace::Trace& r) const;
    std::vector<double> delta(const trace::Trace& t, const trace::Trace& r) const;
    bool follows(const trace::Trace& t) const;
    std::optional<std::vector<double>> cuts(const trace::Trace& t,
                                            std::span<const double> ends) const;
    std::optional<std::vector<double>> sector_times(const trace::Trace& t,
                                                    std::span<const double> ends) const;

private:
    bool follows(const trace::Trace& t, const Anchors& a) const;
};

// Piecewise-linear map through the points (xs[i], ys[i]), slope 1 beyond them; x + offset when
// there are none.
double map(std::span<const double> xs, std::span<const double> ys, double x, double offset);

}  // namespace nucleo::align
