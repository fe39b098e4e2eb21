// The rate Qt's player is asked to play at so that its pictures keep the steady clock's pace.
// Playing a video with no sound to follow (no sound output, or a file without sound), Qt 6.4's
// FFmpeg backend takes the time of each frame it shows as the time of its clock, so a frame shown
// late (its thread woke late on a busy computer) puts the whole video that much behind, for good:
// at 30 frames a second a fraction of a millisecond a frame adds up to one or two percent. The
// pace compares the frames shown against the steady clock since playback started (the first
// frame the player showed) and asks for a rate a little above 1 while they are behind, in
// proportion to how far, up to `most`; on time, the rate is 1. It never asks for less than 1: a
// video ahead of the clock waits for it by itself.
// It knows nothing of Qt; the backend feeds it the frames shown and sets the rate it gives.
#pragma once

#include <QtGlobal>
#include <chrono>
#include <optional>

namespace zavora {

class PlaybackPace {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The rate above 1 asked for per second behind, and the highest rate asked for.
    static constexpr double gainPerSecond = 0.5;
    static constexpr double most = 1.05;

    // Playback starts (or starts again after a pause or a seek): the next frame shown is where
    // the clock is counted from, and the rate is 1.
    void restart() { m_from.reset(); }

    // The frame starting at `startUs` (video time, microseconds) came on screen at `at`: the
    // rate to play at.
    double shown(qint64 startUs, TimePoint at);

private:
    struct From {
        qint64 startUs;
        TimePoint at;
    };
    std::optional<From> m_from;
};

}  // namespace zavora
