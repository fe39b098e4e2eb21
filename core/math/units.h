// Unit texts and conversion between them. Units are free texts compared after normalisation
// (blanks trimmed, lower-cased); a small table gives known units a dimension and a factor to the
// dimension's base unit, and Celsius/Fahrenheit convert by their own formulas. Unknown units are
// never an error: values pass unchanged. The only error is a conversion between two known units
// of different dimensions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace nucleo::math {

enum class TempScale { None, Celsius, Fahrenheit };

struct UnitInfo {
    std::string dimension;
    double factor = 1;
};

std::string norm(const std::string& unit);
TempScale is_temp(const std::string& unit);
std::optional<UnitInfo> unit_info(const std::string& normalised);

// Converts the values in place from `from` to `to` and hands them back, or gives the error text.
util::Result<std::vector<double>, std::string> convert(std::vector<double> values,
                                                       const std::string& from,
                                                       const std::string& to);

}  // namespace nucleo::math
