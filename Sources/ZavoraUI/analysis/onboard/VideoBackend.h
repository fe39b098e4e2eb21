// The platform video player under an onboard card's player model: open a file and read its
// properties, show a picture, seek, play and pause. `OnboardPlayer` keeps the rules (status, load
// generation, clamping, one seek in flight, ticks); a backend only does what it is told and says
// what it showed. `MediaBackend` is the live one (Qt Multimedia); the tests drive a scripted one.
//
// Pictures: the backend keeps the picture on screen (`picture()`, with the video time at which
// that frame starts) and announces every new one with `frameShown`, while paused (the answer to
// a seek) and while playing (one per frame); the same frame made again at another size is
// announced with `pictureUpdated` only. A seek is answered with `seekFinished` carrying the
// ticket it was given and the start of the frame it put on screen (none when it could show
// nothing). `stopped` says that playback stopped by itself (the end of the file).
//
// Everything runs on the GUI thread; signals are emitted from the event loop, never inside the
// call that caused them.
#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>
#include <optional>

namespace zavora {

// What a video file holds: its length (seconds, above 0), its nominal frame rate (above 1) and
// the width-to-height ratio of its picture as shown (after the track's rotation).
struct VideoInfo {
    double duration = 0;
    double fps = 30;
    double aspect = 16.0 / 9.0;
    bool operator==(const VideoInfo&) const = default;
};

class VideoBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the regular file at `path` for playing, paused on its first frame; its properties,
    // or none when it cannot be played as a video. A later `open` or `close` makes an unfinished
    // one give none.
    virtual QCoro::Task<std::optional<VideoInfo>> open(QString path) = 0;
    // Reads the properties of the regular file at `path` without touching what is open.
    virtual QCoro::Task<std::optional<VideoInfo>> probe(QString path) = 0;
    // Detaches the file; the picture becomes empty.
    virtual void close() = 0;

    // Shows the frame that holds video time `seconds`, then answers with `seekFinished(ticket,…)`.
    // A seek asked while another is in flight takes its place: the older one puts nothing more on
    // screen and need not be answered.
    virtual void seek(double seconds, quint64 ticket) = 0;
    // A seek was given up (it took too long): the next one starts from a clean state.
    virtual void abandonSeek() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // The start of the frame on screen (seconds).
    virtual double position() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual bool muted() const = 0;

    // The picture on screen (null while nothing is shown) and the size it should be made at
    // (device pixels; empty: the video's own size).
    virtual QImage picture() const = 0;
    virtual void setPictureSize(QSize size) = 0;

signals:
    void frameShown(double start);
    void pictureUpdated();
    void seekFinished(quint64 ticket, std::optional<double> frameStart);
    void stopped();
};

}  // namespace zavora
