// JSON form of the library file (see LibraryFile.h).
#include "library/LibraryFile.h"

#include <QJsonArray>

#include "library/LibraryJson.h"

namespace zavora {

using namespace libjson;

namespace {
// Keeps the list's order. An empty list gives an empty array, so a field that is set but empty
// stays different from an unset one after a save and a load.
template <typename T>
QJsonArray arrayOf(const QList<T>& list) {
    QJsonArray a;
    for (const T& v : list) a.append(v.toJson());
    return a;
}
// decodeRecord lets this serve record types whose fromJson throws and those whose fromJson answers
// an optional. The first element that is not an object or does not decode throws, so a shortened
// list is never returned.
template <typename T>
QList<T> listOf(const QJsonValue& v) {
    QList<T> out;
    for (const QJsonValue& e : toArray(v)) out.append(decodeRecord<T>(toObject(e)));
    return out;
}
// False for a null value as well as for a missing key, so "drivers": null leaves the field unset.
bool has(const QJsonObject& o, const char* k) { return present(o, k); }
}  // namespace

// A field without a value writes no key, and fromJson turns the missing key back into nullopt.
// Writing an empty array or object instead would make the reloaded file compare unequal to the one
// saved.
QJsonObject LibraryFile::toJson() const {
    QJsonObject t;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) t.insert(it.key(), it.value().toJson());
    QJsonObject o{{"version", version}, {"tags", t}};
    if (drivers) o.insert("drivers", arrayOf(*drivers));
    if (tracks) o.insert("tracks", arrayOf(*tracks));
    if (championships) o.insert("championships", arrayOf(*championships));
    if (dismissed) {
        QJsonObject d;
        for (auto it = dismissed->cbegin(); it != dismissed->cend(); ++it)
            d.insert(it.key(), QJsonArray::fromStringList(it.value()));
        o.insert("dismissed", d);
    }
    if (corners) {
        QJsonObject c;
        for (auto it = corners->cbegin(); it != corners->cend(); ++it)
            c.insert(it.key(), arrayOf(it.value()));
        o.insert("corners", c);
    }
    if (maps) o.insert("maps", arrayOf(*maps));
    if (offsets) {
        QJsonObject c;
        for (auto it = offsets->cbegin(); it != offsets->cend(); ++it)
            c.insert(it.key(), it.value().toJson());
        o.insert("offsets", c);
    }
    if (mathChannels) o.insert("mathChannels", arrayOf(*mathChannels));
    if (rotations) {
        QJsonObject c;
        for (auto it = rotations->cbegin(); it != rotations->cend(); ++it) {
            // Qt writes a NaN or infinite number as null, and toNumber refuses null on reading, so
            // one such rotation would make the whole file unreadable. Throwing here stops that
            // before any text is made.
            requireFinite(it.value());
            c.insert(it.key(), it.value());
        }
        o.insert("rotations", c);
    }
    return o;
}

LibraryFile LibraryFile::fromJson(const QJsonObject& o) {
    LibraryFile f;
    // The number is taken over without being compared with the struct's default, and toJson writes
    // it back unchanged.
    f.version = integer(o, "version");
    const QJsonObject t = object(o, "tags");
    for (auto it = t.begin(); it != t.end(); ++it)
        f.tags.insert(it.key(), SessionTags::fromJson(toObject(it.value())));
    if (has(o, "drivers")) f.drivers = listOf<DriverRecord>(o.value("drivers"));
    if (has(o, "tracks")) f.tracks = listOf<TrackRecord>(o.value("tracks"));
    if (has(o, "championships"))
        f.championships = listOf<ChampionshipRecord>(o.value("championships"));
    if (has(o, "dismissed")) {
        QMap<QString, QStringList> d;
        const QJsonObject obj = object(o, "dismissed");
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            QStringList names;
            for (const QJsonValue& v : toArray(it.value())) names.append(toStr(v));
            d.insert(it.key(), names);
        }
        // Assigned even when the map is empty, so {} reads as an empty map and not as nullopt.
        f.dismissed = d;
    }
    if (has(o, "corners")) {
        QMap<QString, QList<CornerLabel>> c;
        const QJsonObject obj = object(o, "corners");
        for (auto it = obj.begin(); it != obj.end(); ++it)
            c.insert(it.key(), listOf<CornerLabel>(it.value()));
        f.corners = c;
    }
    if (has(o, "maps")) f.maps = listOf<TrackMap>(o.value("maps"));
    if (has(o, "offsets")) {
        QMap<QString, MapOffset> c;
        const QJsonObject obj = object(o, "offsets");
        for (auto it = obj.begin(); it != obj.end(); ++it)
            c.insert(it.key(), MapOffset::fromJson(toObject(it.value())));
        f.offsets = c;
    }
    if (has(o, "mathChannels")) f.mathChannels = listOf<MathChannel>(o.value("mathChannels"));
    if (has(o, "rotations")) {
        QMap<QString, double> c;
        const QJsonObject obj = object(o, "rotations");
        for (auto it = obj.begin(); it != obj.end(); ++it) c.insert(it.key(), toNumber(it.value()));
        f.rotations = c;
    }
    return f;
}

}  // namespace zavora
