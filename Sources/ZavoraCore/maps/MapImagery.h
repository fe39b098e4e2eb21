// The background imagery of a map view: street-map or satellite tiles stitched into one bitmap
// that covers a region, for every map view of the program (the analysis map card, the track map
// screens). `MapImagery` knows the two tile sources (from the settings, the satellite key from the
// keyring), which backgrounds are offered (the satellite only once configured), their
// attributions, and turns (background, region, size) into a `MapPicture`: the bitmap and, for
// cheap drawing at any zoom, the same bitmap halved down to about 512 pixels.
//
// One instance serves the process (`shared()`, over the standard settings, the system clock, the
// tile cache in the user's cache folder and the desktop keyring); tests and the picture tool
// install their own with a fake tile service (`install`). Stitching and halving run off the GUI
// thread; the GUI thread only starts the work and takes the result.
#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "maps/MapRegion.h"
#include "maps/TileSource.h"

namespace zavora {

class Settings;
class TileService;
class WiFiPasswordStore;

struct MapPicture {
    QImage image;           // covers `region` exactly
    MapRegion region;
    std::vector<QImage> halves;  // image at 1/2, 1/4, … down to about 512 pixels

    // The smallest of image and halves that still has `pixelsPerUnit` pixels per pixel of the
    // full image (1 = the full image; 0.3 = the half that is at least 0.3 of it).
    const QImage& level(double pixelsPerUnit) const;

    // The picture of `image` covering `region`, with its halves (any thread).
    static MapPicture of(QImage image, const MapRegion& region);
};

class MapImagery : public QObject {
    Q_OBJECT
public:
    // `keyring` may be null (no satellite key); it must outlive the imagery.
    MapImagery(Settings& settings, TileService& tiles, WiFiPasswordStore* keyring = nullptr,
               QObject* parent = nullptr);
    ~MapImagery() override;

    static MapImagery& shared();
    // Makes `imagery` the shared one (not owned; null goes back to the live one).
    static void install(MapImagery* imagery);

    // Whether a background can be chosen now: none and osm always, satellite once configured.
    bool offered(MapBackground background) const;
    // What the view credits: none, "© OpenStreetMap", the satellite source's own attribution.
    QString attribution(MapBackground background) const;
    std::optional<TileSource> source(MapBackground background) const;

    // The picture of `region` for a view `size` points large, or none: nothing for `none`, a
    // size of 10 points or less, a region of 1 m or less, a region off the Mercator map, a source
    // not configured or refused. Missing tiles leave transparent squares.
    QCoro::Task<std::optional<MapPicture>> image(MapBackground background, MapRegion region,
                                                 QSizeF size, std::stop_token stop = {});

    // The picture of already fetched tiles: stitching and halving (any thread).
    static std::optional<MapPicture> compose(const MapRegion& region, int zoom,
                                             const std::vector<TileKey>& keys,
                                             const std::vector<QImage>& tiles);

signals:
    // A source's settings or the satellite key changed: views fetch again.
    void sourcesChanged();

private:
    void settingChanged(const QString& key);
    QCoro::Task<> readKey();

    Settings& m_settings;
    TileService& m_tiles;
    WiFiPasswordStore* m_keyring;
    QString m_key;
};

}  // namespace zavora
