// The one way the core writes a number into a text (formula texts, token descriptions in error
// messages, catalog formulas): the shortest digits that read back as the same f64, always with a
// fractional part in plain form, and exponent form (at least two exponent digits) for magnitudes
// at or above 1e16 or below 1e-4.
#pragma once

#include <string>

namespace nucleo::math {

std::string number_text(double x);

}  // namespace nucleo::math
