// The function library: argument checks in their fixed order, and each function's rule on small
// grids whose values are easy to follow by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "math/context.h"
#include "session_fixture.h"

namespace {

using namespace fixture;
using nucleo::math::evaluate;

// The values of one math channel at `hz` over a session spanning [0, last] with channel x.
struct Run {
    // Empty when evaluation failed; otherwise one value per grid point, which need not match the
    // number of x samples.
    std::vector<double> values;
    // The text of the first error, or empty on success. expect_values checks it first, so a
    // refused formula shows its message instead of a size mismatch.
    std::string error;
};

// Evaluates one formula as channel F and returns its values or its first error. The vector x needs
// at least one sample, because the span is taken from x.size() - 1 in unsigned arithmetic.
Run run(const std::string& formula, std::vector<double> x, double hz = 1, Session s = {}) {
    // Without laps or GPS the session gets a span that ends on the last sample: three values at 1
    // Hz give [0, 2], so the grid has exactly one point per sample. A session passed with laps
    // keeps its own span, and x then only supplies data at the times the two share.
    if (s.gps.empty() && s.laps.empty()) s = span(static_cast<double>(x.size() - 1) / hz);
    std::vector<double> times;
    for (std::size_t i = 0; i < x.size(); ++i) times.push_back(static_cast<double>(i) / hz);
    // This must come after the span and the times are built, since both read x.size() and the move
    // gives x away.
    s.channels.push_back(channel("x", "", times, std::move(x)));
    auto e = evaluate({math("F", formula, hz)}, s);
    if (!e.errors.empty()) return {{}, e.errors[0].second};
    return {e.channels.at(0).values, ""};
}

// Compares with NaN equal to NaN.
void expect_values(const Run& r, const std::vector<double>& want, const std::string& what) {
    // ASSERT needs a function returning void and leaves only this helper, so the later checks of
    // the calling test still run. The size check keeps the loop below within r.values.
    ASSERT_EQ(r.error, "") << what;
    ASSERT_EQ(r.values.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // NaN never compares as near to anything, so an expected NaN needs its own branch.
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(r.values[i])) << what << " at " << i << ": " << r.values[i];
        } else {
            EXPECT_NEAR(r.values[i], want[i], 1e-12) << what << " at " << i;
        }
    }
}

const double N = NAN;

TEST(MathLibrary, ArgumentChecksInTheirOrder) {
    // A numeric argument must be a literal: 1/10 and --100 are refused although both have a value.
    // The other rows fix which error wins when two apply. LT("nada") names the unknown channel
    // before the missing argument, LOW_PASS("nada") does the reverse, and HIGH_PASS("nada", "y")
    // reports its second argument first. In ABS(lap) the bare word is looked up as a channel
    // called #lap.
    const std::pair<const char*, const char*> cases[] = {
        {"EMA(\"x\", 1/10)", "EMA: o argumento 2 tem que ser um número"},
        {"ROLL_AVG(\"x\")", "ROLL_AVG: o argumento 2 tem que ser um número"},
        {"PERCENTILE(\"x\", \"x\")", "PERCENTILE: o argumento 2 tem que ser um número"},
        {"TIME_SHIFT(\"x\", --100)", "TIME_SHIFT: o argumento 2 tem que ser um número"},
        {"FIR(\"x\", lap)", "FIR: o argumento 2 tem que ser um número"},
        {"ROLL_AVG(\"nada\")", "Esta sessão não tem o canal \"nada\""},
        {"LT(\"x\")", "LT: faltam argumentos"},
        {"LT(\"nada\")", "Esta sessão não tem o canal \"nada\""},
        {"LT()", "LT: faltam argumentos"},
        {"IF(1, 2)", "IF: faltam argumentos"},
        {"LOW_PASS(\"nada\")", "LOW_PASS: faltam argumentos"},
        {"HIGH_PASS(\"nada\", \"y\")", "Esta sessão não tem o canal \"y\""},
        {"CR_INTEG(\"x\")", "CR_INTEG: faltam argumentos"},
        {"MAX()", "MAX: faltam argumentos"},
        {"SQRT()", "SQRT: faltam argumentos"},
        {"ABS(lap)", "Esta sessão não tem o canal \"#lap\""},
    };
    for (const auto& [formula, text] : cases) {
        EXPECT_EQ(run(formula, {1, 2, 3}).error, text) << formula;
    }
    // A single minus still counts as a literal. An alpha below 0 acts as 0, so the first value is
    // held for the whole series.
    expect_values(run("EMA(\"x\", -0.1)", {1, 2, 3}), {1, 1, 1}, "EMA alpha below 0");
    // The channel "ignored" does not exist, yet no error appears, because the arguments are not
    // looked at. The values are NaN since this session has no laps.
    expect_values(run("LAPTIME(\"ignored\", 3)", {1, 2}), {N, N}, "LAPTIME ignores arguments");
}

TEST(MathLibrary, PointwiseFunctionsKeepNan) {
    expect_values(run("ABS(\"x\")", {-2, N, 3}), {2, N, 3}, "ABS");
    // Zero gives NaN here and in LOG, not the minus infinity of the C functions.
    expect_values(run("LN(\"x\")", {1, 0, -1}), {0, N, N}, "LN");
    expect_values(run("LOG(\"x\")", {100, 0}), {2, N}, "LOG");
    expect_values(run("NOT(\"x\")", {0, 2, N}), {1, 0, N}, "NOT");
    expect_values(run("SQRT(\"x\")", {4, -1}), {2, N}, "SQRT");
    expect_values(run("ASIN(\"x\")", {2, 0}), {N, 0}, "ASIN");
    // The first argument is the x coordinate and the second is y, the reverse of std::atan2: (1,
    // 0) lies on the x axis and gives 0, while (0, 1) gives a right angle.
    expect_values(run("ATAN2(1, 0)", {0}), {0}, "ATAN2(1, 0)");
    expect_values(run("ATAN2(0, 1)", {0}), {M_PI / 2}, "ATAN2(0, 1)");
    expect_values(run("POW(\"x\", 2)", {3, N}), {9, N}, "POW");
    expect_values(run("GE(\"x\", 2)", {1, 2, N}), {0, 1, N}, "GE");
    expect_values(run("XOR(\"x\", 0)", {0, 5}), {0, 1}, "XOR");
    // A NaN condition selects neither branch and the result is NaN.
    expect_values(run("IF(\"x\", 10, 20)", {0, 3, N}), {20, 10, N}, "IF");
    // LOW_PASS and HIGH_PASS limit values, not frequencies: LOW_PASS caps 3 at 2, and HIGH_PASS
    // raises 1 to 2.
    expect_values(run("LOW_PASS(\"x\", 2)", {1, 3, N}), {1, 2, N}, "LOW_PASS");
    expect_values(run("HIGH_PASS(\"x\", 2)", {1, 3}), {2, 3}, "HIGH_PASS");
}

TEST(MathLibrary, MinMaxAvgOfOneSeriesOrAcrossSeries) {
    expect_values(run("MIN(\"x\")", {3, N, 1, 2}), {1, 1, 1, 1}, "MIN one");
    expect_values(run("MAX(\"x\")", {3, N, 1, 2}), {3, 3, 3, 3}, "MAX one");
    // With a single argument the whole series collapses to one number that fills every point, even
    // the one where x is NaN. NaN is left out of the count as well: (3 + 1 + 2) / 3 = 2.
    expect_values(run("AVG(\"x\")", {3, N, 1, 2}), {2, 2, 2, 2}, "AVG one");
    expect_values(run("MIN(\"x\")", {N, N}), {N, N}, "MIN none finite");
    expect_values(run("MIN(\"x\", 2)", {3, N, 1}), {2, N, 1}, "MIN two");
    // With several arguments the function works point by point, (2 + 2 + 5) / 3 = 3, and one NaN
    // operand makes that point NaN.
    expect_values(run("AVG(\"x\", 2, 5)", {2, N}), {3, N}, "AVG three");
}

TEST(MathLibrary, BandPassLimitsAndIgnoresNanBounds) {
    expect_values(run("BAND_PASS(\"x\", 0, 10)", {12, -3, 5, N}), {10, 0, 5, N}, "BAND_PASS");
    // 0/0 produces a NaN bound, which limits nothing: -3 passes, while 12 is still capped at 10.
    expect_values(run("BAND_PASS(\"x\", 0/0, 10)", {-3, 12}), {-3, 10}, "NaN low bound");
    // With crossed bounds the upper one wins: 3 is raised to 5 and then cut to 1. Applying the
    // bounds in the other order would give 5.
    expect_values(run("BAND_PASS(\"x\", 5, 1)", {3}), {1}, "lo above hi");
}

TEST(MathLibrary, DerivativeUsesCentralAndOneSidedDifferences) {
    // Inner points use both neighbours, (4 - 0) / 2 = 2 and (9 - 1) / 2 = 4. The ends have one
    // neighbour each, giving 1 - 0 = 1 and 9 - 4 = 5.
    expect_values(run("DERIV(\"x\")", {0, 1, 4, 9}), {1, 2, 4, 5}, "DERIV");
    // The central difference does not read its own point, so the NaN in the middle still yields (4
    // - 0) / 2 = 2. Both ends lean on that NaN and lose their value.
    expect_values(run("DERIV(\"x\")", {0, N, 4}), {N, 2, N}, "DERIV NaN");
    expect_values(run("DERIV(\"x\")", {7}), {N}, "DERIV one point");
}

TEST(MathLibrary, IntegralsAccumulateAndReset) {
    // At 1 Hz each sample adds its own value. A NaN adds nothing and the running total is carried
    // across it.
    expect_values(run("INTEG(\"x\")", {1, N, 2}), {1, 1, 3}, "INTEG");
    expect_values(run("INTEGABS(\"x\")", {-1, 2}), {1, 3}, "INTEGABS");
    Session s;
    s.laps = {lap(1, 0, 2), lap(2, 2, 4)};
    // The delivered lap integral carries a NaN break before the second lap.
    expect_values(run("LAP_INTEG(1)", {0, 0, 0, 0, 0}, 1, s), {1, 2, N, 1, 2, 3}, "LAP_INTEG");
    // A nonzero x clears the total before the current sample is added, so the reset points read 1
    // rather than 0.
    expect_values(run("CR_INTEG(1, \"x\")", {5, 0, 1, 0}), {1, 2, 1, 2}, "CR_INTEG");
}

TEST(MathLibrary, WindowFilters) {
    // The argument is the half width h. A point closer than h to either end keeps its value, so
    // with six points and h = 3 nothing changes. With seven, only the middle one has a full
    // window: 35 / 7 = 5.
    expect_values(run("ROLL_AVG(\"x\", 3)", {1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6}, "N <= 2h");
    expect_values(run("ROLL_AVG(\"x\", 3)", {1, 2, 3, 4, 5, 6, 14}), {1, 2, 3, 5, 5, 6, 14},
                  "seven points");
    // NaN is dropped before sorting, which can leave an even count: around the third point 9 and 2
    // remain, and the larger is taken. The end points are kept as they are.
    expect_values(run("MEDIAN_FILT(\"x\", 1)", {1, 9, 2, N, 4}), {1, 2, 9, 4, 4},
                  "median, upper middle of an even count");
    std::vector<double> ramp;
    // The spike sits at index 20 of 40, far enough from both ends for the widest window, which
    // reaches 8 samples to each side.
    for (int i = 0; i < 40; ++i) ramp.push_back(i == 20 ? 100 : 0);
    // FIR(…, 0) averages 5 samples, FIR(…, 2) 9, FIR(…, 5) 17: the spike spreads that far.
    auto spread = [&](const char* f) {
        // Counts the samples the filter lifted above zero. A failed run has no values and counts
        // 0, so it cannot pass for a real spread.
        auto r = run(f, ramp);
        int touched = 0;
        for (double v : r.values) touched += v > 0;
        return touched;
    };
    EXPECT_EQ(spread("FIR(\"x\", 0)"), 5);
    EXPECT_EQ(spread("FIR(\"x\", 2)"), 9);
    EXPECT_EQ(spread("FIR(\"x\", 5)"), 17);
}

TEST(MathLibrary, EmaPercentileAndTimeShift) {
    // The average starts at the first finite value. A NaN is passed through without disturbing the
    // state: after 0.5 * 4 + 0.5 * 2 = 3 the next finite sample gives 0.5 * 8 + 0.5 * 3 = 5.5.
    expect_values(run("EMA(\"x\", 0.5)", {N, 2, 4, N, 8}), {N, 2, 3, N, 5.5}, "EMA");
    expect_values(run("EMA(\"x\", 1)", {1, 5}), {1, 5}, "EMA follows");
    // The result is a sample, not an interpolation: of the sorted 1, 2, 3, 4 the upper middle one
    // is taken. Percentages outside 0 to 100 end at the smallest or largest value.
    expect_values(run("PERCENTILE(\"x\", 50)", {4, 1, N, 3, 2}), {3, 3, 3, 3, 3}, "P50");
    expect_values(run("PERCENTILE(\"x\", 150)", {4, 1}), {4, 4}, "P150");
    expect_values(run("PERCENTILE(\"x\", -5)", {4, 1}), {1, 1}, "P-5");
    const std::vector<double> x = {1, 2, 3, 4, 5, 6};
    // The shift is in milliseconds, so 100 at 20 Hz is two points. Positive values delay the
    // series, and places without a source become NaN.
    expect_values(run("TIME_SHIFT(\"x\", 100)", x, 20), {N, N, 1, 2, 3, 4}, "later");
    expect_values(run("TIME_SHIFT(\"x\", -100)", x, 20), {3, 4, 5, 6, N, N}, "earlier");
    // 25 ms is half a step, so the second point is interpolated as (0 + 2) / 2 = 1.
    expect_values(run("TIME_SHIFT(\"x\", 25)", {0, 2, N}, 20), {N, 1, N}, "half a point");
    // The third point falls exactly on the sample 2, yet it is NaN because the sample after it,
    // which takes part in the interpolation, is NaN.
    expect_values(run("TIME_SHIFT(\"x\", 50)", {1, 2, N, 4}, 20), {N, 1, N, N}, "NaN ahead");
}

TEST(MathLibrary, LapAndSessionTimesAndPerLapAggregates) {
    Session s;
    s.laps = {lap(1, 1, 3), lap(2, 3, 5)};
    // The grid is 1 to 5 s. The shared boundary at 3 s belongs to the later lap and reads 0, while
    // the final point at 5 s stays in the last lap and reads 2.
    expect_values(run("LAPTIME()", {0, 0, 0, 0, 0}, 1, s), {0, 1, 0, 1, 2}, "LAPTIME");
    expect_values(run("SESSIONTIME()", {0, 0}, 1, s), {0, 1, 2, 3, 4}, "SESSIONTIME");
    // The x sample at 0 s lies before the session's span and is not used. Lap 1 sees 1 and 7, lap
    // 2 sees 2, 5 and NaN, and each maximum fills its whole lap.
    expect_values(run("LAP_MAX(\"x\")", {0, 1, 7, 2, 5, N}, 1, s), {7, 7, 5, 5, 5}, "LAP_MAX");
    Session no_laps;
    auto e = evaluate({math("T", "SESSIONTIME()", 1)}, no_laps);
    // A session with no laps, GPS or channels still has a grid of one point, at time 0.
    EXPECT_EQ(e.channels.at(0).values, std::vector<double>{0});
    expect_values(run("LAP_AVG(\"x\")", {N, N, N, 4, 6, N}, 1, s), {N, N, 5, 5, 5}, "LAP_AVG");
    expect_values(run("LAP_MIN(LAPTIME())", {0, 0}, 1, span(3)), {N, N, N, N}, "no laps");
}

}  // namespace
