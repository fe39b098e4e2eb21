// The pace of playback (see PlaybackPace.h).
#include "ZavoraUI/analysis/onboard/PlaybackPace.h"

#include <algorithm>

namespace zavora {

double PlaybackPace::shown(qint64 startUs, TimePoint at) {
    // A frame earlier than the starting one would make `video` negative and inflate the lag, so
    // counting starts afresh from it.
    if (!m_from || startUs < m_from->startUs) {
        m_from = From{startUs, at};
        return 1;
    }
    const double wall = std::chrono::duration<double>(at - m_from->at).count();
    const double video = double(startUs - m_from->startUs) / 1e6;
    // 0.04 s behind gives 1.02; from 0.1 s behind the cap of 1.05 holds.
    return std::clamp(1 + (wall - video) * gainPerSecond, 1.0, most);
}

}  // namespace zavora
