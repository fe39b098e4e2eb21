// Records of neighbouring subsystems that the session library reads and stores unchanged: the
// logger's identity and session listing, track maps and math channels, and the map offset. They
// live in zavora::standin and are brought into zavora here, so that this one header is what
// changes when the owners' own types are merged: each record keeps the same members and JSON
// form as the owner's, and the library uses nothing else of them.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>

namespace zavora::standin {

enum class DeviceModel { myChron6, myChron5, unknown, alfano6 };
QString modelText(DeviceModel m);
std::optional<DeviceModel> modelFromText(const QString& s);

struct DeviceInfo {
    QString name;
    quint32 serial = 0;
    QString firmware;
    DeviceModel model = DeviceModel::unknown;
    QString host;
    QString wifiConfigName;
    std::optional<qint64> stcpVersion;
    std::optional<QString> deviceInfoLayout;

    QString id() const;
    QString title() const;
    QString displayName() const;
    QString folderName() const;
    QJsonObject toJson() const;
    static DeviceInfo fromJson(const QJsonObject& o);  // throws libjson::DecodeError
    bool operator==(const DeviceInfo&) const = default;
};

struct DashSession {
    QString fileName;
    qint64 size = 0;
    QString date;
    QString time;
    qint64 laps = 0;
    std::optional<qint64> bestLapNumber;
    std::optional<qint64> bestLapMs;
    QString driver;
    QString track;

    QString id() const;
    std::optional<std::tuple<int, int, int>> ymd() const;  // year, month, day
    std::optional<QDateTime> startDate() const;
    QString dayFolder() const;
    QJsonObject toJson() const;
    static DashSession fromJson(const QJsonObject& o);
    bool operator==(const DashSession&) const = default;
};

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
using standin::DashSession;
using standin::DeviceInfo;
using standin::DeviceModel;
using standin::MapOffset;
using standin::MathChannel;
using standin::TrackMap;
}  // namespace zavora
