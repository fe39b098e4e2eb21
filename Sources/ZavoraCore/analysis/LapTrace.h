// A lap drawn on the local plane of its analysis and resampled every metre: the record every
// chart, map card, delta and aligner works with. The core builds traces and compares them
// (operations 20-23); the lookups by distance and time run here. Point i lies at distance i (all
// but possibly the last), so a distance is turned into an index by truncation, never a search.
// Every lookup bounds its access by the list it reads. The core calls throw `Nucleo::Failure` when
// the core fails (out of memory, or laps past the analysis bounds: domain 4 with its text).
#pragma once

#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/WireReader.h"
#include "bridge/WireWriter.h"
#include "session/GPSSample.h"
#include "session/TelemetryChannel.h"
#include "session/XRKLap.h"

namespace zavora {

struct LapTrace {
    static constexpr double step = 1.0;

    XRKLap lap;
    std::vector<double> distance;
    std::vector<double> time;
    std::vector<double> x;
    std::vector<double> y;

    bool operator==(const LapTrace&) const = default;

    // Operation 20 for all laps: one entry per lap, absent where the core built no trace.
    static std::vector<std::optional<LapTrace>> make(const std::vector<XRKLap>& laps,
                                                     const std::vector<GPSSample>& gps,
                                                     const GPSSample& origin,
                                                     std::pair<double, double> shift = {0, 0});
    static std::optional<LapTrace> make(const XRKLap& lap, const std::vector<GPSSample>& gps,
                                        const GPSSample& origin,
                                        std::pair<double, double> shift = {0, 0});

    std::vector<double> referenceDistances(const LapTrace& reference) const;  // op 21
    std::vector<double> delta(const LapTrace& reference) const;               // op 22
    std::pair<double, double> offset(const LapTrace& other) const;            // op 23

    LapTrace translated(double dx, double dy) const;
    double length() const { return distance.empty() ? 0.0 : distance.back(); }
    std::pair<qsizetype, double> segment(double d) const;
    double timeAtDistance(double d) const;
    std::pair<double, double> pointAtDistance(double d) const;
    qsizetype indexAtTime(double t) const;
    static qsizetype index(const std::vector<double>& values, double v);
    qsizetype indexAtReferenceDistance(double d, double refLength) const;
    std::vector<std::optional<double>> values(const TelemetryChannel& channel) const;

    void write(WireWriter& w) const;
    static LapTrace read(WireReader& r);
    static void writeList(WireWriter& w, const std::vector<LapTrace>& traces);
    static std::vector<LapTrace> readList(WireReader& r);
};

}  // namespace zavora
