// The average line: a reference path drawn from many laps. It starts from a seed lap and pulls
// each of its points sideways towards where the other laps crossed a gate at that point, a few
// passes over, then smooths it and lays it out again every metre. Each trace is searched only in
// a window around its previous match, which keeps a pass near linear in the line's length times
// the number of traces.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "align/analysis.h"
#include "trace/trace.h"

namespace nucleo::align {

// The most passes a caller may ask for. The line settles in two or three (the application asks
// for two); each pass costs the line's points times the traces, so billions would run for hours.
inline constexpr std::uint32_t kMostPasses = 16;
inline constexpr const char* kPassesText = "Passadas demais para a linha média: o limite é de 16";

trace::Trace average_line(std::span<const trace::Trace> traces, const trace::Trace& seed,
                          std::uint32_t passes, double half_width);

// The widened lap traces are built within `budget` when one is given (see trace::Budget).
std::optional<trace::Trace> average_session(const Analysis& analysis, const trace::Trace& seed,
                                            trace::Budget* budget = nullptr);

// Polyline (xs, ys) laid out every metre; times from the template scaled to its length.
trace::Trace resample(std::span<const double> xs, std::span<const double> ys,
                      const trace::Trace& templ);

// Centred 5-point moving average whose window shrinks symmetrically at both ends.
std::vector<double> smooth(std::span<const double> values);

}  // namespace nucleo::align
