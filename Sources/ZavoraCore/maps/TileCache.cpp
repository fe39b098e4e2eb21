// The tile cache on disk. A meta file is at most a few hundred bytes; anything longer, or any line
// that does not parse, makes the tile stale (it is then revalidated), never an error.
#include "maps/TileCache.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

#include "maps/TileMath.h"

namespace zavora {

namespace TileImages {

QImage decode(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(4);  // MiB; a tile needs a quarter of one
    reader.setAutoTransform(false);
    // The size can often be read from the image header, so a picture of other dimensions is
    // refused before its pixels are decoded. A format that reports no size up front passes this
    // test and is measured again after reading.
    const QSize size = reader.size();
    if (size.isValid() && size != QSize(TileMath::tileSize, TileMath::tileSize)) return {};
    QImage image;
    if (!reader.read(&image)) return {};
    if (image.size() != QSize(TileMath::tileSize, TileMath::tileSize)) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace TileImages

namespace TileHeaders {

// Cache-Control is read first, Expires is consulted when it set no lifetime, and the default
// applies when neither did. With now = 1000, "max-age=600" gives expires = 1600, whatever Expires
// says.
std::optional<TileFreshness> freshness(const QByteArray& cacheControl, const QByteArray& expires,
                                       const QByteArray& etag, const QByteArray& lastModified,
                                       qint64 now) {
    TileFreshness f;
    // These cuts bound the meta file: 200 + 100 bytes of validators, at most 20 characters of
    // number and three line breaks make 323 bytes, well inside the 1024 that readMeta() reads.
    f.etag = etag.left(200);
    f.lastModified = lastModified.left(100);
    std::optional<qint64> lifetime;
    for (QByteArray part : cacheControl.split(',')) {
        part = part.trimmed().toLower();
        if (part == "no-store") return std::nullopt;
        // no-cache wins in either order: in "max-age=60, no-cache" it overwrites the 60 with 0,
        // and in "no-cache, max-age=60" the lifetime is already set, so max-age is skipped. The
        // tile is still stored, but it is stale at once.
        if (part == "no-cache") lifetime = 0;
        if (part.startsWith("max-age=") && !lifetime) {
            // A number that does not parse leaves the lifetime unset, so Expires or the default
            // still decides. A negative one is clamped to 0.
            bool ok = false;
            const qint64 v = part.mid(8).toLongLong(&ok);
            if (ok) lifetime = std::clamp<qint64>(v, 0, longestLifetime);
        }
    }
    if (!lifetime && !expires.isEmpty()) {
        const QDateTime when =
            QDateTime::fromString(QString::fromLatin1(expires.trimmed()), Qt::RFC2822Date);
        lifetime = when.isValid() ? std::clamp<qint64>(when.toSecsSinceEpoch() - now, 0,
                                                       longestLifetime)
                                  : 0;  // an invalid Expires means already expired
    }
    f.expires = now + lifetime.value_or(defaultLifetime);
    return f;
}

}  // namespace TileHeaders

namespace {
// Swaps the four characters of ".png" for ".meta": "3_1_2.png" becomes "3_1_2.meta". The path must
// end in a four-character extension.
QString metaPath(const QString& imagePath) {
    return imagePath.left(imagePath.size() - 4) + QStringLiteral(".meta");
}

// The bytes go to a temporary file that replaces `path` at commit(), so a failed or short write
// leaves the previous file as it was.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Three lines in the order readMeta() expects: expiry, ETag, Last-Modified. An absent validator
// leaves its line empty, so the others keep their places.
QByteArray metaText(const TileFreshness& f) {
    QByteArray out = QByteArray::number(f.expires) + '\n';
    // Header values never hold line breaks once Qt parsed them; strip any to keep one per line.
    QByteArray etag = f.etag, modified = f.lastModified;
    etag.replace('\n', ' ');
    modified.replace('\n', ' ');
    return out + etag + '\n' + modified + '\n';
}

// A missing file or an expiry that is not a number leaves expires at 0, which read() treats as
// stale.
TileFreshness readMeta(const QString& path) {
    TileFreshness f;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return f;
    const QList<QByteArray> lines = file.read(1024).split('\n');
    if (lines.size() >= 1) f.expires = lines[0].trimmed().toLongLong();
    if (lines.size() >= 2) f.etag = lines[1].trimmed();
    if (lines.size() >= 3) f.lastModified = lines[2].trimmed();
    return f;
}
}  // namespace

TileCache::TileCache(QString root) : m_root(std::move(root)) {}

QString TileCache::defaultRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/velmora/mapas");
}

QString TileCache::folder(const TileSource& source) const {
    return m_root + u'/' + source.cacheId();
}

QString TileCache::imagePath(const TileSource& source, const TileKey& tile) const {
    return folder(source) + u'/' + tile.name() + QStringLiteral(".png");
}

// The result tells three cases apart: no entry is a miss, an entry with `fresh` false needs
// revalidation, and a fresh one can be used as it is.
std::optional<TileCache::Entry> TileCache::read(const TileSource& source, const TileKey& tile,
                                                qint64 now) const {
    if (!tile.valid()) return std::nullopt;
    const QString path = imagePath(source, tile);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A tile body is capped at 1 MiB when fetched; a larger file is not one of ours.
    const QByteArray bytes = file.size() <= 1024 * 1024 ? file.readAll() : QByteArray();
    file.close();
    Entry e;
    e.image = TileImages::decode(bytes);
    if (e.image.isNull()) {
        // Both files go, so the next fetch starts without validators. If they stayed, the server
        // could answer 304 for an image that cannot be shown.
        QFile::remove(path);
        QFile::remove(metaPath(path));
        return std::nullopt;
    }
    e.freshness = readMeta(metaPath(path));
    // A tile whose expiry equals `now` is already stale, so a lifetime of 0 forces revalidation
    // even within the same second.
    e.fresh = e.freshness.expires > now;
    return e;
}

bool TileCache::store(const TileSource& source, const TileKey& tile, const QByteArray& body,
                      const TileFreshness& freshness) const {
    if (!tile.valid() || !QDir().mkpath(folder(source))) return false;
    const QString path = imagePath(source, tile);
    // Meta first: a tile never stands beside the freshness of the one it replaces.
    return writeAtomically(metaPath(path), metaText(freshness)) && writeAtomically(path, body);
}

// Writes the meta file alone and leaves the image's modification time as it was, so trim() orders
// tiles by when their image was stored, not by when it was last confirmed. The check avoids a meta
// file without an image.
void TileCache::refresh(const TileSource& source, const TileKey& tile,
                        const TileFreshness& freshness) const {
    const QString path = imagePath(source, tile);
    if (QFile::exists(path)) writeAtomically(metaPath(path), metaText(freshness));
}

// Sums the PNG files of all sources, then deletes from the oldest on. With a cap of 100 and files
// of 50, 40 and 30 (oldest first), the total is 120; removing the 50 leaves 70 and the loop stops.
qint64 TileCache::trim(qint64 cap) const {
    struct File {
        QString path;
        qint64 size;
        qint64 written;
    };
    std::vector<File> files;
    qint64 total = 0;
    QDirIterator it(m_root, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        files.push_back({info.filePath(), info.size(), info.lastModified().toMSecsSinceEpoch()});
        total += info.size();
    }
    if (total <= cap) return 0;
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.written < b.written; });
    qint64 removed = 0;
    for (const File& f : files) {
        if (total - removed <= cap) break;
        // An image that could not be deleted does not count as removed, so the loop goes on to
        // newer files to make up for it.
        if (QFile::remove(f.path)) removed += f.size;
        QFile::remove(metaPath(f.path));
    }
    return removed;
}

}  // namespace zavora
