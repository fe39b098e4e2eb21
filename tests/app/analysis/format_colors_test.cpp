// The analysis number texts (channel values, axis ticks and their labels) and the lap colour
// palette with its text form, as tables of cases.
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <limits>

#include "../qt_print.h"
#include "analysis/AnalysisFormat.h"
#include "analysis/LapColors.h"

using namespace zavora;

namespace {

// NaN compares unequal to everything, itself included, so a result built from it is checked with
// isnan or through its text.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of the table: `v`, `unit` and `id` go in, `text` must come out. The strings are UTF-8
// literals, which matters for words such as "não".
struct ValueCase {
    double v;
    const char* unit;
    const char* id;
    const char* text;
};

// The id decides before the unit: -2.5 with "km/h" and id "phase" gives the word "freando", not
// "-2,5". NaN takes the same word as zero for "phase" and "brakeOn", but is written as "nan" where
// a number is expected.
TEST(AnalysisFormatValue, IdRulesComeBeforeUnitRules) {
    // Exact halves go to the even digit: 2.5 and 1.5 rpm both read "2", and 412.5 mV reads "412".
    // "speedDiff" gets its plus only above 0.05, so 0.05 reads "0,1" and 0.06 reads "+0,1". A
    // small negative loses its minus, yet "delta" keeps a sign even at zero: -0.0004 reads
    // "+0,000".
    const ValueCase cases[] = {
        {-2.5, "km/h", "phase", "freando"},
        {0, "", "phase", "rolando"},
        {3, "", "phase", "acelerando"},
        {kNaN, "", "phase", "rolando"},
        {1, "", "brakeOn", "sim"},
        {0, "", "brakeOn", "não"},
        {kNaN, "", "brakeOn", "não"},
        {1.26, "s", "brakeTime", "1,3"},
        {3.14, "km/h", "speedDiff", "+3,1"},
        {0.05, "km/h", "speedDiff", "0,1"},
        {0.06, "km/h", "speedDiff", "+0,1"},
        {-0.04, "km/h", "speedDiff", "0,0"},
        {-1.25, "km/h", "speedDiff", "-1,2"},
        {8423.6, "rpm", "rpm", "8424"},
        {2.5, "rpm", "rpm", "2"},
        {1.5, "rpm", "rpm", "2"},
        {-0.4, "", "x", "0"},
        {412.5, "mV", "x", "412"},
        {1.234, "g", "x", "1,23"},
        {0.01234, "1/m", "x", "0,012"},
        {0.1234, "s", "delta", "+0,123"},
        {-0.0004, "s", "delta", "+0,000"},
        {-0.25, "s", "delta", "-0,250"},
        {97.46, "km/h", "gpsSpeed", "97,5"},
        {-0.04, "km/h", "gpsSpeed", "0,0"},
        {kNaN, "km/h", "gpsSpeed", "nan"},
        {kInf, "s", "delta", "+inf"},
        {-kInf, "g", "x", "-inf"},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(AnalysisFormat::value(c.v, QString::fromUtf8(c.unit), QString::fromUtf8(c.id)),
                  QString::fromUtf8(c.text))
            << c.v << " " << c.unit << " " << c.id;
    }
}

TEST(AnalysisFormatValue, ExtremeValuesAreWrittenWhole) {
    const QString huge = AnalysisFormat::value(1e300, QStringLiteral("km/h"), QStringLiteral("x"));
    EXPECT_EQ(huge.size(), 301 + 2);  // 301 digits, ",", one decimal
    EXPECT_TRUE(huge.startsWith(u'1'));
    EXPECT_TRUE(huge.endsWith(QStringLiteral(",0")));
    // The length is one minus sign, the 309 integer digits of the largest double, then the comma
    // and three decimals.
    EXPECT_EQ(AnalysisFormat::value(-std::numeric_limits<double>::max(), QStringLiteral("s"),
                                    QStringLiteral("delta"))
                  .size(),
              1 + 309 + 4);
    EXPECT_EQ(AnalysisFormat::value(std::numeric_limits<double>::denorm_min(), QStringLiteral("s"),
                                    QStringLiteral("delta")),
              QStringLiteral("+0,000"));
}

TEST(AnalysisFormatValue, TheProcessLocaleChangesNothing) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the buffer the returned
    // pointer refers to.
    const std::string saved = before ? before : "C";
    // A locale with a decimal comma, when the system has one; the texts must not change either way.
    std::setlocale(LC_NUMERIC, "pt_BR.UTF-8");
    // setlocale changes nothing when the system lacks the locale, so the Qt default is switched
    // too and the test has an effect on either kind of system.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(AnalysisFormat::value(1234.56, QStringLiteral("km/h"), QStringLiteral("x")),
              QStringLiteral("1234,6"));
    EXPECT_EQ(AnalysisFormat::value(-0.25, QStringLiteral("s"), QStringLiteral("delta")),
              QStringLiteral("-0,250"));
    // Both locales belong to the whole process, so they are put back for the tests that run after
    // this one. The checks above are EXPECT, not ASSERT, so a failed one still reaches these
    // lines.
    std::setlocale(LC_NUMERIC, saved.c_str());
    QLocale::setDefault(QLocale::c());
}

// The ends of the axis and the wanted number of ticks, which only guides the step. An empty
// `labels` means that the row checks positions alone.
struct TickCase {
    double a, b, count;
    std::vector<double> ticks;
    std::vector<const char*> labels;
};

// The step is the first of 1, 2 or 5 times a power of ten that is not below (b - a) / count: 0 to
// 1000 with 6 gives 166.7, so 200. Ticks are its multiples inside the stretch, so 0 to 0.3 with 6
// has seven. Without a positive length, the start is the only tick.
TEST(AnalysisFormatTicks, OneTwoFiveRuleWithLabels) {
    const TickCase cases[] = {
        {0, 100, 4, {0, 50, 100}, {"0", "50", "100"}},
        {0, 1000, 6, {0, 200, 400, 600, 800, 1000}, {"0", "200", "400", "600", "800", "1000"}},
        {-3.7, 12.2, 4, {0, 5, 10}, {"0", "5", "10"}},
        {0,
         0.3,
         6,
         {0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3},
         {"0,00", "0,05", "0,10", "0,15", "0,20", "0,25", "0,30"}},
        {0, 1, 4, {0, 0.5, 1}, {"0,0", "0,5", "1,0"}},
        {100, 4321, 6, {1000, 2000, 3000, 4000}, {"1000", "2000", "3000", "4000"}},
        {5, 5, 4, {5}, {}},
        {7, 3, 4, {7}, {}},
    };
    for (const TickCase& c : cases) {
        const std::vector<double> t = AnalysisFormat::ticks(c.a, c.b, c.count);
        // The size is asserted because the loops below index the expected lists with the same `i`.
        ASSERT_EQ(t.size(), c.ticks.size()) << c.a << " " << c.b;
        // Decimal steps such as 0.05 have no exact binary form, so their multiples are compared
        // with a tolerance.
        for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.ticks[i], 1e-9);
        if (c.labels.empty()) continue;
        // The step sets the decimals of a label: 50 gives none, 0.5 gives one and 0.05 gives two.
        const double step = t.size() >= 2 ? t[1] - t[0] : 1;
        for (std::size_t i = 0; i < t.size(); ++i)
            EXPECT_EQ(AnalysisFormat::tick(t[i], step), QString::fromUtf8(c.labels[i]));
    }
    // A tick at negative zero (the first multiple of 5 above -3.7 is ceil(-0.74) · 5) reads "0".
    EXPECT_EQ(AnalysisFormat::tick(-0.0, 5), QStringLiteral("0"));
    EXPECT_EQ(AnalysisFormat::tick(-0.0, 0.5), QStringLiteral("0,0"));
    EXPECT_EQ(AnalysisFormat::tick(-0.001, 0.05), QStringLiteral("0,00"));
    // With NaN as the step, the label falls back to three decimals.
    EXPECT_EQ(AnalysisFormat::tick(0.12345, kNaN), QStringLiteral("0,123"));
}

// Each stretch here breaks the step in its own way: a NaN end, a zero or negative count, an
// infinite span, or a quotient that underflows to 0 (1e-320 / 1e10) or overflows (1e300 / 1e-300).
// The answer is then the start alone.
TEST(AnalysisFormatTicks, DegenerateStretchesNeverLoop) {
    const std::vector<double> notANumber = AnalysisFormat::ticks(kNaN, 1, 4);
    ASSERT_EQ(notANumber.size(), 1u);
    EXPECT_TRUE(std::isnan(notANumber.front()));
    EXPECT_EQ(AnalysisFormat::ticks(0, 1, 0), std::vector<double>{0});
    EXPECT_EQ(AnalysisFormat::ticks(0, 1e-320, 1e10), std::vector<double>{0});
    EXPECT_EQ(AnalysisFormat::ticks(-kInf, kInf, 4), std::vector<double>{-kInf});
    EXPECT_EQ(AnalysisFormat::ticks(0, 1, -4), std::vector<double>{0});
    EXPECT_EQ(AnalysisFormat::ticks(1, 1e300, 1e-300), std::vector<double>{1});
    // Multiples of 10 up to a million would make 100,001 ticks, and the list stops at 1000.
    EXPECT_EQ(AnalysisFormat::ticks(0, 1e6, 1e5).size(), 1000u);  // a step of 10: capped
}

TEST(LapColorsTest, PaletteInItsOrder) {
    const QStringList expected = {"#F26B1D", "#4FA1FF", "#B07DFF", "#3DC7C7", "#E8C447", "#FF73B3",
                                  "#D11F3D", "#85D133", "#1F8F5C", "#996642", "#9EA1A6", "#B8249E"};
    EXPECT_EQ(LapColors::all(), expected);
    // Indexes wrap around the twelve colours: 13 is 1, and -1 is the last one.
    EXPECT_EQ(LapColors::at(13), QStringLiteral("#4FA1FF"));
    EXPECT_EQ(LapColors::at(0), QStringLiteral("#F26B1D"));
    EXPECT_EQ(LapColors::at(-1), QStringLiteral("#B8249E"));
    // The smallest qint64 has no positive counterpart, so a wrap that negates it would overflow.
    // Its remainder by 12 is -8, and adding 12 gives index 4.
    EXPECT_EQ(LapColors::at(std::numeric_limits<qint64>::min()),
              LapColors::at(std::numeric_limits<qint64>::min() % 12 + 12));
}

TEST(LapColorsTest, ParsingAcceptsBothCasesAndRejectsTheRest) {
    const auto orange = LapColors::components(QStringLiteral("#F26B1D"));
    ASSERT_TRUE(orange);
    EXPECT_NEAR(orange->red, 0xF2 / 255.0, 1e-12);
    EXPECT_NEAR(orange->green, 0x6B / 255.0, 1e-12);
    EXPECT_NEAR(orange->blue, 0x1D / 255.0, 1e-12);
    EXPECT_EQ(LapColors::components(QStringLiteral("#f26b1d")), orange);
    // Besides wrong lengths and a missing "#", the list holds characters that a lenient number
    // parser may let through: a plus sign, a space and a full-width digit.
    for (const char* bad : {"F26B1D", "#F26B1", "#F26B1D0", "#F26B1G", "#F26 1D", "", "#",
                            "#+1234A", "#12345６", "##12345"}) {
        EXPECT_FALSE(LapColors::components(QString::fromUtf8(bad))) << bad;
    }
}

// A component of 0.5 is 127.5 of 255 and rounds up to 80 in hex. Values outside 0 to 1 are held to
// the ends, infinities included, and NaN becomes 0.
TEST(LapColorsTest, HexRoundsHalvesUpAndLimitsComponents) {
    EXPECT_EQ(LapColors::hex(1, 0.5, 0), QStringLiteral("#FF8000"));
    EXPECT_EQ(LapColors::hex(1.7, -0.2, kNaN), QStringLiteral("#FF0000"));
    EXPECT_EQ(LapColors::hex(kInf, -kInf, 0.999), QStringLiteral("#FF00FF"));
    // Parsing and writing must be inverse for the palette, or a colour would drift each time it
    // went through its components.
    for (const QString& c : LapColors::all()) {
        const auto rgb = LapColors::components(c);
        ASSERT_TRUE(rgb);
        EXPECT_EQ(LapColors::hex(rgb->red, rgb->green, rgb->blue), c);
    }
}

}  // namespace
