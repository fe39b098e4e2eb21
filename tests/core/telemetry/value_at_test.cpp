// Sampling a channel at an arbitrary time: exact samples, interpolation, stepped holds, holes
// above 1.5 s and missing samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "telemetry/session.h"

namespace {

using nucleo::telemetry::Channel;

const double kNoValue = std::numeric_limits<double>::quiet_NaN();

// One row of the table; an empty `want` means that the channel has no value at `t`.
struct Case {
    const char* what;
    std::vector<double> times;
    std::vector<double> values;
    bool stepped;
    double t;
    std::optional<double> want;
};

TEST(ValueAt, FollowsTheSamplingRule) {
    // The 1.5 s limit applies between samples and includes 1.5 itself; a time that hits a sample
    // returns it however far the neighbours are. The interpolated row is 3 + (1.4 - 1.0) / 0.5 ×
    // (9 - 3) = 7.8, where the stepped one stays at 3. For a repeated time the first sample wins.
    const Case cases[] = {
        {"exact sample with far neighbours", {0, 10, 20}, {1, 2, 3}, false, 10, 2.0},
        {"halfway across 1.5 s", {0, 1.5}, {2, 4}, false, 0.75, 3.0},
        {"across 1.6 s is a hole", {0, 1.6}, {2, 4}, false, 0.8, std::nullopt},
        {"stepped holds the earlier value", {1.0, 1.5}, {3, 9}, true, 1.4, 3.0},
        {"interpolated", {1.0, 1.5}, {3, 9}, false, 1.4, 7.8},
        {"NaN neighbour", {0, 1, 2}, {1, kNoValue, 3}, false, 0.5, std::nullopt},
        {"NaN exactly at t", {0, 1, 2}, {1, kNoValue, 3}, false, 1, std::nullopt},
        {"before the first", {1, 2}, {1, 2}, false, 0.5, std::nullopt},
        {"after the last", {1, 2}, {1, 2}, false, 2.5, std::nullopt},
        {"t not a number", {1, 2}, {1, 2}, false, kNoValue, std::nullopt},
        {"no samples", {}, {}, false, 0, std::nullopt},
        {"repeated time", {1, 1, 2}, {5, 6, 7}, false, 1, 5.0},
    };
    for (const auto& c : cases) {
        Channel ch = Channel::make("x", "X", "", c.times, c.values);
        // make() takes no stepped argument, so the flag is set afterwards.
        ch.stepped = c.stepped;
        auto got = ch.value_at(c.t);
        // Stops on a mismatch in presence, so `want` is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (got) {
            EXPECT_NEAR(*got, *c.want, 1e-12) << c.what;
        }
    }
}

TEST(ValueAt, MakeNeverSetsStepped) {
    EXPECT_FALSE(Channel::make("a", "b", "c", {0}, {1}).stepped);
}

}  // namespace
