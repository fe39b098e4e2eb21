// The small records of the analysis model: one open session (`AnalysisLoaded`), one sector of the
// active map laid along the reference lap (`AnalysisSegment`, which may wrap over the start/finish
// line), the focused sector, a channel the charts can offer, a zoom range on the chart axis, and
// the outcome of reading a session file off the GUI thread.
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/AnalysisData.h"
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

// A session read and analysed, or the text of why it could not be.
struct AnalysisRead {
    std::optional<AnalysisData> data;
    QString error;
};

}  // namespace zavora
