// Registry records, their JSON forms, dash names and category lists (see header).
#include "library/RegistryRecord.h"

#include <QSet>

#include "library/LibraryJson.h"

namespace zavora {

using namespace libjson;

// Converts driver, track and championship records to and from JSON objects, and holds the rules
// for dash names and category lists. Each toJson must use the same keys as its fromJson, or a
// field is lost between a save and the next load. An empty driver dash name is stored as no value,
// while a track keeps an empty string.
void DriverRecord::setDashName(const QString& s) {
    mychronName = s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

void DriverRecord::renamed(const QString& old) {
    // The first name is the one kept: renaming "Ana" to "Ana Lima" stores "Ana" as the dash name,
    // and a later rename leaves it alone.
    if (!dashName().isEmpty()) return;
    mychronName = old.isEmpty() ? std::nullopt : std::optional<QString>(old);
}

QJsonObject DriverRecord::toJson() const {
    QJsonObject o{{"id", uuidText(id)},   {"name", name},         {"number", number},
                  {"category", category}, {"weightKg", weightKg}, {"notes", notes}};
    // Left out of the object when there is no value, so that absence survives the round trip
    // through optStr.
    if (mychronName) o.insert("mychronName", *mychronName);
    return o;
}

DriverRecord DriverRecord::fromJson(const QJsonObject& o) {
    DriverRecord r;
    r.id = uuid(o, "id");
    r.name = str(o, "name");
    r.number = str(o, "number");
    r.category = str(o, "category");
    r.weightKg = str(o, "weightKg");
    r.notes = str(o, "notes");
    r.mychronName = optStr(o, "mychronName");
    return r;
}

void TrackRecord::renamed(const QString& old) {
    // Same rule as for drivers, with the empty string standing for no dash name.
    if (mychronName.isEmpty()) mychronName = old;
}

QJsonObject TrackRecord::toJson() const {
    return QJsonObject{{"id", uuidText(id)}, {"name", name},           {"city", city},
                       {"lengthM", lengthM}, {"direction", direction}, {"mychronName", mychronName},
                       {"notes", notes}};
}

TrackRecord TrackRecord::fromJson(const QJsonObject& o) {
    TrackRecord r;
    r.id = uuid(o, "id");
    r.name = str(o, "name");
    r.city = str(o, "city");
    r.lengthM = str(o, "lengthM");
    r.direction = str(o, "direction");
    r.mychronName = str(o, "mychronName");
    r.notes = str(o, "notes");
    return r;
}

QStringList ChampionshipRecord::categories() const {
    QStringList out;
    QSet<QString> seen;
    // The first spelling wins and order is kept: the lines "KZ", " kz ", "OKJ" give "KZ" and
    // "OKJ".
    for (const QString& piece : category.split(u'\n', Qt::SkipEmptyParts)) {
        const QString t = trimSpacesAndTabs(piece);
        // A line of only spaces passes SkipEmptyParts and becomes empty only after the trim.
        if (t.isEmpty()) continue;
        const QString low = t.toLower();
        if (seen.contains(low)) continue;
        seen.insert(low);
        out.append(t);
    }
    return out;
}

QJsonObject ChampionshipRecord::toJson() const {
    return QJsonObject{{"id", uuidText(id)},   {"name", name},     {"track", track},
                       {"location", location}, {"season", season}, {"category", category},
                       {"notes", notes}};
}

ChampionshipRecord ChampionshipRecord::fromJson(const QJsonObject& o) {
    ChampionshipRecord r;
    r.id = uuid(o, "id");
    r.name = str(o, "name");
    r.track = str(o, "track");
    r.location = str(o, "location");
    r.season = str(o, "season");
    r.category = str(o, "category");
    r.notes = str(o, "notes");
    return r;
}

QString RegistryError::errorDescription() const {
    // An empty-name error has no name to quote; the other kind puts the clashing name in the
    // message.
    if (kind == emptyName) return QStringLiteral("Informe o nome.");
    return QStringLiteral("Já existe um cadastro com o nome \"") + name + QStringLiteral("\".");
}

}  // namespace zavora
