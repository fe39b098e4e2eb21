// The live video backend: Qt Multimedia's QMediaPlayer with a QVideoSink (the card draws every
// frame itself, so the gauges can lie over the picture and a grab captures both) and a
// QAudioOutput (muted on request). Qt 6.4 must use its FFmpeg backend: its default GStreamer
// backend crashes on the first player when GStreamer's base plugins are missing, so the program
// calls `selectFfmpeg()` before any multimedia object exists.
//
// Seeks are not the player's: shown paused, a frame took Qt 6.4's FFmpeg backend hundreds of
// milliseconds (often more than half a second), a step to the next frame as long as any other
// seek. A StillReader of this class decodes the frame asked for on a thread of its own (the
// newest request wins; a step or a dragged cursor decodes on from, or reuses, what it decoded
// last) and it goes on screen by the same path as the player's frames. The player only plays: a
// seek pauses it, and playback starts it from the frame on screen (the player shows the first frame
// starting at or after a position). A file whose frames cannot be decoded does not open.
//
// What Qt 6.4's FFmpeg backend does, and how this class lives with it:
// - Once its reader reached the end of the file (it reads ahead of the frame shown: a frame
//   shown in the last second, or the end of playback), it shows nothing more until the player is
//   stopped and paused again. After a frame within `endZone` of the end the backend does that
//   before the next play (a margin over the read-ahead seen, which is about a second).
// - Its word that the file ended can arrive after the player was stopped and sent elsewhere
//   (putting its position at the end): it ends playback only when the frame on screen is within
//   `endWord` of the end and no seek waits.
// - Frames decoded before a pause or a new position can arrive after it; a FrameGate keeps them
//   off screen (and playback from moving back), and lets only the decoded frame answer a seek.
// - Frames are handed over on the player's renderer thread. A worker thread of this class turns
//   the newest one into an image at the size the card draws (older ones waiting are dropped), so
//   neither the renderer nor the GUI thread pays the conversion; the image reaches the GUI thread
//   through its event loop.
// - The file's properties come from VideoProbe, read off the GUI thread (the player itself opens
//   files on the GUI thread and reports neither the stored rotation nor the video stream's own
//   length); frames are turned by that rotation as they are made. Only regular files are ever
//   opened, so a FIFO or a device cannot block either.
// - It hands FFmpeg a local file's name converted to Latin-1, so a path with a letter outside
//   ASCII ("~/Vídeos") never opens; and a file given as a QIODevice costs a buffer and a context
//   that it never frees. This class opens the file itself and gives the player the descriptor's
//   name ("/proc/self/fd/N"), plain ASCII, which FFmpeg opens as a file. And the backend keeps the
//   error of a failed load until it plays again: a load judges only the error said while it
//   loads.
// - Where the computer has no sound output, its audio thread crashes playing a file's sound, so
//   the player gets its QAudioOutput only when a sound output exists (looked at once, when the
//   player is made).
// - With no sound to follow, it plays behind the steady clock on a busy computer (each frame
//   shown late sets its clock back): a PlaybackPace nudges its rate while its frames fall behind.
// Time-outs (a load that never finishes) run on the injected clock.
#pragma once

#include <QPointer>
#include <QVideoFrame>
#include <atomic>
#include <memory>
#include <optional>

#include "ZavoraUI/analysis/onboard/FrameGate.h"
#include "ZavoraUI/analysis/onboard/PlaybackPace.h"
#include "ZavoraUI/analysis/onboard/StillDecoder.h"
#include "ZavoraUI/analysis/onboard/VideoBackend.h"

class QAudioOutput;
class QFile;
class QMediaPlayer;
class QVideoSink;

namespace zavora {

class Clock;
class FrameWorker;

class MediaBackend final : public VideoBackend {
    Q_OBJECT
public:
    // How long a file may take to load before it counts as unplayable.
    static constexpr std::chrono::milliseconds loadTimeout{15000};
    // How near the end a frame makes the next play start the player again.
    static constexpr qint64 endZoneUs = 5'000'000;
    // How near the end a frame or a seek must be for the player's word of the end to count.
    static constexpr qint64 endWordUs = 1'000'000;

    explicit MediaBackend(Clock& clock, QObject* parent = nullptr);
    ~MediaBackend() override;

    // QT_MEDIA_BACKEND=ffmpeg unless the user set the variable; call before the first
    // multimedia object is made (the program does it before QApplication).
    static void selectFfmpeg();

    QCoro::Task<std::optional<VideoInfo>> open(QString path) override;
    QCoro::Task<std::optional<VideoInfo>> probe(QString path) override;
    void close() override;
    void seek(double seconds, quint64 ticket) override;
    void abandonSeek() override;
    void play() override;
    void pause() override;
    double position() const override;
    void setMuted(bool muted) override;
    bool muted() const override { return m_muted; }
    QImage picture() const override { return m_picture; }
    void setPictureSize(QSize size) override;

    // The player itself (made on first use, with the worker thread that makes its pictures).
    QMediaPlayer& player();

private:
    struct PendingSeek {
        quint64 ticket = 0;
    };

    void received(quint64 generation, QVideoFrame frame, QImage image, bool refresh);
    // The reader's answer to the seek with `ticket` (made into `image`).
    void stillArrived(quint64 generation, quint64 ticket, std::optional<StillFrame> still,
                      QImage image);
    void statusChanged();
    void reset();
    void setPlaying(bool playing);
    // Starts the player (again from the frame on screen when it must be reset first).
    void startPlaying();
    void setRate(double rate);

    Clock& m_clock;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QFile> m_file;  // what the player reads, while a file is open
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<QAudioOutput> m_audio;
    std::unique_ptr<FrameWorker> m_worker;
    std::unique_ptr<StillReader> m_reader;  // while a file is open
    std::shared_ptr<std::atomic<quint64>> m_generation;
    std::optional<PendingSeek> m_pending;
    FrameGate m_gate;
    PlaybackPace m_pace;
    double m_rate = 1;  // the rate the player was asked to play at
    double m_fps = 30;
    qint64 m_durationUs = 0;
    // Where the video stream's clock starts: frames and Qt's player count from it, the card's
    // video time from the first frame.
    qint64 m_originUs = 0;
    bool m_playing = false;  // asked to play (the player starts once no seek waits)
    bool m_needsReset = false;
    bool m_resetting = false;
    bool m_playerBehind = false;  // the frame on screen is the reader's: the player is elsewhere
    bool m_muted = false;
    QSize m_pictureSize;
    QVideoFrame m_frame;  // the frame on screen, made again at a new size
    QImage m_picture;
    qint64 m_pictureStartUs = -1;
    qint64 m_pictureEndUs = -1;
};

}  // namespace zavora
