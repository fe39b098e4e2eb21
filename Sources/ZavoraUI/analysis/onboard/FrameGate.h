// Which of the frames Qt's player hands over may go on screen. Qt 6.4's FFmpeg backend lets
// frames decoded before a seek arrive after it, on a busy computer even after the seek's own
// frame: asked for frame 30 after starting the file again, it was seen to deliver frame 30, then
// frames 26 and 27, and, playing from there, frame 0 first. Put on screen, such a frame shows the
// wrong picture and moves the chart cursor back for one tick.
//
// The gate holds what the live backend expects next and decides per frame (by its start, in
// microseconds of video time):
// - while a seek waits, only a frame starting within the seek's window answers it; every other
//   frame is dropped;
// - while playing, frames go forward only: one starting before the last frame let through is
//   left out;
// - while paused with a picture, nothing new belongs on screen (late frames of the playback just
//   paused, stale frames of a seek already answered);
// - the first frame of a file is shown, whatever it is.
// It knows nothing of Qt; the backend tells it what it asked the player for.
#pragma once

#include <QtGlobal>
#include <optional>

namespace zavora {

class FrameGate {
public:
    enum class Verdict { drop, show, answer };

    // A new file (or none): the next frame is its first picture.
    void clear();
    // A seek now waits for a frame starting within [lowUs, highUs].
    void expect(qint64 lowUs, qint64 highUs);
    // The waiting seek is given up.
    void giveUp() { m_window.reset(); }
    void setPlaying(bool playing) { m_playing = playing; }

    bool waiting() const { return m_window.has_value(); }
    // The start of the last frame let through.
    std::optional<qint64> last() const { return m_last; }

    // What to do with a frame starting at `startUs`.
    Verdict offer(qint64 startUs);

private:
    struct Window {
        qint64 lowUs;
        qint64 highUs;
    };
    std::optional<Window> m_window;
    std::optional<qint64> m_last;
    bool m_playing = false;
};

}  // namespace zavora
