// The small records of the analysis model: one open session (`AnalysisLoaded`), one sector of the
// active map laid along the reference lap (`AnalysisSegment`, which may wrap over the start/finish
// line), the focused sector, a channel the charts can offer, a zoom range on the chart axis, the
// alignment of the primary session on a map, and the outcome of reading a session file off the
// GUI thread.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/AnalysisData.h"
#include "analysis/LapAligner.h"
#include "library/DatabaseEntry.h"

namespace zavora {

struct AnalysisLoaded {
    // The library row it was opened from; none for a session given without one.
    std::optional<DatabaseEntry> entry;
    AnalysisData data;
    // A number no other open of this model has had: caches keyed by an open never mix two
    // sessions that happen to share a file name.
    quint64 generation = 0;
};

struct AnalysisSegment {
    int index = 0;
    QString name;
    double from = 0;    // metres on the reference lap
    double to = 0;      // metres on the reference lap
    double length = 0;  // the whole reference lap's length

    bool operator==(const AnalysisSegment&) const = default;

    bool wraps() const { return from > to; }
    std::vector<std::pair<double, double>> pieces() const;
    bool contains(double x) const;
    double middle() const;
};

struct SectorFocus {
    int index = 0;
    bool zoom = false;
    bool operator==(const SectorFocus&) const = default;
};

struct AnalysisChannel {
    QString id;
    QString name;
    QString unit;
    bool operator==(const AnalysisChannel&) const = default;
};

// A closed range on the chart axis, in seconds or metres.
struct AxisRange {
    double lower = 0;
    double upper = 0;
    bool operator==(const AxisRange&) const = default;
};

// The alignment of the primary session on one track map (or on its own line, "auto"): the
// aligner, whether the map fits, the session's laps cut again on it and, when that moved a lap
// boundary, the session with the new boundaries and its derived channels. It depends only on the
// primary session and the map, so the model keeps it across compares and computes the ones an
// open needs off the GUI thread.
struct PrimaryAlignment {
    std::optional<LapAligner> aligner;
    bool mapFits = false;
    std::optional<std::map<std::int64_t, LapTrace>> cut;
    std::shared_ptr<const XRKSession> cutSession;
};
// By map part of the aligner key: the map's id and point count, or "auto".
using PrimaryAlignments = std::map<QString, PrimaryAlignment>;

// The compared session's laps cut again on the primary session's aligner for one map, computed off
// the GUI thread while the compare was applied: valid for that pair of opens and that map.
struct SecondaryCut {
    quint64 primaryGeneration = 0;
    quint64 generation = 0;
    QString part;
    std::map<std::int64_t, LapTrace> cut;
    std::shared_ptr<const XRKSession> cutSession;
};

// A session read and analysed, or the text of why it could not be.
struct AnalysisRead {
    std::optional<AnalysisData> data;
    QString error;
};

}  // namespace zavora
