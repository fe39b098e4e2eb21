// The player model of one onboard card: it opens a video file by path, learns its length, frame
// rate and aspect, plays and pauses it, reports the playing position once per frame shown, and
// seeks to a video time with one seek in flight at a time. A newer target (the chart cursor
// dragged) takes the place of the seek in flight, which the backend then gives up, so the frame
// of a drag's last move waits for no older one; but once no frame came on screen for
// `freshAtMost` the seek in flight is let finish and only the newest target runs after it, so a
// long drag still shows a frame now and then. All times are video times in seconds from the start
// of the file; the telemetry side is the card's.
//
// The platform player is a `VideoBackend` (live: MediaBackend; tests: a scripted one). A load or a
// seek answer that belongs to an older load (`loadID`, raised by every close) is dropped. A seek
// that gets no answer within `seekTimeout` on the injected clock is given up, so a stuck decoder
// never stops the card from following the cursor. A path that exists but is not a regular file
// (a folder, a FIFO, a device) is never handed to the backend: it is unplayable at once.
//
// After a seek the model keeps, as its position, the start of the frame put on screen (when no
// newer request waits), so that what is stored from `current` is what the user sees. Playback
// only moves forward from there: a frame shown that starts before the seek's frame or the last
// tick (a late frame of the platform player's) does not tick.
// GUI thread only.
#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ZavoraUI/analysis/onboard/VideoBackend.h"

namespace zavora {

class Clock;
class ClockTimer;

class OnboardPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(zavora::OnboardPlayer::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double fps READ fps NOTIFY fpsChanged)
    Q_PROPERTY(double aspect READ aspect NOTIFY aspectChanged)
    Q_PROPERTY(double current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)

public:
    enum class Status { empty, loading, ready, missing, unplayable };
    Q_ENUM(Status)

    static constexpr std::chrono::milliseconds seekTimeout{3000};
    // How long newer targets may keep taking the place of the seek in flight since the last frame
    // a seek put on screen (or since seeking began).
    static constexpr std::chrono::milliseconds freshAtMost{200};

    OnboardPlayer(std::unique_ptr<VideoBackend> backend, Clock& clock, QObject* parent = nullptr);
    ~OnboardPlayer() override;

    Status status() const { return m_status; }
    double duration() const { return m_duration; }
    double fps() const { return m_fps; }
    double aspect() const { return m_aspect; }
    double current() const { return m_current; }
    bool isPlaying() const { return m_isPlaying; }
    // The newest seek target not reached yet, and whether a seek is in flight.
    std::optional<double> wanted() const { return m_wanted; }
    bool seeking() const { return m_seeking; }
    quint64 loadID() const { return m_loadID; }

    // Called with the video time of every frame shown while playing (no seek in flight), after
    // `current` took that value.
    std::function<void(double)> onTick;

    VideoBackend& backend() const { return *m_backend; }
    QImage picture() const { return m_backend->picture(); }

    // Replaces what is loaded by the file at `path`; none only closes. Returns when the load
    // finished, failed or was overtaken; the outcome is in `status`.
    QCoro::Task<> load(std::optional<QString> path);
    void close();
    void play();
    void pause();
    // Asks for the frame at `seconds`, clamped to the video (0 up to half a frame before the
    // end; no upper bound while nothing is loaded; NaN is 0). `current` takes the target at once.
    void seek(double seconds);
    void setMuted(bool muted) { m_backend->setMuted(muted); }
    bool muted() const { return m_backend->muted(); }

    // The properties of the file at `path`, or none when it is not a regular file or not a video
    // (the check behind attaching a file).
    QCoro::Task<std::optional<VideoInfo>> info(QString path);
    // Whether `path` names a regular file (after following links).
    static bool regularFile(const QString& path);

signals:
    void statusChanged();
    void durationChanged();
    void fpsChanged();
    void aspectChanged();
    void currentChanged();
    void isPlayingChanged();
    void pictureChanged();

private:
    void setStatus(Status s);
    void setDuration(double d);
    void setFps(double f);
    void setAspect(double a);
    void setCurrent(double c);
    void setIsPlaying(bool p);
    void pump();
    void finished(quint64 ticket, std::optional<double> frameStart);
    void timedOut(quint64 ticket);
    void tick(double seconds);

    std::unique_ptr<VideoBackend> m_backend;
    Clock& m_clock;
    Status m_status = Status::empty;
    double m_duration = 0;
    double m_fps = 30;
    double m_aspect = 16.0 / 9.0;
    double m_current = 0;
    bool m_isPlaying = false;
    std::optional<double> m_wanted;
    bool m_seeking = false;
    double m_inFlight = 0;       // the target of the seek in flight
    std::optional<double> m_floor;  // the start of the seek's frame or the last tick
    quint64 m_ticket = 0;        // the seek in flight
    std::chrono::steady_clock::time_point m_freshSince;  // the last seek's frame, or seeking began
    quint64 m_loadID = 0;
    std::unique_ptr<ClockTimer> m_seekTimer;
};

}  // namespace zavora
