// Map imagery: tile level, tiles, stitching. The satellite key is read once from the keyring (off
// the GUI thread, by the store's own awaitable call) and again whenever the settings page says it
// changed the satellite source.
#include "maps/MapImagery.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>
#include <cmath>

#include "maps/TileFetcher.h"
#include "maps/TileMath.h"
#include "support/Clock.h"
#include "support/KeychainPasswordStore.h"
#include "support/Settings.h"

namespace zavora {

// Builds the map background picture for a region: a source is chosen from the settings and the key
// held in memory, the tiles covering the region are awaited, and a worker thread stitches and
// halves them. Drawing code then picks the bitmap level that suits its scale. Changed source
// settings or a changed key end in sourcesChanged. Both coroutines hold a QPointer to the object,
// since it may be destroyed while they wait.
const QImage& MapPicture::level(double pixelsPerUnit) const {
    const QImage* best = &image;
    double scale = 0.5;
    for (const QImage& half : halves) {
        // For 0.3 the half at 0.5 is taken, then 0.25 is too small and the loop stops. Above 0.5
        // the full image stays.
        if (scale < pixelsPerUnit) break;
        best = &half;
        scale *= 0.5;
    }
    return *best;
}

MapPicture MapPicture::of(QImage image, const MapRegion& region) {
    MapPicture picture;
    picture.region = region;
    picture.image = std::move(image);
    // Each half averages 2 × 2 pixels of the level above (an exact box filter, much cheaper
    // than a general smooth scaling of a bitmap of several thousand pixels).
    QImage above = picture.image;
    // A longer side of 4096 gives halves of 2048, 1024 and 512, then stops; an image of 700 or
    // less gets none.
    while (std::max(above.width(), above.height()) > 700) {
        above = TileMath::halve(above);
        picture.halves.push_back(above);
    }
    return picture;
}

namespace {
// Becomes null by itself when the installed object is destroyed, so shared() then returns to the
// live one instead of a dangling pointer.
QPointer<MapImagery> installed;

// Members are built in declaration order, and imagery is handed the fetcher and the keyring, so it
// must stay last.
struct Live {
    TileFetcher fetcher{Clock::system(), TileCache()};
    KeychainPasswordStore keyring{QString::fromLatin1(TileSources::keyringService)};
    MapImagery imagery{Settings::standard(), fetcher, &keyring};
    Live() {
        // The size cap is kept at start-up, off the GUI thread.
        (void)QtConcurrent::run([cache = fetcher.cache()] { cache.trim(); });
    }
};
}  // namespace

MapImagery::MapImagery(Settings& settings, TileService& tiles, WiFiPasswordStore* keyring,
                       QObject* parent)
    : QObject(parent), m_settings(settings), m_tiles(tiles), m_keyring(keyring) {
    connect(&m_settings, &Settings::changed, this, &MapImagery::settingChanged);
    // A QCoro task starts running when called, and dropping the returned Task does not cancel it.
    if (m_keyring && TileSources::satelliteConfigured(m_settings)) readKey();
}

MapImagery::~MapImagery() = default;

MapImagery& MapImagery::shared() {
    if (installed) return *installed;
    static Live* live = new Live;  // lives as long as the process
    return live->imagery;
}

void MapImagery::install(MapImagery* imagery) { installed = imagery; }

void MapImagery::settingChanged(const QString& key) {
    const QString k = key;
    if (k == QLatin1String(TileSources::osmKey) ||
        k == QLatin1String(TileSources::satelliteTemplateKey) ||
        k == QLatin1String(TileSources::satelliteAttributionKey) ||
        k == QLatin1String(TileSources::satelliteMaxZoomKey)) {
        // The signal below goes out without waiting for the key; readKey emits it again later if
        // the key turns out different.
        if (m_keyring && k == QLatin1String(TileSources::satelliteTemplateKey)) readKey();
        emit sourcesChanged();
    }
}

QCoro::Task<> MapImagery::readKey() {
    QPointer<MapImagery> self(this);
    const auto key = co_await m_keyring->getAsync(QString::fromLatin1(TileSources::keyringAccount));
    // No member may be touched between the await and this check.
    if (!self) co_return;
    // A missing key is treated as an empty one, so a key removed from the keyring also counts as a
    // change.
    const QString value = key.value_or(QString());
    if (value != m_key) {
        m_key = value;
        emit sourcesChanged();
    }
}

bool MapImagery::offered(MapBackground background) const {
    return background != MapBackground::satellite || TileSources::satelliteConfigured(m_settings);
}

QString MapImagery::attribution(MapBackground background) const {
    if (background == MapBackground::none) return {};
    const auto s = source(background);
    return s ? s->attribution : QString();
}

std::optional<TileSource> MapImagery::source(MapBackground background) const {
    switch (background) {
        case MapBackground::none: return std::nullopt;
        case MapBackground::osm: return TileSources::osm(m_settings);
        case MapBackground::satellite: return TileSources::satellite(m_settings, m_key);
    }
    return std::nullopt;
}

std::optional<MapPicture> MapImagery::compose(const MapRegion& region, int zoom,
                                              const std::vector<TileKey>& keys,
                                              const std::vector<QImage>& tiles) {
    // The plan is worked out again here, so zoom must be the one the keys were planned with.
    const auto plan = TileMath::plan(region, zoom);
    if (!plan) return std::nullopt;
    QImage image = TileMath::stitch(*plan, keys, tiles);
    if (image.isNull()) return std::nullopt;
    return MapPicture::of(std::move(image), region);
}

QCoro::Task<std::optional<MapPicture>> MapImagery::image(MapBackground background,
                                                         MapRegion region, QSizeF size,
                                                         std::stop_token stop) {
    if (background == MapBackground::none) co_return std::nullopt;
    // Written as negated comparisons so that NaN is refused too.
    if (!(size.width() > 10) || !(size.height() > 10)) co_return std::nullopt;
    if (!(region.width > 1) || !(region.height > 1)) co_return std::nullopt;
    if (!TileMath::acceptable(region)) co_return std::nullopt;
    const auto tileSource = source(background);
    if (!tileSource) co_return std::nullopt;
    const int zoom = TileMath::osmZoom(region, size.width(), tileSource->maxZoom);
    const auto plan = TileMath::plan(region, zoom);
    if (!plan) co_return std::nullopt;
    const std::vector<TileKey> keys = plan->tiles();
    QPointer<MapImagery> self(this);
    const std::vector<QImage> tiles = co_await m_tiles.tiles(*tileSource, keys, stop);
    // A stop is last looked at here; one that arrives during stitching no longer prevents the
    // picture from being returned.
    if (!self || stop.stop_requested()) co_return std::nullopt;
    // A named future: GCC 12 destroys a temporary QFuture inside a co_await expression twice.
    QFuture<std::optional<MapPicture>> composing =
        QtConcurrent::run([region, zoom, keys, tiles] { return compose(region, zoom, keys, tiles); });
    // The worker holds copies and compose is static, so the object may go away meanwhile.
    co_return co_await composing;
}

}  // namespace zavora
