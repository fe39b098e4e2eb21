// Where map tiles come from: an XYZ tile server named by an address template with "{z}", "{x}"
// and "{y}" (and, for a source that needs one, "{key}"), its attribution and its highest zoom
// level. Two sources exist: the street map, whose base address is a setting defaulting to the
// public OpenStreetMap tile server, and the satellite imagery, which exists only once the user
// configured a template (there is no keyless global satellite source to default to).
//
// Addresses are checked before any request: https only, except plain http to a loopback host
// (the tests' own tile server). The key, when there is one, lives in the system keyring and is
// put into the address only when a request is made; it never enters the cache folder's name, the
// log or an error text. Each source's tiles are cached in a folder of its own, named by a hash of
// its template, so a changed address never serves the old server's tiles.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace zavora {

class Settings;

struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileKey&) const = default;
    bool operator<(const TileKey& o) const {
        return z != o.z ? z < o.z : x != o.x ? x < o.x : y < o.y;
    }
    // Inside the level's grid: 0 ≤ x, y < 2^z, 0 ≤ z ≤ 22.
    bool valid() const;
    // "z_x_y", the tile's file name in a cache folder (without extension).
    QString name() const;
};

struct TileSource {
    QString urlTemplate;  // with {z}, {x}, {y} and optionally {key}
    QString attribution;
    int maxZoom = 19;
    QString key;  // substituted for {key}; never logged

    // The folder name of this source's cache: a hash of the template (without the key).
    QString cacheId() const;
    // The request address of a tile, or an empty URL when the template does not make a valid
    // address that `checkAddress` accepts.
    QUrl url(const TileKey& tile) const;
    bool operator==(const TileSource&) const = default;
};

namespace TileSources {

// Settings keys and defaults.
inline constexpr const char* osmKey = "mapaEnderecoTiles";
inline constexpr const char* osmDefault = "https://tile.openstreetmap.org/";
inline constexpr const char* satelliteTemplateKey = "sateliteEndereco";
inline constexpr const char* satelliteAttributionKey = "sateliteAtribuicao";
inline constexpr const char* satelliteMaxZoomKey = "sateliteZoomMaximo";
inline constexpr int satelliteMaxZoomDefault = 19;
// The keyring item of the satellite key (service and account).
inline constexpr const char* keyringService = "com.zavora.mapas";
inline constexpr const char* keyringAccount = "satelite";

inline const QString osmAttribution = QStringLiteral("© OpenStreetMap");

// None when the address is acceptable, else the Portuguese reason: not a valid address, a scheme
// other than https (plain http only to 127.0.0.0/8, ::1 or localhost), user information in it.
std::optional<QString> checkAddress(const QUrl& url);
// The same for a template: its placeholders are filled with 0 (and the key with "k") first, and
// it must hold {z}, {x} and {y}.
std::optional<QString> checkTemplate(const QString& urlTemplate);

// The street map source of a base address ("/" added when missing): template base + "{z}/{x}/{y}.png".
TileSource osm(const QString& baseAddress);
// The street map source the settings name (the default server when unset or blank).
TileSource osm(const Settings& settings);
// The configured satellite source, or none while its template is unset or refused; `key` is the
// keyring's secret, if any.
std::optional<TileSource> satellite(const Settings& settings, const QString& key = {});
bool satelliteConfigured(const Settings& settings);

}  // namespace TileSources

}  // namespace zavora
