// The live video backend (see MediaBackend.h).
#include "ZavoraUI/analysis/onboard/MediaBackend.h"

#include <QAudioOutput>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QTransform>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ZavoraUI/analysis/onboard/StillDecoder.h"
#include "ZavoraUI/analysis/onboard/VideoProbe.h"
#include "support/Clock.h"

namespace zavora {

namespace {

// The name under which the player opens a file this process holds open: its descriptor's.
QString descriptorPath(int descriptor) {
    return QStringLiteral("/proc/self/fd/") + QString::number(descriptor);
}

}  // namespace

// Turns the newest frame into an image of the wanted size on a thread of its own. A frame that
// arrives while another is being made waits; a newer one replaces it. A frame already on screen
// is made again at a new size on request (a refresh), unless a new frame waits, which is made at
// that size anyway.
class FrameWorker {
public:
    using Deliver =
        std::function<void(quint64 generation, QVideoFrame frame, QImage image, bool refresh)>;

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

    // Whether the size changed.
    bool setSize(QSize size) {
        std::lock_guard lock(m_mutex);
        if (size == m_size) return false;
        m_size = size;
        return true;
    }

    void refresh(const QVideoFrame& frame, quint64 generation) {
        {
            std::lock_guard lock(m_mutex);
            if (m_has) return;
            m_next = frame;
            m_nextGeneration = generation;
            m_refresh = true;
            m_has = true;
        }
        m_wake.notify_one();
    }

    // Quarter turns (degrees, clockwise) the frames are shown turned by.
    void setRotation(int degrees) {
        std::lock_guard lock(m_mutex);
        m_rotation = degrees;
    }

    // An image of `frame` as this worker would make it now (on the caller's thread).
    QImage imageNow(const QVideoFrame& frame) {
        QSize size;
        int rotation = 0;
        {
            std::lock_guard lock(m_mutex);
            size = m_size;
            rotation = m_rotation;
        }
        return image(frame, size, rotation);
    }

    void forget() {
        std::lock_guard lock(m_mutex);
        m_has = false;
        m_next = QVideoFrame();
    }

    // An image of `frame` turned by `rotation` that fits in `size` (keeping its shape), in the
    // painter's fast format. It is scaled before it is turned, so a turn costs little; a YUV
    // frame is scaled as it is made into an image.
    static QImage image(QVideoFrame frame, QSize size, int rotation) {
        const QSize fit = rotation % 180 ? size.transposed() : size;
        QImage image = scaledPicture(frame, fit);
        if (image.isNull()) image = frame.toImage();
        if (image.isNull()) return image;
        if (!fit.isEmpty() && image.size() != image.size().scaled(fit, Qt::KeepAspectRatio))
            image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (rotation) image = image.transformed(QTransform().rotate(rotation));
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
            const int rotation = m_rotation;
            m_next = QVideoFrame();
            m_has = false;
            lock.unlock();
            QImage made = image(frame, size, rotation);
            if (!made.isNull()) m_deliver(generation, std::move(frame), std::move(made), refresh);
            lock.lock();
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
    QSize m_size;
    int m_rotation = 0;
    std::thread m_thread;
};

namespace {

bool settled(QMediaPlayer::MediaStatus s) {
    return s != QMediaPlayer::LoadingMedia && s != QMediaPlayer::NoMedia;
}

// Watches one load of a player, set up before the player is given the file: released once by the
// player's answer or by the time-out, it resumes its waiter through the event loop. Qt 6.4's
// player keeps the error of an earlier load (until it plays again), so only an error said during
// this load counts as this load's failure.
class LoadWatch : public QObject {
    Q_OBJECT
public:
    explicit LoadWatch(QMediaPlayer* player) {
        connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](auto status) {
            if (settled(status)) release();
        });
        connect(player, &QObject::destroyed, this, &LoadWatch::release);
        connect(player, &QMediaPlayer::errorOccurred, this, [this] {
            m_failed = true;
            release();
        });
    }
    bool failed() const { return m_failed; }
    bool isReleased() const { return m_released; }
    void release() {
        if (m_released) return;
        m_released = true;
        QMetaObject::invokeMethod(this, &LoadWatch::released, Qt::QueuedConnection);
    }
signals:
    void released();

private:
    bool m_failed = false;
    bool m_released = false;
};

// Waits until `player` has read the file it was given (or failed to), at most `timeout` on the
// clock. True when it is loaded.
QCoro::Task<bool> loaded(QPointer<QMediaPlayer> player, std::unique_ptr<LoadWatch> watch,
                         Clock& clock, std::chrono::milliseconds timeout) {
    if (!player) co_return false;
    if (!watch->isReleased() && !settled(player->mediaStatus())) {
        LoadWatch* w = watch.get();
        const auto timer = clock.schedule(timeout, [w] { w->release(); });
        co_await qCoro(w, &LoadWatch::released);
        if (!player) co_return false;
    }
    const auto s = player->mediaStatus();
    co_return !watch->failed() &&
        (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia ||
         s == QMediaPlayer::BufferingMedia || s == QMediaPlayer::StalledMedia);
}

// A file's properties and its opened decoder (which decoded the first frame), read off the GUI
// thread; none when it is not a video this program can decode.
struct Probed {
    VideoProbe probe;
    std::shared_ptr<StillDecoder> decoder;
};

QCoro::Task<std::optional<Probed>> probed(QString path) {
    QFuture<std::optional<Probed>> reading = QtConcurrent::run([path]() -> std::optional<Probed> {
        std::optional<VideoProbe> probe = VideoProbe::read(path);
        if (!probe) return std::nullopt;
        std::shared_ptr<StillDecoder> decoder = StillDecoder::open(path);
        if (!decoder) return std::nullopt;
        return Probed{*probe, std::move(decoder)};
    });
    std::optional<Probed> read = co_await reading;
    co_return read;
}

VideoInfo infoOf(const VideoProbe& p) { return {p.duration, p.fps, p.aspect()}; }

}  // namespace

MediaBackend::MediaBackend(Clock& clock, QObject* parent)
    : VideoBackend(parent),
      m_clock(clock),
      m_generation(std::make_shared<std::atomic<quint64>>(0)) {
    selectFfmpeg();
}

MediaBackend::~MediaBackend() {
    m_generation->fetch_add(1);
    m_reader.reset();
    m_player.reset();  // stops the renderer before the sink and the worker go
    m_file.reset();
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
        [self](quint64 generation, QVideoFrame frame, QImage image, bool refresh) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, frame, image, refresh] {
                    if (self) self->received(generation, frame, image, refresh);
                },
                Qt::QueuedConnection);
        });
    m_worker->setSize(m_pictureSize);
    m_player = std::make_unique<QMediaPlayer>();
    m_sink = std::make_unique<QVideoSink>();
    // Qt 6.4's FFmpeg backend crashes playing a file's sound where the computer has no sound
    // output (its audio thread writes to the device it failed to open): the sound is played only
    // where there is a device to play it on.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        m_audio = std::make_unique<QAudioOutput>();
        m_audio->setMuted(m_muted);
        m_player->setAudioOutput(m_audio.get());
    }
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
                if (state == QMediaPlayer::StoppedState && m_playing && !m_resetting &&
                    m_player->playbackState() == QMediaPlayer::StoppedState) {
                    setPlaying(false);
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
    std::optional<Probed> read = co_await probed(path);
    if (!self || m_generation->load() != generation || !read) co_return std::nullopt;
    const VideoProbe* probe = &read->probe;
    // The player reads the file this class opened, by the name the system gives its descriptor
    // ("/proc/self/fd/N"): Qt 6.4's FFmpeg backend hands FFmpeg a local file's name converted to
    // Latin-1, so a path with a letter outside ASCII ("~/Vídeos") would name another file, or
    // none; and a file handed over as a QIODevice (setSourceDevice) costs the read buffer and the
    // context the backend makes for the device, which it never frees. FFmpeg opens the
    // descriptor's name as a file of its own (with its own position): the file opened here, even
    // if its path is renamed or replaced meanwhile.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly) || file->handle() < 0) co_return std::nullopt;
    QPointer<QMediaPlayer> p(&player());
    auto watch = std::make_unique<LoadWatch>(p);
    p->setSource(QUrl::fromLocalFile(descriptorPath(file->handle())));
    m_file = std::move(file);
    const bool ok = co_await loaded(p, std::move(watch), m_clock, loadTimeout);
    if (!self || m_generation->load() != generation || !ok || !p->hasVideo()) co_return std::nullopt;
    m_fps = probe->fps;
    m_durationUs = qint64(std::llround(probe->duration * 1e6));
    m_originUs = read->decoder->firstUs();
    m_worker->setRotation(probe->rotation);
    // The paused pictures: made into images at the card's size on the reader's thread, like the
    // player's frames on the worker's.
    FrameWorker* worker = m_worker.get();
    m_reader = std::make_unique<StillReader>(
        std::move(read->decoder),
        [this, worker, generation](quint64 ticket, std::optional<StillFrame> still) {
            QImage image = still ? worker->imageNow(still->frame) : QImage();
            QMetaObject::invokeMethod(
                this,
                [this, generation, ticket, still = std::move(still), image = std::move(image)] {
                    stillArrived(generation, ticket, still, image);
                },
                Qt::QueuedConnection);
        });
    p->pause();  // paused, showing the first frame
    co_return infoOf(*probe);
}

QCoro::Task<std::optional<VideoInfo>> MediaBackend::probe(QString path) {
    const std::optional<Probed> read = co_await probed(path);
    if (!read) co_return std::nullopt;
    co_return infoOf(read->probe);
}

void MediaBackend::close() {
    m_generation->fetch_add(1);
    m_reader.reset();
    m_playerBehind = false;
    m_pending.reset();
    m_gate.clear();
    m_frame = QVideoFrame();
    m_playing = false;
    m_needsReset = false;
    m_durationUs = 0;
    m_originUs = 0;
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
    m_file.reset();  // after the player let go of it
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
        // A seek still in flight (one this one takes the place of) puts nothing on screen.
        if (m_pending) {
            m_pending.reset();
            m_gate.giveUp();
        }
        const double start = double(m_pictureStartUs) / 1e6;
        QMetaObject::invokeMethod(
            this, [this, ticket, start] { emit seekFinished(ticket, start); },
            Qt::QueuedConnection);
        return;
    }
    if (!m_reader) {  // nothing open
        QMetaObject::invokeMethod(
            this, [this, ticket] { emit seekFinished(ticket, std::nullopt); },
            Qt::QueuedConnection);
        return;
    }
    // The player pauses; playback, when asked for, starts again from the seek's frame.
    if (p.playbackState() == QMediaPlayer::PlayingState) p.pause();
    m_pending = PendingSeek{ticket};
    m_gate.giveUp();
    m_reader->request(qint64(std::llround(wantedUs)) + m_originUs, ticket);
}

void MediaBackend::stillArrived(quint64 generation, quint64 ticket, std::optional<StillFrame> still,
                                QImage image) {
    if (generation != m_generation->load() || !m_pending || m_pending->ticket != ticket) return;
    if (!still || image.isNull()) {
        m_pending.reset();
        emit seekFinished(ticket, std::nullopt);
        return;
    }
    // This frame, and no late one of the player's, answers the seek.
    m_gate.expect(still->startUs - m_originUs, still->startUs - m_originUs);
    m_playerBehind = true;
    received(generation, still->frame, std::move(image), false);
}

void MediaBackend::abandonSeek() {
    m_pending.reset();
    m_gate.giveUp();
    if (m_playing) startPlaying();
}

void MediaBackend::reset() {
    QMediaPlayer& p = player();
    m_resetting = true;
    p.stop();
    p.pause();
    m_resetting = false;
    m_needsReset = false;
}

void MediaBackend::setPlaying(bool playing) {
    m_playing = playing;
    m_gate.setPlaying(playing);
}

void MediaBackend::play() {
    setPlaying(true);
    if (!m_pending) startPlaying();  // else once the seek's frame is on screen
}

void MediaBackend::startPlaying() {
    QMediaPlayer& p = player();
    const bool stopped = m_needsReset || p.playbackState() == QMediaPlayer::StoppedState;
    if (stopped || m_playerBehind) {
        // From the frame on screen: the player goes to the first frame starting at or after a
        // position.
        const qint64 at = qint64(std::floor((position() * 1e6 + double(m_originUs)) / 1000));
        if (stopped) reset();
        p.setPosition(at);
        m_playerBehind = false;
    }
    m_pace.restart();
    setRate(1);
    p.play();
}

void MediaBackend::setRate(double rate) {
    // Small changes are not worth a word to the player.
    if (!m_player || std::abs(rate - m_rate) < (rate == 1 ? 1e-9 : 0.002)) return;
    m_rate = rate;
    m_player->setPlaybackRate(rate);
}

void MediaBackend::pause() {
    setPlaying(false);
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
    if (m_worker && m_worker->setSize(size) && m_frame.isValid())
        m_worker->refresh(m_frame, m_generation->load());
}

void MediaBackend::received(quint64 generation, QVideoFrame frame, QImage image, bool refresh) {
    if (generation != m_generation->load()) return;
    const qint64 startUs = frame.startTime() - m_originUs;
    if (refresh) {
        if (startUs != m_pictureStartUs) return;  // another frame came on screen meanwhile
        m_picture = std::move(image);
        emit pictureUpdated();
        return;
    }
    const FrameGate::Verdict verdict = m_gate.offer(startUs);
    if (verdict == FrameGate::Verdict::drop) return;
    // A frame of the player's own while it plays: keep it at the clock's pace when it follows no
    // sound.
    if (verdict == FrameGate::Verdict::show && m_playing && !m_pending && m_player &&
        m_player->playbackState() == QMediaPlayer::PlayingState &&
        (!m_audio || !m_player->hasAudio()))
        setRate(m_pace.shown(startUs, m_clock.now()));
    m_frame = std::move(frame);
    m_picture = std::move(image);
    m_pictureStartUs = startUs;
    m_pictureEndUs = m_frame.endTime() - m_originUs;
    // The player has likely read the file to its end: the next seek must start it again.
    if (m_durationUs > 0 && startUs >= m_durationUs - endZoneUs) m_needsReset = true;
    emit frameShown(double(startUs) / 1e6);
    if (verdict == FrameGate::Verdict::answer && m_pending) {
        const quint64 ticket = m_pending->ticket;
        m_pending.reset();
        if (m_playing) startPlaying();
        emit seekFinished(ticket, double(startUs) / 1e6);
    }
}

void MediaBackend::statusChanged() {
    if (!m_player || m_player->mediaStatus() != QMediaPlayer::EndOfMedia) return;
    m_needsReset = true;
    // The word of the end can come late, after the player was stopped and sent elsewhere (and it
    // then puts the position at the end): it ends playback only when the frame on screen is near
    // the end and no seek waits.
    if (m_playing && !m_pending && m_pictureStartUs >= m_durationUs - endWordUs) {
        setPlaying(false);
        emit stopped();
    }
}

}  // namespace zavora

#include "MediaBackend.moc"

