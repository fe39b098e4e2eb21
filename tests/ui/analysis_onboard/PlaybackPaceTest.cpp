// The rate Qt's player is asked to play at, by frames of 1/30 s shown on a steady clock: on time
// it is 1; falling behind it rises with how far behind, up to its highest; ahead it stays 1; and
// a new start counts from its own first frame.
#include <gtest/gtest.h>

#include "ZavoraUI/analysis/onboard/PlaybackPace.h"

using namespace zavora;
using namespace std::chrono_literals;

namespace {

constexpr qint64 frameUs = 1'000'000 / 30;
const PlaybackPace::TimePoint zero{};

// Shows `frames` frames from frame `first`, each `lateUs` later than on time (a pace of
// 1/30 s + lateUs a frame) from `from` on; the rate asked for at the last.
double play(PlaybackPace& pace, int first, int frames, qint64 lateUs,
            PlaybackPace::TimePoint from = zero) {
    double rate = 0;
    for (int i = 0; i < frames; ++i)
        rate = pace.shown((first + i) * frameUs,
                          from + std::chrono::microseconds(i * (frameUs + lateUs)));
    return rate;
}

TEST(PlaybackPace, AsksForMoreThanOneOnlyWhileTheFramesFallBehindTheClock) {
    const struct {
        const char* what;
        qint64 lateUs;  // a frame
        int frames;
        double low, high;  // the rate asked for at the last frame
    } cases[] = {
        {"on time", 0, 300, 1, 1},
        // 0.2 ms a frame: 59.8 ms behind after 300 frames, 1 + 0.0598 × 0.5.
        {"a fifth of a millisecond late a frame", 200, 300, 1.029, 1.031},
        {"one percent slow, briefly", 333, 30, 1.004, 1.006},
        {"far behind", 5000, 300, PlaybackPace::most, PlaybackPace::most},
        {"ahead of the clock", -1000, 300, 1, 1},
    };
    for (const auto& c : cases) {
        PlaybackPace pace;
        const double rate = play(pace, 150, c.frames, c.lateUs);
        EXPECT_GE(rate, c.low) << c.what;
        EXPECT_LE(rate, c.high) << c.what;
    }
}

TEST(PlaybackPace, AStartCountsFromItsFirstFrame) {
    PlaybackPace pace;
    ASSERT_GT(play(pace, 150, 300, 200), 1.02);
    // Playing again later (after a pause) from another frame: on time from there.
    pace.restart();
    EXPECT_EQ(play(pace, 600, 60, 0, zero + 60s), 1);
    // Without a restart, a frame before the first one counted (a seek back) starts again too.
    EXPECT_EQ(pace.shown(30 * frameUs, zero + 70s), 1);
    EXPECT_EQ(pace.shown(31 * frameUs, zero + 70s + std::chrono::microseconds(frameUs)), 1);
}

}  // namespace
