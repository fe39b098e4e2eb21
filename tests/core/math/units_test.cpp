// Unit normalisation and conversion, and the Unicode properties behind names and units.
#include "math/units.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/unicode/unicode.h"

namespace {

using nucleo::math::convert;
using nucleo::math::norm;
using nucleo::math::TempScale;
namespace uc = nucleo::math::unicode;

// Runs a conversion that is expected to succeed. A refusal is recorded as a failure naming both
// units, and an empty vector is returned.
std::vector<double> conv(std::vector<double> v, const char* from, const char* to) {
    auto r = convert(std::move(v), from, to);
    EXPECT_TRUE(r) << from << " -> " << to;
    return r ? *r : std::vector<double>{};
}

TEST(MathUnits, ConversionsByFactorAndTemperatureScale) {
    // The comparison is exact to the last bit, so the order and rounding of the arithmetic matter.
    // In the next row 3.5999999999999996 is expected and not 3.6.
    EXPECT_EQ(conv({36}, "km/h", "m/s")[0], 36 * 0.2777777777777778);
    EXPECT_EQ(conv({1}, "m/s", "km/h")[0], 3.5999999999999996);
    EXPECT_EQ(conv({2}, "g", "m/s²")[0], 2 * 9.80665);
    // Temperatures need an offset as well as a factor: 100 * 9 / 5 + 32 = 212, and the next row
    // goes back. °C and c name one scale, and case does not matter.
    EXPECT_EQ(conv({100}, "°C", "F")[0], 212);
    EXPECT_EQ(conv({212}, "DegF", "c")[0], 100);
    EXPECT_EQ(conv({180}, "deg", "rad")[0], 180 * 0.017453292519943295);
}

TEST(MathUnits, UnknownEmptyEqualAndHashUnitsPassUnchanged) {
    // Values pass unchanged when either unit is unknown or empty, when the target is "#", or when
    // both are equal once trimmed and lower-cased, as in the " KM/H " row.
    const char* pairs[][2] = {{"°C", "km/h"},     {"rpm", "km/h"}, {"km/h", "#"}, {"", "km/h"},
                              {"km/h", " KM/H "}, {"kgf", "kg"},   {"°F", "°F"}};
    for (auto& p : pairs) EXPECT_EQ(conv({1.25, NAN}, p[0], p[1])[0], 1.25) << p[0] << p[1];
    // A NaN goes through a real conversion as NaN and raises no error.
    EXPECT_TRUE(std::isnan(conv({NAN}, "km/h", "m/s")[0]));
}

TEST(MathUnits, DifferentDimensionsGiveTheErrorWithTheTextsAsGiven) {
    auto r = convert({1}, "km/h", " Bar");
    ASSERT_FALSE(r);
    // The double space is intended: the message quotes " Bar" with its leading space, not the
    // normalised unit.
    EXPECT_EQ(r.error(), "Não dá para converter km/h em  Bar");
}

TEST(MathUnits, NormTrimsSpaceSeparatorsButNotLineBreaks) {
    // A tab, a no-break space and an ideographic space are all trimmed from the ends, and the rest
    // is lower-cased.
    EXPECT_EQ(norm("\t\u00A0KM/H\u3000 "), "km/h");
    // A line break is not trimmed, so such a text does not equal "km/h".
    EXPECT_EQ(norm("\nkm/h"), "\nkm/h");
    EXPECT_EQ(nucleo::math::is_temp(" °c "), TempScale::Celsius);
    // Kelvin is not one of the temperature scales known here.
    EXPECT_EQ(nucleo::math::is_temp("K"), TempScale::None);
}

TEST(Unicode, CaseMappingCoversAccentsAndFullMappings) {
    EXPECT_EQ(uc::lower("ÁGUA"), "água");
    EXPECT_EQ(uc::upper("água"), "ÁGUA");
    // One letter can become two, so the result may hold more characters than the input.
    EXPECT_EQ(uc::upper("straße"), "STRASSE");
    EXPECT_EQ(uc::lower("ÇÃO Ñ"), "ção ñ");
    EXPECT_EQ(uc::upper("lap_integ1"), "LAP_INTEG1");
}

TEST(Unicode, PropertiesOfTheTokenizer) {
    EXPECT_TRUE(uc::is_white_space(U'\v'));
    EXPECT_TRUE(uc::is_white_space(0x2029));
    // A line feed is white space but not a space separator, and the unit trimming above depends on
    // that difference.
    EXPECT_FALSE(uc::is_space_separator(U'\n'));
    EXPECT_TRUE(uc::is_space_separator(0x202F));
    EXPECT_TRUE(uc::is_alphabetic(U'ç'));
    EXPECT_TRUE(uc::is_alphabetic(0x03A9));  // Ω
    EXPECT_FALSE(uc::is_alphabetic(U'°'));
    EXPECT_TRUE(uc::is_numeric(0x0663));  // Arabic-Indic three
    EXPECT_TRUE(uc::is_numeric(0x00B2));  // superscript two
    EXPECT_FALSE(uc::is_numeric(U'x'));
}

TEST(Unicode, IllFormedBytesReadAsReplacementCharacters) {
    // A lead byte with nothing after it becomes one replacement character.
    EXPECT_EQ(uc::decode("a\xC3"), (std::u32string{U'a', 0xFFFD}));
    // These three bytes would encode a surrogate, which UTF-8 forbids, so each byte is replaced
    // separately.
    EXPECT_EQ(uc::decode("\xED\xA0\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD}));
}

}  // namespace
