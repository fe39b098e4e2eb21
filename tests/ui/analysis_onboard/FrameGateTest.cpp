// The gate between Qt's player and the screen, by scripts of what the backend asked for and the
// frames that arrived (their starts in microseconds, frames of 1/30 s): what Qt 6.4's FFmpeg
// backend was seen to deliver late after a seek stays off screen, playback never moves back,
// and a file's first frame and every seek's own frame get through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZavoraUI/analysis/onboard/FrameGate.h"

using namespace zavora;
using Verdict = FrameGate::Verdict;

namespace {

// Frame k's start.
constexpr qint64 f(int k) { return qint64(k) * 1'000'000 / 30; }

struct Step {
    enum Op { expect, offer, play, pause, giveUp, clear } op;
    qint64 a = 0;  // offer: the frame's start; expect: the window's low end
    qint64 b = 0;  // expect: the window's high end
    Verdict verdict = Verdict::drop;  // offer: what the gate must say
};

Step seekTo(int k) { return {Step::expect, f(k) - 16'667 - 33'333, f(k) - 16'667 + 33'333}; }
Step frame(int k, Verdict v) { return {Step::offer, f(k), 0, v}; }

TEST(FrameGate, LetsThroughOnlyWhatBelongsOnScreen) {
    constexpr Verdict drop = Verdict::drop, show = Verdict::show, answer = Verdict::answer;
    const struct {
        std::string name;
        std::vector<Step> steps;
    } scripts[] = {
        {"a file's first frame, then nothing while paused",
         {{Step::clear}, frame(0, show), frame(0, drop), frame(1, drop)}},
        {"seek to 30 after starting again: frame 0 of the restart, then 26 and 27 after 30",
         {frame(119, show), seekTo(30), frame(0, drop), frame(30, answer), frame(26, drop),
          frame(27, drop)}},
        {"playing from the seek's frame: a stale frame 0 first, then forward only",
         {frame(0, show), seekTo(30), frame(30, answer), {Step::play}, frame(0, drop),
          frame(31, show), frame(29, drop), frame(31, show), frame(32, show)}},
        {"a seek asked while playing waits for its own frame, behind or ahead",
         {frame(0, show), {Step::play}, frame(150, show), seekTo(30), frame(151, drop),
          frame(29, answer), frame(30, show), seekTo(200), frame(31, drop), frame(200, answer)}},
        {"late frames of the playback just paused",
         {frame(0, show), {Step::play}, frame(40, show), {Step::pause}, frame(41, drop),
          frame(42, drop)}},
        {"a seek given up: its late frame is not taken",
         {frame(10, show), seekTo(50), {Step::giveUp}, frame(50, drop)}},
        {"a seek answered before any frame of the file was shown",
         {seekTo(12), frame(0, drop), frame(12, answer), frame(0, drop)}},
        {"a new file shows its first frame whatever it is",
         {frame(90, show), {Step::play}, frame(91, show), {Step::clear}, frame(0, show),
          frame(5, drop)}},
    };
    for (const auto& s : scripts) {
        FrameGate gate;
        for (std::size_t i = 0; i < s.steps.size(); ++i) {
            const Step& step = s.steps[i];
            switch (step.op) {
            case Step::expect: gate.expect(step.a, step.b); break;
            case Step::play: gate.setPlaying(true); break;
            case Step::pause: gate.setPlaying(false); break;
            case Step::giveUp: gate.giveUp(); break;
            case Step::clear: gate.clear(); break;
            case Step::offer:
                EXPECT_EQ(gate.offer(step.a), step.verdict) << s.name << ", step " << i;
                break;
            }
        }
    }
}

TEST(FrameGate, WaitsWhileASeekHasNoFrameAndRemembersTheLastFrameLetThrough) {
    FrameGate gate;
    EXPECT_EQ(gate.last(), std::nullopt);
    gate.offer(f(3));
    gate.expect(f(60) - 50'000, f(60) + 20'000);
    EXPECT_TRUE(gate.waiting());
    gate.offer(f(7));
    EXPECT_EQ(gate.last(), f(3));
    gate.offer(f(60));
    EXPECT_FALSE(gate.waiting());
    EXPECT_EQ(gate.last(), f(60));
}

}  // namespace
