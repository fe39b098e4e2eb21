// What the user adds to one stored session (driver, championship, track, category, notes,
// corrected date and time, excluded laps with the recomputed best lap, lap colours, onboard
// video, lap notes), the per-track corner labels, the tag fields the screens edit as text, and
// the keys under which tags and track settings are filed. Every field of SessionTags is optional;
// an absent field is left out of the JSON and a wrong type fails the whole record, except a lap
// note that does not read, which is left out alone.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

#include "devices/DashSession.h"

namespace zavora {

enum class DatabaseField { driver, championship, track, kart };
QString fieldRaw(DatabaseField f);
QString fieldTitle(DatabaseField f);
std::optional<DatabaseField> fieldFromRaw(const QString& raw);
inline const DatabaseField allFields[] = {DatabaseField::driver, DatabaseField::championship,
                                          DatabaseField::track, DatabaseField::kart};

struct SessionVideo {
    QString path;
    std::optional<double> offset;
    QJsonObject toJson() const;
    static SessionVideo fromJson(const QJsonObject& o);
    bool operator==(const SessionVideo&) const = default;
};

struct LapNote {
    QUuid id;
    qint64 lap = 0;
    double time = 0;
    QString channel;
    QString text;
    QJsonObject toJson() const;
    static LapNote fromJson(const QJsonObject& o);
    bool operator==(const LapNote&) const = default;
};

struct CornerLabel {
    double lat = 0;
    double lon = 0;
    QString name;
    QJsonObject toJson() const;
    static CornerLabel fromJson(const QJsonObject& o);
    bool operator==(const CornerLabel&) const = default;
};

// The shift of a track's map background, metres east and north.
struct MapOffset {
    double east = 0;
    double north = 0;
    QJsonObject toJson() const;
    static MapOffset fromJson(const QJsonObject& o);
    bool operator==(const MapOffset&) const = default;
};

struct SessionTags {
    std::optional<QString> driver;
    std::optional<QString> championship;
    std::optional<QString> track;
    std::optional<QString> kart;
    std::optional<QString> notes;
    std::optional<QString> date;
    std::optional<QString> time;
    std::optional<QList<qint64>> excludedLaps;
    std::optional<qint64> bestLapMs;
    std::optional<qint64> bestLapNumber;
    std::optional<QMap<QString, QString>> lapColors;
    std::optional<SessionVideo> video;
    std::optional<QList<LapNote>> annotations;

    bool isEmpty() const { return *this == SessionTags{}; }
    const std::optional<QString>& get(DatabaseField f) const;
    // Trims white space and line breaks; an empty result stores absent.
    void set(DatabaseField f, const std::optional<QString>& value);

    QJsonObject toJson() const;
    static SessionTags fromJson(const QJsonObject& o);
    bool operator==(const SessionTags&) const = default;
};

// Track key: the name trimmed of white space and line breaks and lower-cased; "sem pista" when
// nothing is left.
QString cornerKey(const QString& track);
// Session identity: device key, "#", the session's own identity.
QString sessionKey(const QString& deviceKey, const DashSession& session);

// Trimming helpers shared by the library's text rules.
QString trimWhitespaceAndLines(const QString& s);
QString trimSpacesAndTabs(const QString& s);

}  // namespace zavora
