// Tile addresses and their checks. The loopback exception exists for the tests' tile server on
// 127.0.0.1; every other plain-http address is refused, so a tile can never be read or altered on
// the way by someone on the network.
#include "maps/TileSource.h"

#include <QCryptographicHash>
#include <QHostAddress>

#include "support/Settings.h"

namespace zavora {

bool TileKey::valid() const {
    if (z < 0 || z > 22) return false;
    // The level is bounded first because shifting by a negative count is undefined. At the top
    // level, 22, n is 4194304; at level 3 it is 8, so column 7 passes and column 8 does not.
    const qint64 n = qint64(1) << z;
    return x >= 0 && y >= 0 && x < n && y < n;
}

QString TileKey::name() const {
    return QStringLiteral("%1_%2_%3").arg(z).arg(x).arg(y);
}

// Hashes the template with {key} still unfilled, so a new key keeps the same folder while any edit
// to the template text moves it. Sixteen hex digits keep the first 64 bits of the hash.
QString TileSource::cacheId() const {
    return QString::fromLatin1(
        QCryptographicHash::hash(urlTemplate.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

namespace {
// The key goes in last, so its text is never searched for the other placeholders. Percent-encoding
// keeps it from adding path or query parts: "a/b" becomes "a%2Fb".
QString filled(QString text, const TileKey& tile, const QString& key) {
    text.replace(QLatin1String("{z}"), QString::number(tile.z));
    text.replace(QLatin1String("{x}"), QString::number(tile.x));
    text.replace(QLatin1String("{y}"), QString::number(tile.y));
    text.replace(QLatin1String("{key}"),
                 QString::fromLatin1(QUrl::toPercentEncoding(key)));
    return text;
}

bool loopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}
}  // namespace

QUrl TileSource::url(const TileKey& tile) const {
    if (!tile.valid() || tile.z > maxZoom) return {};
    const QUrl url(filled(urlTemplate, tile, key), QUrl::StrictMode);
    // A value here is a reason for refusal. The street map's base address is not checked when its
    // source is built, so this is where a bad one is stopped.
    if (TileSources::checkAddress(url)) return {};
    return url;
}

namespace TileSources {

std::optional<QString> checkAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || url.isRelative())
        return QStringLiteral("Endereço inválido.");
    if (!url.userInfo().isEmpty())
        return QStringLiteral("O endereço não pode levar usuário ou senha.");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return std::nullopt;
    if (scheme == QLatin1String("http") && loopback(url.host())) return std::nullopt;
    return QStringLiteral("Use um endereço https://.");
}

// Trimming affects only the text checked here, so a caller that keeps the template has to trim it
// too, as satellite() does.
std::optional<QString> checkTemplate(const QString& urlTemplate) {
    const QString t = urlTemplate.trimmed();
    if (!t.contains(QLatin1String("{z}")) || !t.contains(QLatin1String("{x}")) ||
        !t.contains(QLatin1String("{y}")))
        return QStringLiteral("O endereço precisa de {z}, {x} e {y}.");
    return checkAddress(QUrl(filled(t, TileKey{}, QStringLiteral("k")), QUrl::StrictMode));
}

TileSource osm(const QString& baseAddress) {
    QString base = baseAddress.trimmed();
    if (base.isEmpty()) base = QString::fromLatin1(osmDefault);
    if (!base.endsWith(u'/')) base += u'/';
    TileSource s;
    s.urlTemplate = base + QStringLiteral("{z}/{x}/{y}.png");
    s.attribution = osmAttribution;
    s.maxZoom = 19;
    return s;
}

TileSource osm(const Settings& settings) {
    return osm(settings.text(QString::fromLatin1(osmKey)));
}

std::optional<TileSource> satellite(const Settings& settings, const QString& key) {
    const QString t = settings.text(QString::fromLatin1(satelliteTemplateKey)).trimmed();
    if (t.isEmpty() || checkTemplate(t)) return std::nullopt;
    TileSource s;
    s.urlTemplate = t;
    s.attribution = settings.text(QString::fromLatin1(satelliteAttributionKey)).trimmed().left(120);
    // Clamped while still 64 bits wide, so a setting of 5000000000 becomes 22 instead of wrapping
    // in the conversion to int. 22 is also the deepest level TileKey::valid() accepts.
    s.maxZoom = int(std::clamp<qint64>(
        settings.integer(QString::fromLatin1(satelliteMaxZoomKey), satelliteMaxZoomDefault), 1, 22));
    s.key = key;
    return s;
}

// Passes no key, so true means the template is usable, not that a key is present.
bool satelliteConfigured(const Settings& settings) {
    return satellite(settings).has_value();
}

}  // namespace TileSources

}  // namespace zavora
