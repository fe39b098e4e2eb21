// Session shift and aligned laps. A compared session's GPS may lie a few metres off the reference
// line; a least-squares fit of point-to-line distances (sliding along the track costs nothing)
// finds the translation for the session and then for each lap, the laps are re-cut at the line's
// finish gate with those shifts, and their traces rebuilt. Nearest line points come from a grid of
// 10 m cells; cell keys are computed in wrapping unsigned arithmetic, so any coordinate is safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "align/aligner.h"
#include "align/analysis.h"
#include "align/cut.h"

namespace nucleo::align {

struct Hit {
    double x = 0, y = 0;
    double nx = 0, ny = 0;
    double distance = 0;
    std::size_t index = 0;
};

class LineGrid {
public:
    explicit LineGrid(const trace::Trace& line);
    std::optional<Hit> nearest(double px, double py) const;

    static std::uint64_t key(std::int64_t cx, std::int64_t cy);
    static std::int64_t cell(double v);

private:
    const trace::Trace& line_;
    std::size_t n_ = 0;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
};

std::optional<Shift> fit(std::span<const trace::Trace* const> traces, const LineGrid& grid,
                         double dx0, double dy0);

Shift session_shift(const Aligner& aligner, const Analysis& r);
LapShifts lap_shifts(const trace::Trace& line, const Analysis& r, double dx, double dy);
// The traces are built within `budget` when one is given (see trace::Budget).
std::vector<trace::Trace> aligned_laps(const Aligner& aligner, const Analysis& r, double dx,
                                       double dy, trace::Budget* budget = nullptr);

}  // namespace nucleo::align
