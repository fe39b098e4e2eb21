// The tile fetcher. A request's life: queued (one per source and tile, however many callers wait
// for it), started when fewer than `maxInFlight` are running, finished by the server, the clock's
// timeout, the body cap or the last waiter going away. Its answer is decoded (and stored) on a
// worker thread; only then do its waiters get the image, so the GUI thread never decodes a PNG.
#include "maps/TileFetcher.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFutureWatcher>
#include <QNetworkReply>
#include <QPromise>
#include <QtConcurrent>
#include <algorithm>

#include "platform/DirectRequest.h"

namespace zavora {

// One caller's claim on one tile. `request` is weak because the request already owns its waiters;
// a strong pointer back would keep both alive for good.
struct TileFetcher::Waiter {
    QPromise<QImage> promise;
    QFuture<QImage> future;
    std::weak_ptr<Request> request;
    bool done = false;

    Waiter() {
        future = promise.future();
        promise.start();
    }
    // Both drop() and settle() may reach the same waiter; `done` lets the first answer stand,
    // since a promise must not be finished twice.
    void resolve(const QImage& image) {
        if (done) return;
        done = true;
        promise.addResult(image);
        promise.finish();
    }
};

// Shared by everyone waiting for the tile. `timedOut`, `tooBig` and `dropped` are set just before
// abort(), so that finished() can tell why the reply ended; `dropped` alone is not counted as a
// failure of the tile.
struct TileFetcher::Request {
    QString id;
    TileSource source;
    TileKey key;
    std::optional<TileCache::Entry> stale;
    std::vector<std::shared_ptr<Waiter>> waiters;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<ClockTimer> timer;
    QByteArray body;
    bool running = false;
    bool timedOut = false;
    bool tooBig = false;
    bool dropped = false;
};

TileFetcher::TileFetcher(Clock& clock, TileCache cache, Options options, QObject* parent)
    : QObject(parent), m_clock(clock), m_cache(std::move(cache)), m_options(std::move(options)) {
    m_http.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_http.setCookieJar(nullptr);
    if (m_options.userAgent.isEmpty()) m_options.userAgent = defaultUserAgent();
    // With a limit below 1, pump() would start nothing and every queued waiter would hang.
    m_options.maxInFlight = std::max(1, m_options.maxInFlight);
}

TileFetcher::~TileFetcher() {
    // Disconnecting comes before abort(), which emits finished() and would otherwise run the
    // handler on a half-destroyed object. Each waiter is resolved with a null image so that no
    // caller stays suspended; tiles() then sees that the fetcher is gone and returns what it has.
    for (const RequestPtr& r : std::as_const(m_requests)) {
        r->timer.reset();
        if (r->reply) {
            r->reply->disconnect(this);
            r->reply->abort();
            r->reply->deleteLater();
        }
        for (const auto& w : r->waiters) w->resolve({});
    }
}

QByteArray TileFetcher::defaultUserAgent() {
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) version = QStringLiteral("1.0");
    return QStringLiteral("Velmora/%1 (Linux)").arg(version).toUtf8();
}

// The source is part of the id, so the same z/x/y from two servers makes two requests and two
// failure records.
QString TileFetcher::requestId(const TileSource& source, const TileKey& key) const {
    return source.cacheId() + u'/' + key.name();
}

// The map holds the moment the ban ends: a failure at 100 s with the default 60 s blocks the tile
// until 160 s, and at 160 s exactly it may be asked for again.
bool TileFetcher::failedRecently(const QString& id) const {
    const auto it = m_failed.find(id);
    return it != m_failed.end() && it->second > m_clock.now();
}

QCoro::Task<std::vector<QImage>> TileFetcher::tiles(TileSource source, std::vector<TileKey> keys,
                                                    std::stop_token stop) {
    // The fetcher may be destroyed while this coroutine is suspended, so `self` is checked after
    // each co_await before any member is touched.
    QPointer<TileFetcher> self(this);
    std::vector<QImage> out(keys.size());
    if (stop.stop_requested() || keys.empty()) co_return out;

    // The cache first, off the GUI thread and spread over the pool's threads: reading and
    // decoding is the costly part. Each lookup writes only its own slot.
    const qint64 now = m_clock.wallNow().toSecsSinceEpoch();
    const TileCache cache = m_cache;
    struct Lookup {
        TileKey key;
        std::optional<TileCache::Entry> found;
    };
    // The worker lambda holds the list too, so the slots outlive this coroutine frame if it is
    // destroyed during the lookups. The list is not resized while they run, which keeps the
    // references to its slots valid.
    auto lookupList = std::make_shared<std::vector<Lookup>>();
    lookupList->reserve(keys.size());
    for (const TileKey& k : keys) lookupList->push_back({k, std::nullopt});
    // A named future: GCC 12 destroys a temporary QFuture inside a co_await expression twice.
    QFuture<void> reading =
        QtConcurrent::map(*lookupList, [cache, source, now, lookupList](Lookup& l) {
            l.found = cache.read(source, l.key, now);
        });
    co_await reading;
    if (!self || stop.stop_requested()) co_return out;
    std::vector<std::optional<TileCache::Entry>> lookups;
    lookups.reserve(keys.size());
    for (Lookup& l : *lookupList) lookups.push_back(std::move(l.found));

    std::vector<std::pair<std::size_t, std::shared_ptr<Waiter>>> waits;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto& found = lookups[i];
        if (found && found->fresh) {
            out[i] = found->image;
            continue;
        }
        // This copy must be made before `found` is moved into wait() below. It also covers a tile
        // that failed recently, which keeps its stale image without a new request.
        if (found) out[i] = found->image;  // stale: shown if the server cannot confirm it
        if (!source.url(keys[i]).isValid() || failedRecently(requestId(source, keys[i])))
            continue;
        waits.emplace_back(i, wait(source, keys[i], std::move(found)));
    }
    if (waits.empty()) co_return out;
    // Runs after every tile has been queued, so the requests start in the order of `keys`, up to
    // the limit.
    pump();

    std::vector<std::shared_ptr<Waiter>> mine;
    for (const auto& w : waits) mine.push_back(w.second);
    // The callback runs on whichever thread requests the stop, so drop() is posted to the
    // fetcher's own thread, where the queue and the waiters are handled. If the stop has already
    // come, the callback runs at once here.
    std::stop_callback onStop(stop, [self, mine] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, mine] {
                if (self) self->drop(mine);
            },
            Qt::QueuedConnection);
    });
    // Awaiting one after another costs no extra time, as all the requests are already queued or
    // running. A null answer leaves out[i] alone, so a stale image put there earlier survives.
    for (auto& [i, waiter] : waits) {
        const QFuture<QImage> future = waiter->future;
        const QImage image = co_await future;
        if (!self) co_return out;
        if (!image.isNull()) out[i] = image;
    }
    co_return out;
}

// Joins the request already known under this id, or queues a new one. The `stale` entry is used by
// a new request alone; when joining, the first caller's entry serves for the validators. The
// caller must run pump() afterwards, since nothing is started here.
std::shared_ptr<TileFetcher::Waiter> TileFetcher::wait(const TileSource& source,
                                                       const TileKey& key,
                                                       std::optional<TileCache::Entry> stale) {
    const QString id = requestId(source, key);
    RequestPtr request = m_requests.value(id);
    if (!request) {
        request = std::make_shared<Request>();
        request->id = id;
        request->source = source;
        request->key = key;
        request->stale = std::move(stale);
        m_requests.insert(id, request);
        m_queue.push_back(request);
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->request = request;
    request->waiters.push_back(waiter);
    return waiter;
}

// Resolving first lets the caller's coroutine finish with null answers. A request that others
// still wait for goes on untouched.
void TileFetcher::drop(const std::vector<std::shared_ptr<Waiter>>& waiters) {
    // Queued requests go first: aborting a running one starts the next in the queue, which must
    // not be one of these.
    std::vector<RequestPtr> running;
    for (const auto& waiter : waiters) {
        waiter->resolve({});
        const RequestPtr request = waiter->request.lock();
        if (!request) continue;
        auto& ws = request->waiters;
        ws.erase(std::remove(ws.begin(), ws.end(), waiter), ws.end());
        if (!ws.empty()) continue;
        if (!request->running) {
            m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), request), m_queue.end());
            if (m_requests.value(request->id) == request) m_requests.remove(request->id);
        } else {
            running.push_back(request);
        }
    }
    for (const RequestPtr& request : running) {
        // Checked again because aborting an earlier one runs finished() and pump() in between. A
        // request whose answer is being decoded has no reply any more; it is left to complete, so
        // its tile still reaches the cache.
        if (!request->waiters.empty() || !request->reply || request->reply->isFinished()) continue;
        request->dropped = true;
        request->reply->abort();
    }
}

// Called whenever the queue has grown or a slot has come free. A request without waiters is
// discarded without using up a slot.
void TileFetcher::pump() {
    while (m_inFlight < m_options.maxInFlight && !m_queue.empty()) {
        RequestPtr r = m_queue.front();
        m_queue.pop_front();
        if (r->waiters.empty()) {
            if (m_requests.value(r->id) == r) m_requests.remove(r->id);
            continue;
        }
        start(r);
    }
}

// Takes up a slot that finished() gives back, so each start must end there exactly once. The
// callbacks hold the request weakly: a late one finds nothing and returns, and none of them keeps
// a settled request alive.
void TileFetcher::start(const RequestPtr& request) {
    const QUrl url = request->source.url(request->key);
    QNetworkRequest req = directRequest(url);
    req.setRawHeader("User-Agent", m_options.userAgent);
    // With validators the server can answer 304 without a body, and the image already on disk
    // serves again.
    if (request->stale) {
        if (!request->stale->freshness.etag.isEmpty())
            req.setRawHeader("If-None-Match", request->stale->freshness.etag);
        if (!request->stale->freshness.lastModified.isEmpty())
            req.setRawHeader("If-Modified-Since", request->stale->freshness.lastModified);
    }
    request->running = true;
    ++m_inFlight;
    ++m_sent;
    QNetworkReply* reply = m_http.get(req);
    request->reply = reply;
    const std::weak_ptr<Request> weak = request;
    const qint64 cap = m_options.bodyCap;
    // A declared length above the cap ends the transfer before the body is read. A server that
    // declares none is caught by the count in readyRead.
    connect(reply, &QNetworkReply::metaDataChanged, this, [weak, cap] {
        const RequestPtr r = weak.lock();
        if (!r || !r->reply) return;
        const QVariant length = r->reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) {
            r->tooBig = true;
            r->reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [weak, cap] {
        const RequestPtr r = weak.lock();
        if (!r || !r->reply || r->tooBig) return;
        // Reads at most one byte past the cap, enough to tell "exactly full" from "too big": with
        // a cap of 1048576 the body can reach 1048577 bytes and no more.
        r->body += r->reply->read(cap + 1 - r->body.size());
        if (r->body.size() > cap) {
            r->tooBig = true;
            r->body.clear();
            r->reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, weak] {
        if (const RequestPtr r = weak.lock()) finished(r);
    });
    request->timer = m_clock.schedule(Clock::fromSeconds(m_options.timeout), [weak] {
        const RequestPtr r = weak.lock();
        if (!r || !r->reply || r->reply->isFinished()) return;
        r->timedOut = true;
        r->reply->abort();
    });
}

// Reached for every way a reply can end, aborts included. It frees the slot, judges the answer,
// and hands the result to settle(), directly or after work on a pool thread.
void TileFetcher::finished(const RequestPtr& request) {
    request->timer.reset();
    --m_inFlight;
    QNetworkReply* reply = request->reply;
    request->reply = nullptr;
    if (!reply) return;
    reply->disconnect(this);
    reply->deleteLater();
    // Collects what arrived after the last readyRead, again up to one byte over the cap, so that
    // the size test below still notices an oversized body.
    if (!request->tooBig && request->body.size() <= m_options.bodyCap)
        request->body += reply->read(m_options.bodyCap + 1 - request->body.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = !request->timedOut && !request->tooBig && !request->dropped &&
                    reply->error() == QNetworkReply::NoError &&
                    request->body.size() <= m_options.bodyCap;

    if (ok && status == 200) {
        const qint64 now = m_clock.wallNow().toSecsSinceEpoch();
        const auto freshness = TileHeaders::freshness(
            reply->rawHeader("Cache-Control"), reply->rawHeader("Expires"),
            reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"), now);
        const TileCache cache = m_cache;
        const TileSource source = request->source;
        const TileKey key = request->key;
        const QByteArray body = std::exchange(request->body, {});
        // The slot is free during decoding, but the request stays in m_requests until settle(), so
        // a caller asking for the tile meanwhile joins it instead of sending another. The worker
        // has its own copies and does not touch the fetcher.
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, request] {
            const QImage image = watcher->result();
            watcher->deleteLater();
            settle(request, image, image.isNull());
        });
        watcher->setFuture(QtConcurrent::run([cache, source, key, body, freshness] {
            QImage image = TileImages::decode(body);
            // Under no-store `freshness` is empty: the image is shown to the waiters but not
            // written. A body that does not decode is not stored either, and counts as a failure.
            if (!image.isNull() && freshness) cache.store(source, key, body, *freshness);
            return image;
        }));
    } else if (ok && status == 304 && request->stale) {
        const qint64 now = m_clock.wallNow().toSecsSinceEpoch();
        auto freshness = TileHeaders::freshness(reply->rawHeader("Cache-Control"),
                                                reply->rawHeader("Expires"),
                                                reply->rawHeader("ETag"),
                                                reply->rawHeader("Last-Modified"), now);
        if (!freshness) {
            settle(request, request->stale->image, false);
        } else {
            // A 304 may leave out the validators. The old ones are carried over, or the next
            // revalidation would have nothing to send and would download the tile again.
            if (freshness->etag.isEmpty()) freshness->etag = request->stale->freshness.etag;
            if (freshness->lastModified.isEmpty())
                freshness->lastModified = request->stale->freshness.lastModified;
            // The waiters hear of it once the new freshness is on disk, so that asking again
            // right after finds the tile fresh.
            auto* watcher = new QFutureWatcher<void>(this);
            connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, request] {
                watcher->deleteLater();
                settle(request, request->stale->image, false);
            });
            watcher->setFuture(QtConcurrent::run(
                [cache = m_cache, source = request->source, key = request->key,
                 f = *freshness] { cache.refresh(source, key, f); }));
        }
    } else {
        // Covers network errors, timeouts, oversized bodies, other status codes and a 304 without
        // a stale entry. An abandoned request is no fault of the tile, so it may be asked for
        // again at once.
        settle(request, {}, !request->dropped);
    }
    pump();
}

// The last step of a started request: it records or clears the failure, frees the id and answers
// the waiters. A success erases any earlier failure record.
void TileFetcher::settle(const RequestPtr& request, const QImage& image, bool failed) {
    if (failed)
        m_failed[request->id] = m_clock.now() + Clock::fromSeconds(m_options.negativeLifetime);
    else
        m_failed.erase(request->id);
    // The comparison makes sure that a newer request under the same id would not be removed in
    // place of this one.
    if (m_requests.value(request->id) == request) m_requests.remove(request->id);
    // A failed revalidation falls back to the stale image; a tile with no earlier copy gives its
    // waiters a null image.
    const QImage shown = image.isNull() && request->stale ? request->stale->image : image;
    for (const auto& w : request->waiters) w->resolve(shown);
    request->waiters.clear();
}

}  // namespace zavora
