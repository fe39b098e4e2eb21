// Math channels in the core wire format: name, formula, unit (texts), frequency (f64), group,
// comment (texts); a list is a u32 count and the records. They only travel into the core.
#pragma once

#include <vector>

#include "math/math_channel.h"
#include "wire/wire.h"

namespace nucleo::codec {

// Both leave the reader unreadable on a short record or a text that is not UTF-8.
math::MathChannel get_math(wire::R& r);
std::vector<math::MathChannel> get_maths(wire::R& r);

}  // namespace nucleo::codec
