// Track maps on the application side: the stored line of a track (a point every 2 m along a
// reference lap) divided into named sectors, with its JSON form, the geometry computed locally
// (length, sector bounds, point at a distance) and the sector edits, whose boundary rules the core
// decides (operations 72-74 and 77). Maps are values; the session library stores them. Maps and
// traces come from files, so the core calls throw `Nucleo::Failure` when the core fails.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/LapTrace.h"
#include "analysis/TrackCorner.h"
#include "bridge/WireReader.h"
#include "bridge/WireWriter.h"
#include "session/GPSSample.h"

namespace zavora {

struct AnalysisData;

struct GeoPoint {
    double lat = 0;
    double lon = 0;
    bool operator==(const GeoPoint&) const = default;
};

struct TrackSector {
    QUuid id;
    QString name;
    double end = 0;
    bool operator==(const TrackSector&) const = default;
};

struct TrackMap {
    static constexpr double step = 2.0;
    static constexpr double minSector = 5.0;
    static constexpr double minStraight = 12.0;

    QUuid id;
    QString track;
    QString name;
    QString source;
    std::vector<GeoPoint> points;
    std::vector<TrackSector> sectors;

    bool operator==(const TrackMap&) const = default;

    double length() const;
    std::vector<std::pair<double, double>> bounds() const;
    GeoPoint point(double at) const;

    // A map made from a reference lap: points every 2 m laid back onto coordinates around the
    // analysis's origin, sectors at the corners named by `names` where it knows a corner (given the
    // corner and the map point at its apex), else by the core.
    static TrackMap make(
        const QString& track, const QString& name, const QString& source, const LapTrace& trace,
        const AnalysisData& data,
        const std::function<std::optional<QString>(const TrackCorner&, const GeoPoint&)>& names);

    LapTrace trace(const GPSSample& origin) const;
    LapTrace trace() const;
    double nearest(double x, double y, const GPSSample& origin) const;
    bool matches(const LapTrace& trace, const GPSSample& origin) const;

    static std::vector<TrackSector> equal(std::int64_t n, double length);
    void setEqualSectors(std::int64_t n);
    void setCornerSectors();
    void addSplit(double at);
    void removeSplit(std::int64_t after);
    void moveSplit(std::int64_t after, double to);

    QJsonObject toJson() const;
    // None when a key is missing or has the wrong type.
    static std::optional<TrackMap> fromJson(const QJsonObject& o);
};

// Points as two f64 lists (latitudes, then longitudes).
void writePoints(WireWriter& w, const std::vector<GeoPoint>& points);
// A sector list (name, end per sector); each sector read gets a new id.
std::vector<TrackSector> readSectors(WireReader& r);

}  // namespace zavora
