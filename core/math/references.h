// The channel names formulas refer to: for one formula (bare words left out, sorted by bytes,
// letter case kept) and for a list of math channels (lower-cased, sorted, without repeats). The
// application uses them to send only the session channels the formulas need.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "math/math_channel.h"

namespace nucleo::math {

// Absent when the formula does not parse.
std::optional<std::vector<std::string>> references(const std::string& formula);

std::vector<std::string> needs(const std::vector<MathChannel>& maths);

}  // namespace nucleo::math
