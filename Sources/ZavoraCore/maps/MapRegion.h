// The geographic rectangle a map background covers and the choice of background, shared by the
// analysis map card and the track map screens. A region is centred on a point (degrees) and
// measured in metres east-west and north-south; the background is one user setting for every map
// view ("analiseFundoMapa"), stored as its raw text so that an unknown text simply means no
// background. No GUI types here: the views that draw a background live in ZavoraUI.
#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <optional>

namespace zavora {

struct MapRegion {
    double lat = 0;     // centre, degrees
    double lon = 0;     // centre, degrees
    double width = 0;   // east-west extent, metres
    double height = 0;  // north-south extent, metres

    bool operator==(const MapRegion&) const = default;
};

// Hashes the four fields in order (lat, lon, width, height); stable within one run.
size_t qHash(const MapRegion& region, size_t seed = 0) noexcept;

enum class MapBackground { none, osm, satellite };

namespace MapBackgrounds {

// The setting every map view binds to, and its default raw value.
inline constexpr const char* settingKey = "analiseFundoMapa";
inline constexpr const char* defaultRaw = "none";

// All cases in menu order.
inline constexpr std::array<MapBackground, 3> all{MapBackground::none, MapBackground::osm,
                                                  MapBackground::satellite};

QString raw(MapBackground background);
// The case with exactly this raw value ("none", "osm", "satellite"), or none.
std::optional<MapBackground> fromRaw(const QString& raw);
// A stored raw value as a background: any other text counts as `none`.
MapBackground of(const QString& raw);
// "Sem fundo", "Mapa (OpenStreetMap)", "Satélite".
QString title(MapBackground background);

}  // namespace MapBackgrounds

}  // namespace zavora
