// The onboard player model (see OnboardPlayer.h).
#include "ZavoraUI/analysis/onboard/OnboardPlayer.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "support/Clock.h"

namespace zavora {

// Turns load, play and seek requests into backend calls, and the backend's answers into property
// changes. A seek leaves its target in m_wanted, pump() sends it under a new ticket, and
// finished() or timedOut() ends it and sends a newer target if one waits. Frames shown reach
// tick(), which ignores them while a seek is in flight. Each load() starts with close(), whose
// raised m_loadID tells an earlier load, once its await returns, that it was overtaken.
OnboardPlayer::OnboardPlayer(std::unique_ptr<VideoBackend> backend, Clock& clock, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)), m_clock(clock) {
    // The unique_ptr is the sole owner; a QObject parent would delete the backend a second time.
    m_backend->setParent(nullptr);
    connect(m_backend.get(), &VideoBackend::seekFinished, this, &OnboardPlayer::finished);
    connect(m_backend.get(), &VideoBackend::frameShown, this, [this](double start) {
        emit pictureChanged();
        tick(start);
    });
    connect(m_backend.get(), &VideoBackend::pictureUpdated, this, &OnboardPlayer::pictureChanged);
    connect(m_backend.get(), &VideoBackend::stopped, this, [this] { setIsPlaying(false); });
}

OnboardPlayer::~OnboardPlayer() {
    // The timer's callback holds a bare `this`, so it goes first; the disconnect keeps the
    // backend, destroyed later with the members, from signalling a half-destroyed player.
    m_seekTimer.reset();
    m_backend->disconnect(this);
}

bool OnboardPlayer::regularFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

QCoro::Task<> OnboardPlayer::load(std::optional<QString> path) {
    close();
    if (!path) co_return;
    if (!QFileInfo::exists(*path)) {
        setStatus(Status::missing);
        co_return;
    }
    setStatus(Status::loading);
    const quint64 generation = m_loadID;
    // The player may be destroyed while the open is awaited, so `self` is tested before any member
    // is read.
    QPointer<OnboardPlayer> self(this);
    std::optional<VideoInfo> info;
    if (regularFile(*path)) info = co_await m_backend->open(*path);
    if (!self || m_loadID != generation) co_return;
    if (!info) {
        m_backend->close();
        setStatus(Status::unplayable);
        co_return;
    }
    // The properties are set before the status, so a slot on statusChanged that sees `ready` reads
    // the new file's values.
    setDuration(info->duration);
    setFps(info->fps);
    setAspect(info->aspect);
    setStatus(Status::ready);
    emit pictureChanged();
    // A seek asked for during loading only left its target in m_wanted; it is sent now.
    if (m_wanted) pump();
}

QCoro::Task<std::optional<VideoInfo>> OnboardPlayer::info(QString path) {
    if (!regularFile(path)) co_return std::nullopt;
    const std::optional<VideoInfo> read = co_await m_backend->probe(path);
    co_return read;
}

void OnboardPlayer::close() {
    ++m_loadID;
    pause();
    m_seekTimer.reset();
    m_wanted.reset();
    // m_ticket is not reset here, so a late answer from the old load cannot match a seek of the
    // next one.
    m_seeking = false;
    m_floor.reset();
    m_backend->close();
    setStatus(Status::empty);
    setDuration(0);
    setCurrent(0);
    emit pictureChanged();
}

void OnboardPlayer::play() {
    if (m_status != Status::ready) return;
    // The flag is raised before the backend starts, because tick() drops frames while it is down.
    setIsPlaying(true);
    m_backend->play();
}

void OnboardPlayer::pause() {
    if (!m_isPlaying) return;
    m_backend->pause();
    setIsPlaying(false);
    // During a seek `current` already holds the target, which the backend's position would
    // overwrite.
    if (!m_seeking) setCurrent(m_backend->position());
}

void OnboardPlayer::seek(double seconds) {
    double upper = std::numeric_limits<double>::infinity();
    // With 10 s at 25 fps the limit is 10 - 0.02 = 9.98. The max keeps the clamp's range valid for
    // a video shorter than half a frame.
    if (m_duration > 0) upper = std::max(m_duration - 0.5 / m_fps, 0.0);
    const double target = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, upper);
    m_wanted = target;
    setCurrent(target);
    // Set only when no seek is in flight, so a continuing drag does not restart the window: a
    // different target 150 ms later replaces the seek, one at 200 ms waits for it.
    if (!m_seeking) m_freshSince = m_clock.now();
    if (m_status != Status::ready) return;
    // While the picture is fresh, the newer target takes the place of the seek in flight (its
    // answer, if any comes, no longer counts).
    if (m_seeking && target != m_inFlight && m_clock.now() - m_freshSince < freshAtMost)
        m_seeking = false;
    pump();
}

void OnboardPlayer::pump() {
    if (m_seeking || !m_wanted) return;
    m_inFlight = *m_wanted;
    // All the state is in place before the backend is called, so an answer given from within that
    // call is accepted.
    m_seeking = true;
    const quint64 ticket = ++m_ticket;
    m_seekTimer = m_clock.schedule(seekTimeout, [this, ticket] { timedOut(ticket); });
    m_backend->seek(m_inFlight, ticket);
}

void OnboardPlayer::finished(quint64 ticket, std::optional<double> frameStart) {
    if (!m_seeking || ticket != m_ticket) return;  // an older load's, or a seek given up
    m_seekTimer.reset();
    m_seeking = false;
    m_freshSince = m_clock.now();
    m_floor = frameStart;
    // The exact comparison holds because m_inFlight was copied from m_wanted; a difference means a
    // newer target came meanwhile, which pump() sends.
    if (m_wanted && *m_wanted == m_inFlight) {
        m_wanted.reset();
        if (!m_isPlaying && frameStart && std::isfinite(*frameStart)) setCurrent(*frameStart);
        return;
    }
    pump();
}

void OnboardPlayer::timedOut(quint64 ticket) {
    if (!m_seeking || ticket != m_ticket) return;
    // Abandoned before finished(), which may start the next seek at once; the other way round, the
    // new seek would be the one abandoned.
    m_backend->abandonSeek();
    finished(ticket, std::nullopt);
}

void OnboardPlayer::tick(double seconds) {
    if (!m_isPlaying || m_seeking || !std::isfinite(seconds)) return;
    // After a seek that landed on 4.00, a frame at 3.96 is dropped, while one at 4.04 ticks and
    // becomes the new floor.
    if (m_floor && seconds < *m_floor) return;  // a frame from before the seek, or behind
    m_floor = seconds;
    setCurrent(seconds);
    if (onTick) onTick(seconds);
}

void OnboardPlayer::setStatus(Status s) {
    if (s == m_status) return;
    m_status = s;
    emit statusChanged();
}

void OnboardPlayer::setDuration(double d) {
    if (d == m_duration) return;
    m_duration = d;
    emit durationChanged();
}

void OnboardPlayer::setFps(double f) {
    if (f == m_fps) return;
    m_fps = f;
    emit fpsChanged();
}

void OnboardPlayer::setAspect(double a) {
    if (a == m_aspect) return;
    m_aspect = a;
    emit aspectChanged();
}

void OnboardPlayer::setCurrent(double c) {
    if (c == m_current) return;
    m_current = c;
    emit currentChanged();
}

void OnboardPlayer::setIsPlaying(bool p) {
    if (p == m_isPlaying) return;
    m_isPlaying = p;
    emit isPlayingChanged();
}

}  // namespace zavora
