// The live video backend (see MediaBackend.h).
#include "ZavoraUI/analysis/onboard/MediaBackend.h"

#include <QAudioOutput>
#include <QCoroSignal>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "support/Clock.h"

namespace zavora {

// Turns the newest frame into an image of the wanted size on a thread of its own. A frame that
// arrives while another is being made waits; a newer one replaces it. The last frame made is
// kept, so that a new size makes it again.
class FrameWorker {
public:
    using Deliver = std::function<void(quint64 generation, QImage image, qint64 startUs,
                                       qint64 endUs, bool refresh)>;

    explicit FrameWorker(Deliver deliver)
        : m_deliver(std::move(deliver)), m_thread([this] { run(); }) {}

    ~FrameWorker() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void submit(const QVideoFrame& frame, quint64 generation) {
        {
            std::lock_guard lock(m_mutex);
            m_next = frame;
            m_nextGeneration = generation;
            m_refresh = false;
            m_has = true;
        }
        m_wake.notify_one();
    }

    void setSize(QSize size) {
        {
            std::lock_guard lock(m_mutex);
            if (size == m_size) return;
            m_size = size;
            if (m_has || !m_last.isValid()) return;
            m_next = m_last;
            m_nextGeneration = m_lastGeneration;
            m_refresh = true;
            m_has = true;
        }
        m_wake.notify_one();
    }

    void forget() {
        std::lock_guard lock(m_mutex);
        m_has = false;
        m_next = QVideoFrame();
        m_last = QVideoFrame();
    }

    // An image of `frame` that fits in `size` (keeping its shape), in the painter's fast format.
    static QImage image(QVideoFrame frame, QSize size) {
        QImage image = frame.toImage();
        if (image.isNull()) return image;
        if (!size.isEmpty() && image.size() != image.size().scaled(size, Qt::KeepAspectRatio))
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
        return image;
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_has; });
            if (m_stop) return;
            QVideoFrame frame = m_next;
            const quint64 generation = m_nextGeneration;
            const bool refresh = m_refresh;
            const QSize size = m_size;
            m_next = QVideoFrame();
            m_has = false;
            lock.unlock();
            QImage made = image(frame, size);
            if (!made.isNull()) m_deliver(generation, made, frame.startTime(), frame.endTime(), refresh);
            lock.lock();
            m_last = frame;
            m_lastGeneration = generation;
        }
    }

    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_has = false;
    bool m_refresh = false;
    QVideoFrame m_next;
    quint64 m_nextGeneration = 0;
    QVideoFrame m_last;
    quint64 m_lastGeneration = 0;
    QSize m_size;
    std::thread m_thread;
};

namespace {

// Released once by the player's answer or by the time-out; resumes its waiter through the event
// loop.
class Latch : public QObject {
    Q_OBJECT
public:
    void release() {
        if (m_released) return;
        m_released = true;
        QMetaObject::invokeMethod(this, &Latch::released, Qt::QueuedConnection);
    }
signals:
    void released();

private:
    bool m_released = false;
};

bool settled(QMediaPlayer::MediaStatus s) {
    return s != QMediaPlayer::LoadingMedia && s != QMediaPlayer::NoMedia;
}

// Waits until `player` has read the file it was given (or failed to), at most `timeout` on the
// clock. True when it is loaded.
QCoro::Task<bool> loaded(QPointer<QMediaPlayer> player, Clock& clock,
                         std::chrono::milliseconds timeout) {
    if (!player) co_return false;
    if (!settled(player->mediaStatus()) && player->error() == QMediaPlayer::NoError) {
        auto latch = std::make_unique<Latch>();
        Latch* l = latch.get();
        QObject::connect(player, &QMediaPlayer::mediaStatusChanged, l, [l](auto status) {
            if (settled(status)) l->release();
        });
        QObject::connect(player, &QMediaPlayer::errorOccurred, l, [l] { l->release(); });
        const auto timer = clock.schedule(timeout, [l] { l->release(); });
        co_await qCoro(l, &Latch::released);
        if (!player) co_return false;
    }
    const auto s = player->mediaStatus();
    co_return player->error() == QMediaPlayer::NoError &&
        (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia ||
         s == QMediaPlayer::BufferingMedia || s == QMediaPlayer::StalledMedia);
}

double frameRate(const QMediaPlayer& player) {
    double fps = player.metaData().value(QMediaMetaData::VideoFrameRate).toDouble();
    const auto tracks = player.videoTracks();
    if (!(fps > 1) && !tracks.isEmpty())
        fps = tracks.first().value(QMediaMetaData::VideoFrameRate).toDouble();
    return fps > 1 && std::isfinite(fps) ? fps : 30.0;
}

// The properties of what `player` loaded, or none when it holds no video of positive length.
std::optional<VideoInfo> infoOf(const QMediaPlayer& player) {
    if (!player.hasVideo()) return std::nullopt;
    const double duration = double(player.duration()) / 1000.0;
    if (!(duration > 0) || !std::isfinite(duration)) return std::nullopt;
    VideoInfo info;
    info.duration = duration;
    info.fps = frameRate(player);
    QSize size = player.metaData().value(QMediaMetaData::Resolution).toSize();
    const auto tracks = player.videoTracks();
    if (size.isEmpty() && !tracks.isEmpty())
        size = tracks.first().value(QMediaMetaData::Resolution).toSize();
    const int turn = player.metaData().value(QMediaMetaData::Orientation).toInt();
    if (turn % 180 != 0) size.transpose();
    if (size.width() > 0 && size.height() > 0)
        info.aspect = double(size.width()) / double(size.height());
    return info;
}

}  // namespace

MediaBackend::MediaBackend(Clock& clock, QObject* parent)
    : VideoBackend(parent),
      m_clock(clock),
      m_generation(std::make_shared<std::atomic<quint64>>(0)) {
    selectFfmpeg();
}

MediaBackend::~MediaBackend() {
    m_generation->fetch_add(1);
    m_player.reset();  // stops the renderer before the sink and the worker go
    m_sink.reset();
    m_audio.reset();
    m_worker.reset();
}

void MediaBackend::selectFfmpeg() {
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

QMediaPlayer& MediaBackend::player() {
    if (m_player) return *m_player;
    QPointer<MediaBackend> self(this);
    m_worker = std::make_unique<FrameWorker>(
        [self](quint64 generation, QImage image, qint64 startUs, qint64 endUs, bool refresh) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, image, startUs, endUs, refresh] {
                    if (self) self->received(generation, image, startUs, endUs, refresh);
                },
                Qt::QueuedConnection);
        });
    m_worker->setSize(m_pictureSize);
    m_player = std::make_unique<QMediaPlayer>();
    m_sink = std::make_unique<QVideoSink>();
    m_audio = std::make_unique<QAudioOutput>();
    m_audio->setMuted(m_muted);
    m_player->setAudioOutput(m_audio.get());
    m_player->setVideoSink(m_sink.get());
    FrameWorker* worker = m_worker.get();
    std::shared_ptr<std::atomic<quint64>> generation = m_generation;
    // On the renderer's thread: hand the frame to the worker and return at once.
    connect(
        m_sink.get(), &QVideoSink::videoFrameChanged, m_sink.get(),
        [worker, generation](const QVideoFrame& frame) {
            if (frame.isValid()) worker->submit(frame, generation->load());
        },
        Qt::DirectConnection);
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, &MediaBackend::statusChanged);
    connect(m_player.get(), &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) {
                if (state == QMediaPlayer::StoppedState && m_playing) {
                    m_playing = false;
                    m_needsReset = true;
                    emit stopped();
                }
            });
    return *m_player;
}

QCoro::Task<std::optional<VideoInfo>> MediaBackend::open(QString path) {
    close();
    const quint64 generation = m_generation->load();
    QPointer<MediaBackend> self(this);
    QPointer<QMediaPlayer> p(&player());
    p->setSource(QUrl::fromLocalFile(path));
    const bool ok = co_await loaded(p, m_clock, loadTimeout);
    if (!self || m_generation->load() != generation) co_return std::nullopt;
    const std::optional<VideoInfo> info = ok ? infoOf(*p) : std::nullopt;
    if (!info) co_return std::nullopt;
    m_fps = info->fps;
    m_durationUs = qint64(std::llround(info->duration * 1e6));
    p->pause();  // paused, showing the first frame: seeks answer from here on
    co_return info;
}

QCoro::Task<std::optional<VideoInfo>> MediaBackend::probe(QString path) {
    selectFfmpeg();
    QPointer<QMediaPlayer> p(new QMediaPlayer);
    p->setSource(QUrl::fromLocalFile(path));
    const bool ok = co_await loaded(p, m_clock, loadTimeout);
    std::optional<VideoInfo> info;
    if (p) {
        if (ok) info = infoOf(*p);
        p->deleteLater();
    }
    co_return info;
}

void MediaBackend::close() {
    m_generation->fetch_add(1);
    m_pending.reset();
    m_playing = false;
    m_needsReset = false;
    m_durationUs = 0;
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
    if (m_worker) m_worker->forget();
    const bool had = !m_picture.isNull();
    m_picture = QImage();
    m_pictureStartUs = m_pictureEndUs = -1;
    if (had) emit pictureUpdated();
}

void MediaBackend::seek(double seconds, quint64 ticket) {
    QMediaPlayer& p = player();
    const double frameUs = 1e6 / m_fps;
    const double wantedUs = std::max(0.0, seconds) * 1e6;
    // The frame on screen already holds the time: answer at once.
    if (!m_playing && !m_picture.isNull() && m_pictureStartUs >= 0 &&
        wantedUs >= double(m_pictureStartUs) &&
        wantedUs < double(m_pictureEndUs > m_pictureStartUs ? m_pictureEndUs
                                                           : m_pictureStartUs + frameUs)) {
        const double start = double(m_pictureStartUs) / 1e6;
        QMetaObject::invokeMethod(
            this, [this, ticket, start] { emit seekFinished(ticket, start); },
            Qt::QueuedConnection);
        return;
    }
    const double k = std::floor(std::max(0.0, seconds) * m_fps + 1e-3);
    const qint64 positionMs = k <= 0 ? 0 : qint64(std::floor((k - 0.5) * frameUs / 1000.0));
    if (m_needsReset || p.playbackState() == QMediaPlayer::StoppedState) reset();
    PendingSeek pending;
    pending.ticket = ticket;
    pending.positionMs = positionMs;
    pending.lowUs = positionMs * 1000 - qint64(frameUs);
    pending.highUs = positionMs * 1000 + qint64(frameUs);
    m_pending = pending;
    requestPosition(positionMs);
}

void MediaBackend::requestPosition(qint64 positionMs) { player().setPosition(positionMs); }

void MediaBackend::abandonSeek() {
    m_pending.reset();
    m_needsReset = true;
}

void MediaBackend::reset() {
    QMediaPlayer& p = player();
    p.stop();
    p.pause();
    m_needsReset = false;
}

void MediaBackend::play() {
    QMediaPlayer& p = player();
    if (m_needsReset || p.playbackState() == QMediaPlayer::StoppedState) {
        const qint64 at = qint64(std::llround(position() * 1000));
        reset();
        p.setPosition(at);
    }
    m_playing = true;
    p.play();
}

void MediaBackend::pause() {
    m_playing = false;
    if (m_player && m_player->playbackState() == QMediaPlayer::PlayingState) m_player->pause();
}

double MediaBackend::position() const {
    if (m_pictureStartUs >= 0) return double(m_pictureStartUs) / 1e6;
    return m_player ? double(m_player->position()) / 1000.0 : 0.0;
}

void MediaBackend::setMuted(bool muted) {
    m_muted = muted;
    if (m_audio) m_audio->setMuted(muted);
}

void MediaBackend::setPictureSize(QSize size) {
    m_pictureSize = size;
    if (m_worker) m_worker->setSize(size);
}

void MediaBackend::received(quint64 generation, QImage image, qint64 startUs, qint64 endUs,
                            bool refresh) {
    if (generation != m_generation->load()) return;
    m_picture = std::move(image);
    m_pictureStartUs = startUs;
    m_pictureEndUs = endUs;
    if (refresh) {
        emit pictureUpdated();
        return;
    }
    // The player has likely read the file to its end: the next seek must start it again.
    if (m_durationUs > 0 && startUs >= m_durationUs - endZoneUs) m_needsReset = true;
    emit frameShown(double(startUs) / 1e6);
    if (m_pending && startUs >= m_pending->lowUs && startUs <= m_pending->highUs) {
        const quint64 ticket = m_pending->ticket;
        m_pending.reset();
        emit seekFinished(ticket, double(startUs) / 1e6);
    }
}

void MediaBackend::statusChanged() {
    if (!m_player || m_player->mediaStatus() != QMediaPlayer::EndOfMedia) return;
    m_needsReset = true;
    if (m_playing) {
        m_playing = false;
        emit stopped();
    }
    if (!m_pending) return;
    // A seek past the last frame: step back towards the end of the picture, a few times.
    PendingSeek& s = *m_pending;
    const double frameMs = 1000.0 / m_fps;
    if (s.positionMs <= 0 || ++s.retries > 4) {
        const quint64 ticket = s.ticket;
        m_pending.reset();
        QMetaObject::invokeMethod(
            this, [this, ticket] { emit seekFinished(ticket, std::nullopt); },
            Qt::QueuedConnection);
        return;
    }
    const qint64 back = qint64(std::ceil(frameMs * double(1 << (2 * s.retries))));
    const qint64 at = std::max<qint64>(0, s.positionMs - back);
    s.lowUs = at * 1000 - qint64(frameMs * 1000);
    s.highUs = s.positionMs * 1000 + qint64(frameMs * 1000);
    s.positionMs = at;
    QMetaObject::invokeMethod(
        this,
        [this, at] {
            if (!m_pending || m_pending->positionMs != at) return;
            reset();
            requestPosition(at);
        },
        Qt::QueuedConnection);
}

}  // namespace zavora

#include "MediaBackend.moc"

