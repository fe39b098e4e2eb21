// The delta check: signs that the mapping of two laps onto the reference line, or their data, is
// not to be trusted, each explained in Portuguese: alignment gates the GPS never passed, a stretch
// whose length disagrees with the line, GPS dropouts, and an end-of-lap delta that contradicts the
// loggers' own lap times. Numbers are formatted in the "C" locale and then given the decimal comma.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "align/aligner.h"

namespace nucleo::align {

struct Issue {
    std::uint8_t level = 1;  // 1 caution, 2 problem
    std::string text;
    bool operator==(const Issue&) const = default;
};

std::vector<Issue> check(const Aligner& aligner, const trace::Trace& t, const trace::Trace& r,
                         std::optional<double> expected,
                         const std::optional<std::vector<trace::Fix>>& gps,
                         const std::optional<std::vector<trace::Fix>>& ref_gps);

// The longest time without a fix inside [from, to], or none.
std::optional<double> largest_gap(std::span<const trace::Fix> gps, double from, double to);
// The median time between consecutive fixes; 0 with fewer than three fixes or none.
double interval(const std::optional<std::vector<trace::Fix>>& gps);

std::string pct(double x);          // |x|·100, no decimals, "%"
std::string secs(double x);         // one decimal, decimal comma, " s"
std::string signed_secs(double x);  // explicit sign, three decimals, decimal comma, " s"

}  // namespace nucleo::align
