// Reading of math-channel records; the list reserves room for at most 65,536 records whatever
// its count says (wire::R::list).
#include "codec/math.h"

namespace nucleo::codec {

math::MathChannel get_math(wire::R& r) {
    math::MathChannel m;
    m.name = r.str();
    m.formula = r.str();
    m.unit = r.str();
    m.frequency = r.f64();
    m.group = r.str();
    m.comment = r.str();
    return m;
}

std::vector<math::MathChannel> get_maths(wire::R& r) { return r.list(get_math); }

}  // namespace nucleo::codec
