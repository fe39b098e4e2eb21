// The user's registries of drivers, tracks and championships: a UUID and free-text fields each
// (numbers and seasons are the text the user typed). Sessions refer to entries only by name. The
// three kinds share the RegistryRecord shape (name, field, renamed) that SessionDatabase's
// template operations use. Every value is a JSON string; only a driver's "mychronName" may be
// absent.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "library/SessionTags.h"

namespace zavora {

struct DriverRecord {
    QUuid id = QUuid::createUuid();
    QString name, number, category, weightKg, notes;
    std::optional<QString> mychronName;

    static constexpr DatabaseField field = DatabaseField::driver;
    QString dashName() const { return mychronName.value_or(QString()); }
    void setDashName(const QString& s);
    void renamed(const QString& old);
    QJsonObject toJson() const;
    static DriverRecord fromJson(const QJsonObject& o);
    bool operator==(const DriverRecord&) const = default;
};

struct TrackRecord {
    QUuid id = QUuid::createUuid();
    QString name, city, lengthM, direction, mychronName, notes;

    static constexpr DatabaseField field = DatabaseField::track;
    void renamed(const QString& old);
    QJsonObject toJson() const;
    static TrackRecord fromJson(const QJsonObject& o);
    bool operator==(const TrackRecord&) const = default;
};

struct ChampionshipRecord {
    QUuid id = QUuid::createUuid();
    QString name, track, location, season, category, notes;

    static constexpr DatabaseField field = DatabaseField::championship;
    void renamed(const QString&) {}
    // Lines of `category`, trimmed of spaces and tabs, empties and case duplicates left out.
    QStringList categories() const;
    void setCategories(const QStringList& list) { category = list.join(u'\n'); }
    QJsonObject toJson() const;
    static ChampionshipRecord fromJson(const QJsonObject& o);
    bool operator==(const ChampionshipRecord&) const = default;
};

struct RegistryStats {
    int sessions = 0;
    std::optional<qint64> bestLapMs;
    std::optional<QDateTime> lastDate;
    bool operator==(const RegistryStats&) const = default;
};

struct RegistryError {
    enum Kind { duplicateName, emptyName } kind;
    QString name;
    QString errorDescription() const;
    bool operator==(const RegistryError&) const = default;
};

}  // namespace zavora
