// The disk cache of map tiles: one folder per tile source (named by the hash of its address
// template) under the user's cache folder, one PNG file per tile ("z_x_y.png") beside a small
// text file of its freshness ("z_x_y.meta": expiry in seconds since the epoch, the server's ETag
// and Last-Modified). Only images that decoded as a valid 256 × 256 tile are ever stored; a file
// that no longer decodes is removed on reading and counts as a miss, so it is fetched again.
//
// Freshness follows the server's headers (Cache-Control max-age / no-cache / no-store, Expires),
// seven days when it says nothing; a stale tile is still returned with its validators so that the
// fetcher can revalidate it (and keep showing it if the server cannot be reached). The whole cache
// is kept under a size cap (256 MiB) by removing the least recently written files at start-up.
//
// Every member may be called from any thread; writes go through QSaveFile, so a reader never sees
// half a tile.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

#include "maps/TileSource.h"

namespace zavora {

struct TileFreshness {
    qint64 expires = 0;  // seconds since the epoch (UTC)
    QByteArray etag;
    QByteArray lastModified;
    bool operator==(const TileFreshness&) const = default;
};

namespace TileImages {
// Decodes a tile body: only a valid 256 × 256 image, read with an allocation limit, converted to
// premultiplied ARGB32; a null image for anything else (an HTML page, a broken PNG, a huge
// image). Any thread.
QImage decode(const QByteArray& bytes);
}  // namespace TileImages

namespace TileHeaders {
inline constexpr qint64 defaultLifetime = 7 * 24 * 3600;
inline constexpr qint64 longestLifetime = 365 * 24 * 3600;
// The freshness of an answer received at `now` (seconds since the epoch) with these headers
// (raw values, empty when absent); none when the server forbids storing ("no-store").
std::optional<TileFreshness> freshness(const QByteArray& cacheControl, const QByteArray& expires,
                                       const QByteArray& etag, const QByteArray& lastModified,
                                       qint64 now);
}  // namespace TileHeaders

class TileCache {
public:
    static constexpr qint64 defaultCap = 256LL * 1024 * 1024;

    // `root` holds one folder per source; the default is "velmora/mapas" in the user's cache
    // folder ($XDG_CACHE_HOME, normally ~/.cache).
    explicit TileCache(QString root = defaultRoot());
    static QString defaultRoot();
    const QString& root() const { return m_root; }

    struct Entry {
        QImage image;
        TileFreshness freshness;
        bool fresh = false;
    };
    // The cached tile, or none (absent, or unreadable and removed).
    std::optional<Entry> read(const TileSource& source, const TileKey& tile, qint64 now) const;
    // Stores a body that decoded as a tile, with its freshness. False when it could not be written.
    bool store(const TileSource& source, const TileKey& tile, const QByteArray& body,
               const TileFreshness& freshness) const;
    // New freshness for a tile the server confirmed unchanged.
    void refresh(const TileSource& source, const TileKey& tile,
                 const TileFreshness& freshness) const;
    // Removes the least recently written tiles until the cache holds at most `cap` bytes; returns
    // the bytes removed.
    qint64 trim(qint64 cap = defaultCap) const;

    QString folder(const TileSource& source) const;
    QString imagePath(const TileSource& source, const TileKey& tile) const;

private:
    QString m_root;
};

}  // namespace zavora
