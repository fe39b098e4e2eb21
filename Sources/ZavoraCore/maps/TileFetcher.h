// The live tile supplier, one per process and shared by every map view: tiles come from the disk
// cache (read and decoded off the GUI thread) and, when absent or stale, from the tile server.
//
// Network rules: at most `maxInFlight` requests at once (the rest wait in order), one request per
// tile however many views ask for it (they share its answer), a request nobody waits for any more
// is dropped from the queue or aborted, a tile that failed is not asked for again for
// `negativeLifetime`, every request ends after `timeout` on the injected clock, a body above
// `bodyCap` is aborted, and redirects, cookies and Qt's own cache are off. Answers are decoded
// off the GUI thread before anything is stored: only a valid 256 × 256 image reaches the cache. A
// stale tile is revalidated (If-None-Match / If-Modified-Since) and still shown if the server
// cannot be reached. The User-Agent names Velmora, its version and Linux.
//
// The fetcher lives on the GUI thread; `tiles` may be awaited there by any number of callers.
#pragma once

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <deque>
#include <map>
#include <memory>

#include "maps/TileCache.h"
#include "maps/TileService.h"
#include "support/Clock.h"

class QNetworkReply;

namespace zavora {

class TileFetcher final : public QObject, public TileService {
    Q_OBJECT
public:
    struct Options {
        int maxInFlight = 4;
        double timeout = 15;           // seconds per request, on the clock
        double negativeLifetime = 60;  // seconds a failed tile is not asked for again
        qint64 bodyCap = 1024 * 1024;
        QByteArray userAgent;  // empty: "Velmora/<version> (Linux)"
    };

    TileFetcher(Clock& clock, TileCache cache, Options options, QObject* parent = nullptr);
    TileFetcher(Clock& clock, TileCache cache, QObject* parent = nullptr)
        : TileFetcher(clock, std::move(cache), Options{}, parent) {}
    ~TileFetcher() override;

    QCoro::Task<std::vector<QImage>> tiles(TileSource source, std::vector<TileKey> keys,
                                           std::stop_token stop) override;

    const TileCache& cache() const { return m_cache; }
    static QByteArray defaultUserAgent();
    // Requests sent so far, and requests being sent or waiting (for tests and diagnostics).
    int requestsSent() const { return m_sent; }
    int inFlight() const { return m_inFlight; }
    int queued() const { return int(m_queue.size()); }

private:
    struct Waiter;
    struct Request;
    using RequestPtr = std::shared_ptr<Request>;

    QString requestId(const TileSource& source, const TileKey& key) const;
    bool failedRecently(const QString& id) const;
    std::shared_ptr<Waiter> wait(const TileSource& source, const TileKey& key,
                                 std::optional<TileCache::Entry> stale);
    // The caller behind `waiters` went away: each gets nothing, and a request left without
    // waiters leaves the queue or is aborted.
    void drop(const std::vector<std::shared_ptr<Waiter>>& waiters);
    void pump();
    void start(const RequestPtr& request);
    void finished(const RequestPtr& request);
    void settle(const RequestPtr& request, const QImage& image, bool failed);

    Clock& m_clock;
    TileCache m_cache;
    Options m_options;
    QNetworkAccessManager m_http;
    std::deque<RequestPtr> m_queue;
    QHash<QString, RequestPtr> m_requests;  // queued and in flight, by source and tile
    std::map<QString, Clock::TimePoint> m_failed;
    int m_inFlight = 0;
    int m_sent = 0;
};

}  // namespace zavora
