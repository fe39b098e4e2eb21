// Records of neighbouring subsystems that the session library reads and stores unchanged: track
// maps, math channels and the map offset (the logger records come from DeviceInfo.h and
// DashSession.h). The three live in zavora::standin and are brought into zavora here, so that this
// one header is what changes when the owners' application-side types are merged: each keeps the
// members and JSON form the library needs of the owner's, and nothing else.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>
#include <tuple>

#include "DashSession.h"
#include "DeviceInfo.h"

namespace zavora::standin {

// A stored track map: the library reads and sets its id, track and name and carries every other
// field unchanged in `rest`.
struct TrackMap {
    QUuid id;
    QString track;
    QString name;
    QJsonObject rest;

    QJsonObject toJson() const;
    static TrackMap fromJson(const QJsonObject& o);
    bool operator==(const TrackMap&) const = default;
};

struct MathChannel {
    QString name;
    QString formula;
    QString unit;
    double frequency = 0;
    QString group;
    QString comment;

    QJsonObject toJson() const;
    static MathChannel fromJson(const QJsonObject& o);
    bool operator==(const MathChannel&) const = default;
};

struct MapOffset {
    double east = 0;
    double north = 0;

    QJsonObject toJson() const;
    static MapOffset fromJson(const QJsonObject& o);
    bool operator==(const MapOffset&) const = default;
};

}  // namespace zavora::standin

namespace zavora {
using standin::MapOffset;
using standin::MathChannel;
using standin::TrackMap;
}  // namespace zavora
