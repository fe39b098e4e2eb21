// The tile cache, the tile decoder, the freshness of an answer and the address rules, as tables.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "TileServer.h"
#include "maps/TileCache.h"
#include "maps/TileMath.h"
#include "maps/TileSource.h"

using namespace zavora;

// The wrong-size case is a valid PNG of 128 × 128, so it fails on its dimensions alone. The
// truncated one keeps its first 200 bytes, header included, so it still announces 256 × 256 and
// must fail on the missing pixel data instead of giving a partly painted tile.
TEST(TileImages, OnlyAValid256SquareImageDecodes) {
    QImage small(128, 128, QImage::Format_ARGB32);
    small.fill(Qt::red);
    QByteArray smallPng;
    QBuffer b(&smallPng);
    b.open(QIODevice::WriteOnly);
    small.save(&b, "PNG");
    QByteArray truncated = velmora_test::TileServer::png().left(200);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool decodes;
    } cases[] = {{"png", velmora_test::TileServer::png(), true},
                 {"html", "<html>captive portal</html>", false},
                 {"empty", {}, false},
                 {"truncated", truncated, false},
                 {"wrong size", smallPng, false}};
    for (const auto& c : cases) EXPECT_EQ(!TileImages::decode(c.bytes).isNull(), c.decodes) << c.name;
}

// No value and a lifetime of 0 mean different things: "no-store" gives no freshness at all, so the
// tile may not be kept, while "no-cache" gives one that has already run out, so the tile is kept
// but must be asked about again. An unreadable Expires counts as run out, whereas no header at all
// gives the default lifetime. A huge max-age is cut to the longest one.
TEST(TileHeaders, FreshnessFollowsTheServersCacheHeaders) {
    const qint64 now = 1'800'000'000;
    const QByteArray expires =
        QDateTime::fromSecsSinceEpoch(now + 600, Qt::UTC).toString(Qt::RFC2822Date).toLatin1();
    struct Case {
        QByteArray cacheControl, expires;
        std::optional<qint64> lifetime;
    } cases[] = {{"max-age=3600", {}, 3600},
                 {"public, max-age=86400", {}, 86400},
                 {"no-cache", {}, 0},
                 {"no-store", {}, std::nullopt},
                 {{}, expires, 600},
                 {{}, "not a date", 0},
                 {{}, {}, TileHeaders::defaultLifetime},
                 {"max-age=999999999999", {}, TileHeaders::longestLifetime}};
    for (const auto& c : cases) {
        const auto f = TileHeaders::freshness(c.cacheControl, c.expires, "\"e\"", {}, now);
        // An ASSERT, because the next line reads `c.lifetime` whenever `f` has a value, and that
        // is valid only if both agree.
        ASSERT_EQ(f.has_value(), c.lifetime.has_value()) << c.cacheControl.constData();
        // `expires` is a point in time, not a duration: for "max-age=3600" it is `now` + 3600, so
        // `now` is taken off before comparing.
        if (f) EXPECT_EQ(f->expires - now, *c.lifetime) << c.cacheControl.constData();
    }
}

TEST(TileSources, OnlyHttpsOrLoopbackHttpAddressesAreAccepted) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {{"https://tile.openstreetmap.org/1/0/0.png", true},
                 {"http://127.0.0.1:8080/1/0/0.png", true},
                 {"http://127.4.5.6/1/0/0.png", true},
                 {"http://localhost/1/0/0.png", true},
                 {"http://[::1]:99/1/0/0.png", true},
                 {"http://tile.openstreetmap.org/1/0/0.png", false},
                 {"http://10.0.0.1/1/0/0.png", false},
                 {"ftp://example.org/1/0/0.png", false},
                 {"https://user:pw@example.org/1/0/0.png", false},
                 {"file:///etc/passwd", false},
                 {"not a url", false}};
    for (const auto& c : cases)
        EXPECT_EQ(!TileSources::checkAddress(QUrl(QString::fromLatin1(c.url))).has_value(), c.ok)
            << c.url;
    // A true result again means refused: this template has no {y}, so tiles of different rows
    // would share one address.
    EXPECT_TRUE(TileSources::checkTemplate(QStringLiteral("https://s.example/{z}/{x}.png")));
    EXPECT_FALSE(TileSources::checkTemplate(QStringLiteral("https://s.example/{z}/{x}/{y}.jpg?k={key}")));
}

TEST(TileSources, TheStreetMapDefaultsToThePublicServerAndEachTemplateHasItsOwnCache) {
    const TileSource d = TileSources::osm(QString());
    EXPECT_EQ(d.url({17, 65432, 43210}).toString(),
              QStringLiteral("https://tile.openstreetmap.org/17/65432/43210.png"));
    EXPECT_EQ(d.attribution, QStringLiteral("© OpenStreetMap"));
    // A bare base address, with or without its final slash, is completed with the usual tile path.
    EXPECT_EQ(TileSources::osm(QStringLiteral("https://a.example/tiles")).urlTemplate,
              QStringLiteral("https://a.example/tiles/{z}/{x}/{y}.png"));
    EXPECT_NE(TileSources::osm(QStringLiteral("https://a.example/")).cacheId(), d.cacheId());
    TileSource keyed{QStringLiteral("https://s.example/{z}/{x}/{y}.jpg?k={key}"), {}, 19,
                     QStringLiteral("a b&c")};
    // The key is percent-encoded when it is put in. A raw "&" would end the `k` parameter and cut
    // the key to "a b".
    EXPECT_EQ(keyed.url({2, 1, 3}).toString(QUrl::FullyEncoded),
              QStringLiteral("https://s.example/2/1/3.jpg?k=a%20b%26c"));
    TileSource other = keyed;
    other.key = QStringLiteral("x");
    EXPECT_EQ(other.cacheId(), keyed.cacheId()) << "the key never names the cache folder";
    EXPECT_FALSE(keyed.url({20, 0, 0}).isValid()) << "above the source's maximum zoom";
    // Zoom 2 has 4 columns, 0 to 3, so x = 4 is the first one outside.
    EXPECT_FALSE(keyed.url({2, 4, 0}).isValid()) << "outside the grid";
}

TEST(TileCache, TrimRemovesTheOldestTilesDownToTheCap) {
    QTemporaryDir dir;
    TileCache cache(dir.path());
    const TileSource s = TileSources::osm(QStringLiteral("https://a.example/"));
    const QByteArray body = velmora_test::TileServer::png();
    for (int x = 0; x < 6; ++x) {
        // The freshness ends at time 1. The reads at the end use this: at time 0 the tile is
        // fresh, at time 2 it is not, yet it is still returned.
        ASSERT_TRUE(cache.store(s, {4, x, 0}, body, TileFreshness{1, {}, {}}));
        QFile(cache.imagePath(s, {4, x, 0}))
            .setFileTime(QDateTime::currentDateTimeUtc().addSecs(-100 + x),
                         QFileDevice::FileModificationTime);
    }
    // Six equal images against a cap of three: the tiles with x from 0 to 2 go and those from 3 to
    // 5 stay. The result is the number of bytes removed, not of files.
    const qint64 removed = cache.trim(body.size() * 3);
    EXPECT_EQ(removed, body.size() * 3);
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(QFile::exists(cache.imagePath(s, {4, x, 0})), x >= 3) << x;
    const auto entry = cache.read(s, {4, 5, 0}, 0);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->fresh);
    EXPECT_FALSE(cache.read(s, {4, 5, 0}, 2)->fresh);
}
