// One recorded session made ready for analysis: the parsed session, the trace of every lap that
// has one on a shared local plane, the fix that anchors the plane, and the laps the user excluded.
// Built once off the main thread and then only read. Beside it, `Telemetry`: a lower-bound search,
// the plane projection of one sample and the GPS-derived channels of a fix list. Building one, and
// the core calls here, throw `Nucleo::Failure` when the core fails (out of memory, or a session
// past the analysis bounds: domain 4 with its Portuguese text).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "analysis/LapTrace.h"
#include "analysis/TrackCorner.h"
#include "bridge/WireWriter.h"
#include "session/GPSSample.h"
#include "session/XRKSession.h"

namespace zavora {

struct AnalysisData {
    XRKSession session;
    std::map<std::int64_t, LapTrace> traces;
    std::optional<GPSSample> origin;
    std::set<std::int64_t> excluded;

    AnalysisData() = default;
    AnalysisData(XRKSession session, std::optional<GPSSample> origin,
                 std::set<std::int64_t> excluded);

    // The session's laps, in order, that have a trace and are not excluded.
    std::vector<XRKLap> laps() const;
    std::optional<XRKLap> bestLap() const;
    std::pair<double, double> coordinate(double x, double y) const;
    std::optional<double> minimum(const TelemetryChannel& channel, std::int64_t lap,
                                  const TrackCorner& corner, double refLength) const;

    // The analysis record of the core wire format.
    void write(WireWriter& w) const;
};

namespace Telemetry {
qsizetype lowerBound(const std::vector<double>& values, double x);
std::pair<double, double> xy(const GPSSample& p, const GPSSample& origin);
std::vector<TelemetryChannel> gpsChannels(const std::vector<GPSSample>& gps);
}  // namespace Telemetry

}  // namespace zavora
