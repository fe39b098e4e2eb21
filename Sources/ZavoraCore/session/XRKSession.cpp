// Lap and channel look-ups of a session.
#include "session/XRKSession.h"

namespace zavora {

std::vector<XRKLap> XRKSession::timedLaps() const {
    std::vector<XRKLap> out;
    for (const auto& l : laps) {
        if (l.kind == XRKLap::Kind::timed) out.push_back(l);
    }
    return out;
}

std::optional<XRKLap> XRKSession::bestLap() const {
    std::optional<XRKLap> best;
    for (const auto& l : laps) {
        if (l.kind != XRKLap::Kind::timed) continue;
        // The strict comparison keeps the earlier lap on a tie: of timed laps lasting 92, 91 and
        // 91 seconds, the second is returned.
        if (!best || l.duration() < best->duration()) best = l;
    }
    return best;
}

// The pointer goes into `channels`, so growing or replacing that vector, or destroying the
// session, leaves it dangling.
const TelemetryChannel* XRKSession::channel(const QString& id) const {
    for (const auto& c : channels) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

}  // namespace zavora
