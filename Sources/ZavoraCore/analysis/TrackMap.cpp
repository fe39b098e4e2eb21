// Track map records, JSON and sector edits; see TrackMap.h.
#include "analysis/TrackMap.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>
#include <cmath>

#include "analysis/AnalysisData.h"
#include "bridge/Nucleo.h"

namespace zavora {

namespace {

// The core needs only the boundaries to judge an edit; sector names and ids stay on this side and
// are kept by the callers.
std::vector<double> endsOf(const std::vector<TrackSector>& sectors) {
    std::vector<double> e;
    e.reserve(sectors.size());
    for (const TrackSector& s : sectors) e.push_back(s.end);
    return e;
}

// Ids are written in the upper-case text form that stored and exported maps already use.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace

void writePoints(WireWriter& w, const std::vector<GeoPoint>& points) {
    std::vector<double> lat, lon;
    lat.reserve(points.size());
    lon.reserve(points.size());
    for (const GeoPoint& p : points) {
        lat.push_back(p.lat);
        lon.push_back(p.lon);
    }
    w.f64s(lat);
    w.f64s(lon);
}

std::vector<TrackSector> readSectors(WireReader& r) {
    return r.list([](WireReader& in) {
        TrackSector s;
        // Ids are not part of the wire form, so sectors that come back from the core never keep
        // the identity of the ones they replace.
        s.id = QUuid::createUuid();
        s.name = in.str();
        s.end = in.f64();
        return s;
    });
}

namespace {

void writeOrigin(WireWriter& w, double lat, double lon) {
    w.f64(lat);
    w.f64(lon);
}

}  // namespace

TrackMap TrackMap::make(
    const QString& track, const QString& name, const QString& source, const LapTrace& trace,
    const AnalysisData& data,
    const std::function<std::optional<QString>(const TrackCorner&, const GeoPoint&)>& names) {
    struct Proposal {
        QString name;
        double end = 0;
        std::vector<TrackCorner> corners;
    };
    std::vector<Proposal> proposals;
    TrackMap m;
    m.id = QUuid::createUuid();
    m.track = track;
    m.name = name;
    m.source = source;
    Nucleo::call(
        Nucleo::Op::mapMake,
        [&](WireWriter& w) {
            trace.write(w);
            // The flag byte tells the core whether the two origin coordinates follow, so it and
            // the condition on the next line must agree.
            w.u8(data.origin ? 1 : 0);
            if (data.origin) writeOrigin(w, data.origin->lat, data.origin->lon);
        },
        [&](WireReader& r) {
            const std::vector<double> lat = r.f64s();
            const std::vector<double> lon = r.f64s();
            // The loop below indexes both lists by the latitude count, so lists of different
            // lengths are refused before any point is built.
            if (lat.size() != lon.size()) throw WireReader::Malformed();
            for (std::size_t i = 0; i < lat.size(); ++i) m.points.push_back({lat[i], lon[i]});
            // The byte still has to be consumed, or the sector list after it would be read one
            // byte out of place.
            r.u8();  // corner sectors or equal ones: not used here
            proposals = r.list([](WireReader& in) {
                Proposal p;
                p.name = in.str();
                p.end = in.f64();
                p.corners = TrackCorner::readList(in);
                return p;
            });
        });
    // Naming waits until the reply has been read, because m.point() needs the points filled in to
    // turn an apex distance into coordinates.
    for (const Proposal& p : proposals) {
        QStringList known;
        for (const TrackCorner& c : p.corners) {
            if (auto n = names(c, m.point(c.apex))) known << *n;
        }
        // Only recognised corners enter the joined name: with three corners of which two are known
        // as A and B, the sector is called "A / B". The core's proposed name is used only when no
        // corner is known.
        m.sectors.push_back({QUuid::createUuid(),
                             known.isEmpty() ? p.name : known.join(QStringLiteral(" / ")), p.end});
    }
    return m;
}

LapTrace TrackMap::trace(const GPSSample& origin) const {
    return Nucleo::call(
        Nucleo::Op::mapTrace,
        [&](WireWriter& w) {
            writePoints(w, points);
            writeOrigin(w, origin.lat, origin.lon);
        },
        LapTrace::read);
}

LapTrace TrackMap::trace() const {
    // The map's own first point serves as origin. An empty map falls back to a default point at 0,
    // 0, so front() is never called on an empty list.
    const GeoPoint first = points.empty() ? GeoPoint{} : points.front();
    return trace(GPSSample(0, first.lat, first.lon, 0));
}

double TrackMap::nearest(double x, double y, const GPSSample& origin) const {
    return Nucleo::call(
        Nucleo::Op::mapNearest,
        [&](WireWriter& w) {
            // The position goes between the points and the origin on the wire, whereas matches()
            // puts the whole trace there; the origin comes last in both.
            writePoints(w, points);
            w.f64(x);
            w.f64(y);
            writeOrigin(w, origin.lat, origin.lon);
        },
        [](WireReader& r) { return r.f64(); });
}

bool TrackMap::matches(const LapTrace& t, const GPSSample& origin) const {
    return Nucleo::call(
        Nucleo::Op::mapMatches,
        [&](WireWriter& w) {
            writePoints(w, points);
            t.write(w);
            writeOrigin(w, origin.lat, origin.lon);
        },
        [](WireReader& r) { return r.boolean(); });
}

double TrackMap::length() const {
    // Points stand a fixed step apart, so 101 points make 100 intervals and 200 m, and a single
    // point gives 0. The empty case is handled first because size() - 1 would wrap round to a huge
    // unsigned value.
    return points.empty() ? 0.0 : step * static_cast<double>(points.size() - 1);
}

std::vector<std::pair<double, double>> TrackMap::bounds() const {
    std::vector<std::pair<double, double>> out;
    double from = 0;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        // The last sector runs to the map's length whatever end it has stored. On a 200 m map,
        // ends of 80, 150 and 190 give (0, 80), (80, 150) and (150, 200).
        const double to = i + 1 == sectors.size() ? length() : sectors[i].end;
        out.emplace_back(from, to);
        from = sectors[i].end;
    }
    return out;
}

GeoPoint TrackMap::point(double at) const {
    if (points.empty()) return {};
    // This picks the nearest stored point without interpolating: at = 7.2 gives 3.6, which rounds
    // to index 4, the point at 8 m.
    const double h = std::round(at / step);
    const double last = static_cast<double>(points.size() - 1);
    // Comparisons in floating point first, so no out-of-range value reaches an integer.
    if (!(h > 0)) return points.front();
    // Together with the test above, this leaves h strictly between 0 and the last index, so the
    // cast is in range. A NaN distance has already returned the first point.
    if (h >= last) return points.back();
    return points[static_cast<std::size_t>(h)];
}

std::vector<TrackSector> TrackMap::equal(std::int64_t n, double length) {
    return Nucleo::call(
        Nucleo::Op::mapEqual,
        [&](WireWriter& w) {
            w.i64(n);
            w.f64(length);
        },
        readSectors);
}

// The whole list is replaced, so names, ids and splits edited earlier are lost; the same holds for
// setCornerSectors().
void TrackMap::setEqualSectors(std::int64_t n) { sectors = equal(n, length()); }

void TrackMap::setCornerSectors() {
    sectors = Nucleo::call(
        Nucleo::Op::mapCornerSectors, [&](WireWriter& w) { writePoints(w, points); }, readSectors);
}

void TrackMap::addSplit(double at) {
    // The core decides whether a split is allowed at this distance and answers with the index of
    // the sector to cut, or with nothing when the map should stay as it is.
    const auto index = Nucleo::call(
        Nucleo::Op::mapAddSplit,
        [&](WireWriter& w) {
            w.f64s(endsOf(sectors));
            w.f64(length());
            w.f64(at);
        },
        [](WireReader& r) { return r.optI64(); });
    // The index is checked against the current list before it is used, the sign first because the
    // cast would turn a negative value into a large one.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= sectors.size()) return;
    const auto i = static_cast<std::size_t>(*index);
    // The new sector is the rear part and takes the old end, so it must be built before that end
    // is overwritten. The count is taken before the insertion: a map of three sectors gains "Setor
    // 4".
    TrackSector added{QUuid::createUuid(), QStringLiteral("Setor %1").arg(sectors.size() + 1),
                      sectors[i].end};
    // The front part keeps its id and name. With ends 100 and 200, a split at 150 in index 1 gives
    // 100, 150 and 200.
    sectors[i].end = at;
    sectors.insert(sectors.begin() + static_cast<std::ptrdiff_t>(i) + 1, added);
}

void TrackMap::removeSplit(std::int64_t after) {
    // Removing a split needs a sector after it, so the last index is refused. Adding 1 on the left
    // avoids subtracting from an unsigned size, which would wrap for an empty list.
    if (after < 0 || static_cast<std::size_t>(after) + 1 >= sectors.size()) return;
    const auto i = static_cast<std::size_t>(after);
    // The sector before the split absorbs the next one and keeps its own id and name. Ends of 80,
    // 150 and 200 with after = 0 become 150 and 200.
    sectors[i].end = sectors[i + 1].end;
    sectors.erase(sectors.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    // A sole remaining sector has to cover the whole map, so its end is set to the full length.
    if (sectors.size() == 1) sectors[0].end = length();
}

void TrackMap::moveSplit(std::int64_t after, double to) {
    const auto moved = Nucleo::call(
        Nucleo::Op::mapMoveSplit,
        [&](WireWriter& w) {
            w.f64s(endsOf(sectors));
            w.i64(after);
            w.f64(to);
        },
        [](WireReader& r) -> std::optional<double> {
            // The distance follows only when the flag byte is not zero; reading it regardless
            // would run past a reply that refuses the move.
            if (r.u8() == 0) return std::nullopt;
            return r.f64();
        });
    // The core may return a different distance from the one asked for, and it is the returned one
    // that is stored. Without an answer, or with an index outside the list, the sectors stay
    // unchanged.
    if (!moved || after < 0 || static_cast<std::size_t>(after) >= sectors.size()) return;
    sectors[static_cast<std::size_t>(after)].end = *moved;
}

QJsonObject TrackMap::toJson() const {
    QJsonArray pts;
    for (const GeoPoint& p : points) pts.append(QJsonObject{{"lat", p.lat}, {"lon", p.lon}});
    QJsonArray secs;
    for (const TrackSector& s : sectors) {
        secs.append(QJsonObject{{"id", uuidText(s.id)}, {"name", s.name}, {"end", s.end}});
    }
    return QJsonObject{{"id", uuidText(id)}, {"track", track}, {"name", name},
                       {"source", source},   {"points", pts},  {"sectors", secs}};
}

// Reading is all or nothing: one bad point or sector rejects the whole map, while empty point and
// sector arrays are accepted.
std::optional<TrackMap> TrackMap::fromJson(const QJsonObject& o) {
    auto uuid = [](const QJsonValue& v) -> std::optional<QUuid> {
        if (!v.isString()) return std::nullopt;
        const QUuid id = QUuid::fromString(v.toString());
        // QUuid::fromString gives the null id for text it cannot parse, so a null result counts as
        // valid only when the text really spells out the null id.
        if (id.isNull() && v.toString() != QStringLiteral("00000000-0000-0000-0000-000000000000")) {
            return std::nullopt;
        }
        return id;
    };
    for (const char* key : {"id", "track", "name", "source", "points", "sectors"}) {
        if (!o.contains(QLatin1String(key))) return std::nullopt;
    }
    TrackMap m;
    const auto id = uuid(o.value("id"));
    if (!id || !o.value("track").isString() || !o.value("name").isString() ||
        !o.value("source").isString() || !o.value("points").isArray() ||
        !o.value("sectors").isArray()) {
        return std::nullopt;
    }
    m.id = *id;
    m.track = o.value("track").toString();
    m.name = o.value("name").toString();
    m.source = o.value("source").toString();
    for (const QJsonValue& v : o.value("points").toArray()) {
        const QJsonObject p = v.toObject();
        // toObject() on a value that is not an object gives an empty one, so the lookups are
        // harmless and the point is rejected here. Whole numbers pass as well, since isDouble() is
        // true for every JSON number.
        if (!v.isObject() || !p.value("lat").isDouble() || !p.value("lon").isDouble()) {
            return std::nullopt;
        }
        m.points.push_back({p.value("lat").toDouble(), p.value("lon").toDouble()});
    }
    for (const QJsonValue& v : o.value("sectors").toArray()) {
        const QJsonObject s = v.toObject();
        const auto sid = uuid(s.value("id"));
        if (!v.isObject() || !sid || !s.value("name").isString() || !s.value("end").isDouble()) {
            return std::nullopt;
        }
        m.sectors.push_back({*sid, s.value("name").toString(), s.value("end").toDouble()});
    }
    return m;
}

}  // namespace zavora
