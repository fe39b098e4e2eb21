// std::to_chars without a precision gives the shortest round-trip digits; its scientific form
// already writes the exponent with a sign and at least two digits (1e+16, 1e-05).
#include "math/number_text.h"

#include <charconv>
#include <cmath>

namespace nucleo::math {

std::string number_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[64];
    const double a = std::fabs(x);
    if (x != 0 && (a >= 1e16 || a < 1e-4)) {
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
        return std::string(buf, r.ptr);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    std::string out(buf, r.ptr);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

}  // namespace nucleo::math
