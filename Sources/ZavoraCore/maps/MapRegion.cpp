// Raw values and titles of the map backgrounds. The satellite title names no provider: the
// source is whatever XYZ tile server the user configured, credited by its own attribution text.
#include "maps/MapRegion.h"

namespace zavora {

size_t qHash(const MapRegion& region, size_t seed) noexcept {
    return qHashMulti(seed, region.lat, region.lon, region.width, region.height);
}

namespace MapBackgrounds {

QString raw(MapBackground background) {
    switch (background) {
        case MapBackground::none: return QStringLiteral("none");
        case MapBackground::osm: return QStringLiteral("osm");
        case MapBackground::satellite: return QStringLiteral("satellite");
    }
    return QStringLiteral("none");
}

std::optional<MapBackground> fromRaw(const QString& text) {
    for (MapBackground b : all)
        if (raw(b) == text) return b;
    return std::nullopt;
}

MapBackground of(const QString& text) { return fromRaw(text).value_or(MapBackground::none); }

QString title(MapBackground background) {
    switch (background) {
        case MapBackground::none: return QStringLiteral("Sem fundo");
        case MapBackground::osm: return QStringLiteral("Mapa (OpenStreetMap)");
        case MapBackground::satellite: return QStringLiteral("Satélite");
    }
    return QStringLiteral("Sem fundo");
}

}  // namespace MapBackgrounds

}  // namespace zavora
