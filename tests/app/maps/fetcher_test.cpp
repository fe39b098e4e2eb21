// The tile fetcher against a tile server of the test's own on 127.0.0.1: what is stored, what is
// asked for again, how many requests run at once, and what a broken, stalled or refused server
// leaves behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Tasks.h"
#include "TileServer.h"
#include "maps/TileFetcher.h"
#include "support/Clock.h"

using namespace zavora;
using velmora_test::TileServer;

namespace {

// `fetcher` is declared last and so destroyed first, while the clock, the server and the cache
// folder it works with still exist. Time moves for the fetcher only when a test advances `clock`.
struct Fixture {
    QTemporaryDir dir;
    FakeClock clock;
    TileServer server;
    std::unique_ptr<TileFetcher> fetcher;
    explicit Fixture(TileFetcher::Options options = {}) {
        fetcher = std::make_unique<TileFetcher>(clock, TileCache(dir.filePath("cache")), options);
    }
    // Each kind gives another base address and with it another cache folder, so kinds never share
    // tiles within one test.
    TileSource source(const QString& kind) const { return TileSources::osm(server.base(kind)); }
};

std::vector<QImage> fetch(TileFetcher& f, const TileSource& s, std::vector<TileKey> keys,
                          std::stop_token stop = {}) {
    auto out = velmora_test::start(f.tiles(s, std::move(keys), stop));
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void. A task
    // that did not finish gives an empty list.
    EXPECT_TRUE(velmora_test::spinUntil([&] { return out->done; }, 10000));
    return out->value.value_or(std::vector<QImage>{});
}

const std::vector<TileKey> two{{3, 1, 2}, {3, 2, 2}};

}  // namespace

// The two fetches use separate fetchers, so nothing held in memory can answer the second one; only
// the files in the shared folder can.
TEST(TileFetcher, StoresDecodedTilesAndServesThemFromTheCacheWithoutAsking) {
    Fixture f;
    const auto first = fetch(*f.fetcher, f.source("ok"), two);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].size(), QSize(256, 256));
    EXPECT_EQ(f.server.requests, 2);
    EXPECT_TRUE(f.server.lastHeaders.value("user-agent").startsWith("Velmora/"));
    EXPECT_TRUE(f.server.lastHeaders.value("user-agent").endsWith("(Linux)"));
    EXPECT_TRUE(QFile::exists(f.fetcher->cache().imagePath(f.source("ok"), two[0])));

    // A second fetcher over the same folder (a restart) asks nothing.
    TileFetcher again(f.clock, TileCache(f.dir.filePath("cache")));
    // The server's count stays at 2 from the first fetch, and the new fetcher's own count is 0:
    // both sides agree that nothing was sent.
    const auto second = fetch(again, f.source("ok"), two);
    EXPECT_FALSE(second[1].isNull());
    EXPECT_EQ(f.server.requests, 2);
    EXPECT_EQ(again.requestsSent(), 0);
}

// The server answers 200 with an HTML page, as a login portal would, so the status looks fine and
// only decoding shows that it is no tile.
TEST(TileFetcher, AnUndecodableAnswerIsNeitherStoredNorAskedAgainForAWhile) {
    Fixture f;
    const auto got = fetch(*f.fetcher, f.source("junk"), {two[0]});
    EXPECT_TRUE(got[0].isNull());
    EXPECT_FALSE(QFile::exists(f.fetcher->cache().imagePath(f.source("junk"), two[0])));
    EXPECT_EQ(f.server.requests, 1);
    fetch(*f.fetcher, f.source("junk"), {two[0]});
    EXPECT_EQ(f.server.requests, 1) << "a failed tile is not fetched again at once";
    // The clock has stood still so far, which is why the second fetch asked nothing. After 61
    // seconds the remembered failure has run out and the tile is asked for once more.
    f.clock.advanceSeconds(61);
    fetch(*f.fetcher, f.source("junk"), {two[0]});
    EXPECT_EQ(f.server.requests, 2) << "the negative cache is short";
}

TEST(TileFetcher, NotFoundAndOversizedAnswersLeaveHolesAndNothingOnDisk) {
    for (const char* kind : {"missing", "big"}) {
        Fixture f;
        // "big" announces 2 MiB but sends only 4096 bytes, and the fake clock does not move. The
        // fetch therefore has to end on the announced size: waiting for the rest or for the
        // timeout would never finish.
        const auto got = fetch(*f.fetcher, f.source(kind), {two[0]});
        EXPECT_TRUE(got[0].isNull()) << kind;
        // Either outcome is fine, no folder at all or an empty one; what may not be there is a
        // file.
        EXPECT_FALSE(QDir(f.fetcher->cache().folder(f.source(kind))).exists() &&
                     !QDir(f.fetcher->cache().folder(f.source(kind))).isEmpty())
            << kind;
    }
}

TEST(TileFetcher, AStalledServerTimesOutOnTheInjectedClock) {
    Fixture f;
    auto out = velmora_test::start(f.fetcher->tiles(f.source("hold"), {two[0]}, {}));
    // The request must have reached the server before the clock moves, or the 14 seconds could
    // pass before its waiting time has begun.
    ASSERT_TRUE(velmora_test::spinUntil([&] { return f.server.open == 1; }, 10000));
    f.clock.advanceSeconds(14);
    // Expected to run out without success. It gives a wrong, early timeout the chance to show
    // before the check below.
    velmora_test::spinUntil([&] { return out->done; }, 200);
    EXPECT_FALSE(out->done) << "still waiting before 15 s";
    // 14 + 1.5 = 15.5 seconds, just past the limit of 15. The tile comes back as a hole, not as an
    // error for the whole call.
    f.clock.advanceSeconds(1.5);
    ASSERT_TRUE(velmora_test::spinUntil([&] { return out->done; }, 10000));
    EXPECT_TRUE(out->value->at(0).isNull());
    EXPECT_EQ(f.fetcher->inFlight(), 0);
}

TEST(TileFetcher, AtMostFourRequestsRunAndTwoCallersShareEachTile) {
    Fixture f;
    std::vector<TileKey> keys;
    for (int x = 0; x < 10; ++x) keys.push_back({5, x, 3});
    auto a = velmora_test::start(f.fetcher->tiles(f.source("hold"), keys, {}));
    auto b = velmora_test::start(f.fetcher->tiles(f.source("hold"), keys, {}));
    ASSERT_TRUE(velmora_test::spinUntil([&] { return f.server.open == 4; }, 10000));
    // The condition is never true, so this simply waits and gives a fifth request time to appear
    // if the limit does not hold.
    velmora_test::spinUntil([] { return false; }, 200);
    EXPECT_EQ(f.server.maxOpen, 4);
    // Ten different tiles less four running leaves six. If the second caller's tiles were queued
    // separately, there would be more.
    EXPECT_EQ(f.fetcher->queued(), 6);
    // Each release() answers the requests held so far and lets the next ones start: 4, 4, then 2.
    // The bound on `requests` ends the loop if a tile is asked for twice.
    while (!(a->done && b->done) && f.server.requests <= 10) {
        f.server.release();
        velmora_test::spinUntil([&] { return f.server.open > 0 || (a->done && b->done); }, 2000);
    }
    ASSERT_TRUE(a->done && b->done);
    EXPECT_EQ(f.server.requests, 10) << "one request per tile for both callers";
    EXPECT_LE(f.server.maxOpen, 4);
    EXPECT_FALSE(b->value->at(9).isNull());
}

TEST(TileFetcher, CancellingDropsQueuedRequestsAndAbortsRunningOnes) {
    Fixture f;
    std::vector<TileKey> keys;
    for (int x = 0; x < 8; ++x) keys.push_back({5, x, 4});
    std::stop_source stop;
    auto out = velmora_test::start(f.fetcher->tiles(f.source("hold"), keys, stop.get_token()));
    ASSERT_TRUE(velmora_test::spinUntil([&] { return f.server.open == 4; }, 10000));
    stop.request_stop();
    ASSERT_TRUE(velmora_test::spinUntil([&] { return out->done; }, 10000));
    // A separate wait, because the task can finish before the server sees its sockets close;
    // `open` falls only when they report being disconnected.
    ASSERT_TRUE(velmora_test::spinUntil([&] { return f.server.open == 0; }, 10000))
        << "the running requests were aborted";
    EXPECT_EQ(f.fetcher->queued(), 0);
    EXPECT_EQ(f.fetcher->inFlight(), 0);
    // The four queued tiles were dropped before they were sent, so the server saw just the four
    // that were running.
    EXPECT_EQ(f.server.requests, 4);
}

TEST(TileFetcher, AChangedBaseAddressNeverServesTheOldServersTiles) {
    Fixture f;
    fetch(*f.fetcher, f.source("ok"), {two[0]});
    ASSERT_EQ(f.server.requests, 1);
    // The same tile under another address. The new server answers 404, so an image here could only
    // have come from the first one's cache.
    const auto other = fetch(*f.fetcher, f.source("missing"), {two[0]});
    EXPECT_TRUE(other[0].isNull());
    EXPECT_EQ(f.server.requests, 2) << "the new address was asked";
    EXPECT_NE(f.fetcher->cache().folder(f.source("ok")),
              f.fetcher->cache().folder(f.source("missing")));
}

// The answer has max-age 0, so the tile is stale at once, without moving the clock. The second
// fetch sends the stored ETag back and gets a 304 with no body, so the image has to come from the
// cache. That 304 carries max-age 3600, which renews the tile and spares the third fetch a
// request.
TEST(TileFetcher, AStaleTileIsRevalidatedAndKeptOnNotModified) {
    Fixture f;
    const auto first = fetch(*f.fetcher, f.source("stale"), {two[0]});
    ASSERT_FALSE(first[0].isNull());
    const auto second = fetch(*f.fetcher, f.source("stale"), {two[0]});
    EXPECT_EQ(f.server.requests, 2);
    EXPECT_EQ(f.server.lastHeaders.value("if-none-match"), "\"v1\"");
    EXPECT_FALSE(second[0].isNull()) << "304 keeps the cached tile";
    fetch(*f.fetcher, f.source("stale"), {two[0]});
    EXPECT_EQ(f.server.requests, 2) << "fresh again for an hour after the 304";
}

TEST(TileFetcher, PlainHttpAwayFromLoopbackIsNeverRequested) {
    Fixture f;
    const TileSource remote = TileSources::osm(QStringLiteral("http://tiles.example.invalid/"));
    EXPECT_FALSE(remote.url(two[0]).isValid());
    // The call still completes and leaves holes, although the source gives no valid address to
    // ask.
    const auto got = fetch(*f.fetcher, remote, two);
    EXPECT_TRUE(got[0].isNull());
    EXPECT_EQ(f.fetcher->requestsSent(), 0);
}

TEST(TileFetcher, AnUnreadableCacheFileIsRemovedAndFetchedAgain) {
    Fixture f;
    const TileSource s = f.source("ok");
    // Nothing has been stored yet, so the folder must be made before the broken file can be
    // written straight into the tile's place.
    QDir().mkpath(f.fetcher->cache().folder(s));
    QFile broken(f.fetcher->cache().imagePath(s, two[0]));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<html>not a tile</html>");
    broken.close();
    const auto got = fetch(*f.fetcher, s, {two[0]});
    EXPECT_FALSE(got[0].isNull());
    EXPECT_EQ(f.server.requests, 1);
    // The file is read back from disk because a good image in `got` alone would not show that the
    // broken one was replaced.
    QFile stored(broken.fileName());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(TileImages::decode(stored.readAll()).isNull()) << "replaced by the fetched tile";
}
