// Numeric helpers: stepped ranges, extremes, sorting, the decimal comma and safe indices.
#include "util/numeric.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace nucleo::util;

TEST(StrideThrough, IncludesTheEndAndRefusesSteps) {
    // 0.25 has an exact binary form, so the values can be compared without a tolerance.
    EXPECT_EQ(stride_through(0, 1, 0.25), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_TRUE(stride_through(0, 1, 0).empty());
    EXPECT_TRUE(stride_through(0, 1, -1).empty());
    EXPECT_TRUE(stride_through(0, 1, NAN).empty());
    EXPECT_TRUE(stride_through(NAN, 1, 1).empty());
    EXPECT_TRUE(stride_through(2, 1, 1).empty());
    // The last argument caps the number of values; without a cap an infinite end would never be
    // reached.
    EXPECT_EQ(stride_through(0, INFINITY, 1, 5).size(), 5u);
}

TEST(Extremes, EmptyIsAbsentAndNaNsArePassedOverUnlessFirst) {
    EXPECT_FALSE(fmax(std::vector<double>{}));
    EXPECT_FALSE(fmin(std::vector<double>{}));
    EXPECT_EQ(fmax(std::vector<double>{1, NAN, 3, 2}), 3.0);
    EXPECT_EQ(fmin(std::vector<double>{1, NAN, -3, 2}), -3.0);
    // Comparisons with NaN are false, so a NaN in first place is never replaced by a later value.
    EXPECT_TRUE(std::isnan(*fmax(std::vector<double>{NAN, 1})));
}

TEST(Sorted, AscendingWithNaNsLast) {
    // NaN has no order under `<`, which a plain std::sort needs, so it has to be given a place:
    // the end.
    const auto s = sorted(std::vector<double>{3, NAN, 1, 2});
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[2], 3);
    EXPECT_TRUE(std::isnan(s[3]));
}

TEST(Comma, ReplacesEveryFullStop) { EXPECT_EQ(comma("1.5 e 2.25"), "1,5 e 2,25"); }

TEST(Whole, TruncatesAndSaturates) {
    EXPECT_EQ(whole(2.9), 2);
    EXPECT_EQ(whole(-2.9), -2);
    EXPECT_EQ(whole(NAN), 0);
    // Converting a double outside the range of int64 is undefined in C++, so such values stop at
    // the nearest limit and NaN becomes 0.
    EXPECT_EQ(whole(1e300), INT64_MAX);
    EXPECT_EQ(whole(-1e300), INT64_MIN);
    EXPECT_EQ(whole(INFINITY), INT64_MAX);
    EXPECT_EQ(clamp_index(1e30, 0, 9), 9);
    // NaN gives the lower bound, not 0.
    EXPECT_EQ(clamp_index(NAN, 3, 9), 3);
    EXPECT_EQ(round_index(299.5, 0, 400), 300);
    // Halves round away from zero: -0.5 gives -1, as 299.5 gives 300.
    EXPECT_EQ(round_index(-0.5, -5, 5), -1);
}

TEST(LowerBound, FirstNotBelow) {
    EXPECT_EQ(lower_bound(std::vector<double>{1, 2, 2, 3}, 2), 1u);
    // When every value is below the target the result is the size, one past the last index, so
    // callers must check it before indexing.
    EXPECT_EQ(lower_bound(std::vector<double>{1, 2}, 5), 2u);
    EXPECT_EQ(lower_bound(std::vector<double>{}, 5), 0u);
}

}  // namespace
