// The lap aligner on the application side: a reference line (a track map's line or the average
// line of the session) with alignment gates every few metres, sent whole to the core with every
// request (operations 36-46). Also the average line (`TrackLine`) and lap cutting at a gate
// (`LapCutter`), which the aligner builds on. Sessions and traces come from files, so every call
// throws `Nucleo::Failure` when the core fails (out of memory, or a session past the analysis
// bounds: domain 4 with its Portuguese text) and the caller reports it.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/AnalysisData.h"
#include "analysis/DeltaCheck.h"
#include "analysis/LapTrace.h"
#include "analysis/TrackGate.h"
#include "analysis/TrackMap.h"

namespace zavora {

using Shift = std::pair<double, double>;

namespace TrackLine {
LapTrace average(const std::vector<LapTrace>& traces, const LapTrace& seed, double halfWidth,
                 std::int64_t passes);
std::optional<LapTrace> average(const AnalysisData& data, std::optional<std::int64_t> seed);
}  // namespace TrackLine

namespace LapCutter {
std::vector<double> crossingTimes(const std::vector<GPSSample>& gps, const GPSSample& origin,
                                  const TrackGate& gate, Shift shift);
std::vector<XRKLap> cut(const std::vector<XRKLap>& laps, const std::vector<double>& times,
                        double window);
std::vector<XRKLap> cut(const AnalysisData& data, const TrackGate& gate, Shift shift,
                        const std::map<std::int64_t, Shift>& lapShifts);
}  // namespace LapCutter

struct LapAligner {
    struct Knot {
        double d = 0;
        double s = 0;
    };

    LapTrace line;
    std::vector<TrackGate> gates;
    std::vector<double> apexes;

    LapAligner(LapTrace line, double spacing, double halfWidth);
    // The aligner of a session: on the map's line when a map is given, else on the session's
    // average line; none without an origin, without a line, or with a line of 20 points or fewer.
    static std::optional<LapAligner> make(const AnalysisData& data, const TrackMap* map);

    const TrackGate* finish() const;
    std::vector<Knot> knots(const LapTrace& trace) const;
    std::vector<double> stations(const LapTrace& trace) const;
    std::vector<double> referenceDistances(const LapTrace& trace, const LapTrace& reference) const;
    std::vector<double> delta(const LapTrace& trace, const LapTrace& reference) const;
    bool follows(const LapTrace& trace) const;
    std::optional<std::vector<double>> cuts(const LapTrace& trace,
                                            const std::vector<TrackSector>& sectors) const;
    std::optional<std::vector<double>> sectorTimes(const LapTrace& trace,
                                                   const std::vector<TrackSector>& sectors) const;
    DeltaCheck check(const LapTrace& trace, const LapTrace& reference,
                     std::optional<double> expected,
                     const std::optional<std::vector<GPSSample>>& gps,
                     const std::optional<std::vector<GPSSample>>& refGPS) const;
    Shift shift(const AnalysisData& data) const;
    std::map<std::int64_t, LapTrace> laps(const AnalysisData& data, Shift shift) const;

    void write(WireWriter& w) const;

private:
    LapAligner() = default;
};

}  // namespace zavora
