// JSON forms and derived members of the neighbouring records the library stores (see header).
#include "LibraryStandIns.h"

#include "LibraryJson.h"

namespace zavora::standin {

using namespace libjson;

QJsonObject TrackMap::toJson() const {
    QJsonObject o = rest;
    o.insert("id", uuidText(id));
    o.insert("track", track);
    o.insert("name", name);
    return o;
}

TrackMap TrackMap::fromJson(const QJsonObject& o) {
    TrackMap m;
    m.id = uuid(o, "id");
    m.track = str(o, "track");
    m.name = str(o, "name");
    m.rest = o;
    m.rest.remove("id");
    m.rest.remove("track");
    m.rest.remove("name");
    return m;
}

QJsonObject MathChannel::toJson() const {
    requireFinite(frequency);
    return QJsonObject{{"name", name},           {"formula", formula}, {"unit", unit},
                       {"frequency", frequency}, {"group", group},     {"comment", comment}};
}

MathChannel MathChannel::fromJson(const QJsonObject& o) {
    MathChannel c;
    c.name = str(o, "name");
    c.formula = str(o, "formula");
    c.unit = str(o, "unit");
    c.frequency = number(o, "frequency");
    c.group = str(o, "group");
    c.comment = str(o, "comment");
    return c;
}

QJsonObject MapOffset::toJson() const {
    requireFinite(east);
    requireFinite(north);
    return QJsonObject{{"east", east}, {"north", north}};
}

MapOffset MapOffset::fromJson(const QJsonObject& o) {
    return MapOffset{number(o, "east"), number(o, "north")};
}

}  // namespace zavora::standin
