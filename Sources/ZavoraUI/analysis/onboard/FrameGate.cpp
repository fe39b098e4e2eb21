// Which frames go on screen (see FrameGate.h).
#include "ZavoraUI/analysis/onboard/FrameGate.h"

namespace zavora {

// Filters frames by start time, using the waiting seek window, the last start let through and the
// playing flag.
void FrameGate::clear() {
    m_window.reset();
    m_last.reset();
    m_playing = false;
}

void FrameGate::expect(qint64 lowUs, qint64 highUs) { m_window = Window{lowUs, highUs}; }

FrameGate::Verdict FrameGate::offer(qint64 startUs) {
    if (m_window) {
        if (startUs < m_window->lowUs || startUs > m_window->highUs) return Verdict::drop;
        m_window.reset();
        // Set even when lower than before, so after a seek from 900 to 300 playback continues from
        // 300.
        m_last = startUs;
        return Verdict::answer;
    }
    if (!m_last || (m_playing && startUs >= *m_last)) {
        m_last = startUs;
        return Verdict::show;
    }
    return Verdict::drop;
}

}  // namespace zavora
