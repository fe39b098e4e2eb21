// One recorded logger session as the analysis keeps it: six descriptive texts as the logger stored
// them, the laps in lap-number order, the channels (GPS-derived first, then logged) and the GPS
// track in time order. A plain value; every field may change.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "session/GPSSample.h"
#include "session/TelemetryChannel.h"
#include "session/XRKLap.h"

namespace zavora {

struct XRKSession {
    QString driver;
    QString track;
    QString vehicle;
    QString championship;
    QString date;
    QString time;
    std::vector<XRKLap> laps;
    std::vector<TelemetryChannel> channels;
    std::vector<GPSSample> gps;

    // The timed laps, in their order.
    std::vector<XRKLap> timedLaps() const;
    // The timed lap with the smallest duration (the earliest among equals); none without one.
    std::optional<XRKLap> bestLap() const;
    // The first channel with this id, or none. Points into this session.
    const TelemetryChannel* channel(const QString& id) const;

    bool operator==(const XRKSession&) const = default;
};

}  // namespace zavora
