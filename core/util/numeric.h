// Small numeric helpers shared by the lap analysis: stepped ranges, extremes, a stable sort, the
// decimal comma, and the one safe way of turning a floating-point value into an index. Every index
// the analysis derives from a distance or a time goes through `whole`, so a value that is not a
// number or lies beyond the 64-bit range never reaches an integer conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nucleo::util {

// from + i*step (one fused multiply-add each) for i = 0, 1, … while not above `to`. A step that is
// not positive, or bounds that are not numbers, give the empty list instead of a list without end.
// At most `limit` values are produced.
std::vector<double> stride_through(double from, double to, double step,
                                   std::size_t limit = 50'000'000);

// The largest (smallest) value; a later value replaces the current one only when it compares
// greater (smaller), so NaNs are passed over unless they come first. None for an empty list.
std::optional<double> fmax(std::span<const double> v);
std::optional<double> fmin(std::span<const double> v);

// The list sorted ascending, stable; NaNs go last.
std::vector<double> sorted(std::span<const double> v);

// Every "." replaced by ",".
std::string comma(std::string_view text);

// The whole part of v, truncated toward zero; 0 for NaN, saturating at the 64-bit limits.
std::int64_t whole(double v);

// The whole part of v clamped to lo … hi (hi >= lo); NaN gives lo.
std::int64_t clamp_index(double v, std::int64_t lo, std::int64_t hi);

// v rounded to the nearest whole number, halves away from zero, then clamped to lo … hi; NaN
// gives lo.
std::int64_t round_index(double v, std::int64_t lo, std::int64_t hi);

// The first index whose value is not below x in an ascending list (count when none).
std::size_t lower_bound(std::span<const double> v, double x);

}  // namespace nucleo::util
