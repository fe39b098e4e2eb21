// The whole content of the session library as one record: tags, registries, dismissed names,
// per-track settings, track maps and math channels. It is the JSON form of "database.json" (kept
// pretty-printed with sorted keys) and the value LibraryRows loads from and saves to the record
// database. "version" and "tags" are required when read; every other key may be missing or null,
// and one nested record that does not read fails the whole file.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <optional>

#include "analysis/TrackMap.h"
#include "library/RegistryRecord.h"
#include "library/SessionTags.h"
#include "math/MathChannel.h"

namespace zavora {

struct LibraryFile {
    qint64 version = 2;
    QMap<QString, SessionTags> tags;
    std::optional<QList<DriverRecord>> drivers;
    std::optional<QList<TrackRecord>> tracks;
    std::optional<QList<ChampionshipRecord>> championships;
    std::optional<QMap<QString, QStringList>> dismissed;
    std::optional<QMap<QString, QList<CornerLabel>>> corners;
    std::optional<QList<TrackMap>> maps;
    std::optional<QMap<QString, MapOffset>> offsets;
    std::optional<QList<MathChannel>> mathChannels;
    std::optional<QMap<QString, double>> rotations;

    QJsonObject toJson() const;                         // throws libjson::DecodeError (non-finite)
    static LibraryFile fromJson(const QJsonObject& o);  // throws libjson::DecodeError
    bool operator==(const LibraryFile&) const = default;
};

}  // namespace zavora
