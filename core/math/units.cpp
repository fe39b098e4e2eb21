// The unit table; factors turn a value in the unit into the dimension's base unit (m/s2, m/s, rad,
// rad/s, m, s, bar, W, kg). The km/h factor is written as the f64 nearest 1/3.6, so that m/s to
// km/h multiplies by 1 / 0.2777777777777778, not exactly 3.6.
#include "math/units.h"

#include <cstring>

#include "math/unicode/unicode.h"

namespace nucleo::math {

namespace {

// Converts lists of values between units by way of a table that gives each unit a dimension and a
// factor. Both unit texts are normalised first, then temperatures are handled by formula, because
// they need an offset as well as a factor, and the remaining units go through the table. Table
// texts must be lower-case, since they are compared byte for byte with normalised text.
struct Row {
    const char* unit;
    const char* dimension;
    double factor;
};

// Pi / 180, the radians in one degree.
constexpr double kDeg = 0.017453292519943295;
constexpr double kKmh = 0.2777777777777778;

const Row kUnits[] = {
    {"g", "acc", 9.80665},      {"m/s2", "acc", 1},      {"m/s²", "acc", 1},
    {"m/s^2", "acc", 1},        {"m/s", "vel", 1},       {"km/h", "vel", kKmh},
    {"kph", "vel", kKmh},       {"mph", "vel", 0.44704}, {"rad", "ang", 1},
    {"deg", "ang", kDeg},       {"°", "ang", kDeg},      {"rad/s", "angv", 1},
    {"deg/s", "angv", kDeg},    {"°/s", "angv", kDeg},   {"m", "len", 1},
    {"km", "len", 1000},        {"cm", "len", 0.01},     {"mm", "len", 0.001},
    {"ft", "len", 0.3048},      {"in", "len", 0.0254},   {"s", "time", 1},
    {"ms", "time", 0.001},      {"min", "time", 60},     {"h", "time", 3600},
    {"bar", "pres", 1},         {"mbar", "pres", 0.001}, {"kpa", "pres", 0.01},
    {"psi", "pres", 0.0689476}, {"w", "pow", 1},         {"kw", "pow", 1000},
    {"hp", "pow", 745.7},       {"cv", "pow", 735.5},    {"kg", "mass", 1},
    {"kgf", "mass", 1},
};

bool is_blank(char32_t c) { return c == U'\t' || unicode::is_space_separator(c); }

}  // namespace

// Trims blanks at both ends but keeps inner ones, so " KM/H " matches km/h while "km / h" does
// not.
std::string norm(const std::string& unit) {
    const std::u32string s = unicode::decode(unit);
    std::size_t a = 0;
    std::size_t b = s.size();
    while (a < b && is_blank(s[a])) ++a;
    while (b > a && is_blank(s[b - 1])) --b;
    return unicode::lower(unicode::encode(s.substr(a, b - a)));
}

TempScale is_temp(const std::string& unit) {
    const std::string n = norm(unit);
    if (n == "degc" || n == "°c" || n == "c") return TempScale::Celsius;
    if (n == "degf" || n == "°f" || n == "f") return TempScale::Fahrenheit;
    return TempScale::None;
}

// Expects text already passed through norm; KM/H as typed would not be found.
std::optional<UnitInfo> unit_info(const std::string& normalised) {
    for (const Row& r : kUnits) {
        if (normalised == r.unit) return UnitInfo{r.dimension, r.factor};
    }
    return std::nullopt;
}

util::Result<std::vector<double>, std::string> convert(std::vector<double> values,
                                                       const std::string& from,
                                                       const std::string& to) {
    const std::string f = norm(from);
    const std::string t = norm(to);
    // Equal units, an empty unit on either side or a # target leave the values as they are.
    if (f == t || f.empty() || t.empty() || t == "#") return values;
    const TempScale fs = is_temp(from);
    const TempScale ts = is_temp(to);
    if (fs != TempScale::None && ts != TempScale::None) {
        if (fs == ts) return values;
        if (fs == TempScale::Celsius) {
            // 100 °C gives 100 * 9 / 5 + 32 = 212 °F, and the other branch takes 212 back to 100.
            for (double& v : values) v = v * 9 / 5 + 32;
        } else {
            for (double& v : values) v = (v - 32) * 5 / 9;
        }
        return values;
    }
    const auto fi = unit_info(f);
    const auto ti = unit_info(t);
    // A temperature paired with a non-temperature also ends here, because the table has no
    // temperature rows.
    if (!fi || !ti) return values;
    if (fi->dimension != ti->dimension) {
        return util::err("Não dá para converter " + from + " em " + to);
    }
    // Goes through the base unit: km to cm is 1000 / 0.01, about 100000.
    const double x = fi->factor / ti->factor;
    // Skips the loop for units of equal factor, such as kph and km/h.
    if (x != 1) {
        for (double& v : values) v *= x;
    }
    return values;
}

}  // namespace nucleo::math
