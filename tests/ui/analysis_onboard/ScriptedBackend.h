// A video backend that does what the test says: opens finish when the test answers them, seeks
// wait for their frame until the test shows it, playback runs frame by frame on the test's call.
// It records every request, so a test sees which seeks reached the platform player.
#pragma once

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <deque>
#include <memory>

#include "ZavoraUI/analysis/onboard/OnboardPlayer.h"
#include "ZavoraUI/analysis/onboard/VideoBackend.h"

namespace zavora::test {

class ScriptedBackend final : public VideoBackend {
public:
    struct Seek {
        double seconds;
        quint64 ticket;
    };

    // ---- What the player asked
    QStringList opened;    // paths given to open
    QStringList probed;    // paths given to probe
    std::vector<Seek> seeks;
    int plays = 0;
    int pauses = 0;
    int closes = 0;
    int abandoned = 0;
    bool playing = false;
    bool isMuted = false;
    QSize pictureSize;

    // ---- Answers
    // Opens answer at once with this when set; otherwise they wait for `finishOpen`.
    std::optional<std::optional<VideoInfo>> openAnswer;
    // Probes answer with this.
    std::optional<VideoInfo> probeAnswer = VideoInfo{10, 30, 16.0 / 9.0};
    // Seeks answer at once (through the event loop) with the frame holding the time when set.
    bool autoFrames = false;
    double fps = 30;

    void finishOpen(std::optional<VideoInfo> info, std::size_t i = 0) {
        auto& p = *m_opens.at(i);
        p.addResult(info);
        p.finish();
    }
    // Shows the frame that starts at `start` (answering the pending seek when there is one).
    void show(double start, bool answerSeek = true) {
        m_position = start;
        m_picture = QImage(16, 9, QImage::Format_RGB32);
        m_picture.fill(Qt::darkGray);
        emit frameShown(start);
        if (answerSeek && m_pending) {
            const quint64 t = *m_pending;
            m_pending.reset();
            emit seekFinished(t, start);
        }
    }
    // The start of the frame holding `seconds`.
    double frameStart(double seconds) const { return std::floor(seconds * fps + 1e-9) / fps; }
    // Answers the pending seek with the frame of its time.
    void answer() { show(frameStart(seeks.back().seconds)); }
    bool pending() const { return m_pending.has_value(); }
    void stopByItself() {
        playing = false;
        emit stopped();
    }

    QCoro::Task<std::optional<VideoInfo>> open(QString path) override {
        opened.append(path);
        if (openAnswer) co_return *openAnswer;
        auto promise = std::make_shared<QPromise<std::optional<VideoInfo>>>();
        promise->start();
        m_opens.push_back(promise);
        QFuture<std::optional<VideoInfo>> future = promise->future();
        const std::optional<VideoInfo> info = co_await future;
        co_return info;
    }
    QCoro::Task<std::optional<VideoInfo>> probe(QString path) override {
        probed.append(path);
        const std::optional<VideoInfo> answer = probeAnswer;
        co_return answer;
    }
    void close() override {
        ++closes;
        playing = false;
        m_pending.reset();
        m_picture = QImage();
    }
    void seek(double seconds, quint64 ticket) override {
        seeks.push_back({seconds, ticket});
        m_pending = ticket;
        if (autoFrames) {
            QMetaObject::invokeMethod(
                this, [this, seconds, ticket] {
                    if (m_pending == ticket) show(frameStart(seconds));
                },
                Qt::QueuedConnection);
        }
    }
    void abandonSeek() override {
        ++abandoned;
        m_pending.reset();
    }
    void play() override {
        ++plays;
        playing = true;
    }
    void pause() override {
        ++pauses;
        playing = false;
    }
    double position() const override { return m_position; }
    void setMuted(bool muted) override { isMuted = muted; }
    bool muted() const override { return isMuted; }
    QImage picture() const override { return m_picture; }
    void setPictureSize(QSize size) override { pictureSize = size; }

private:
    std::deque<std::shared_ptr<QPromise<std::optional<VideoInfo>>>> m_opens;
    std::optional<quint64> m_pending;
    double m_position = 0;
    QImage m_picture;
};

// A player over a scripted backend (kept as a plain pointer: the player owns it).
struct ScriptedPlayer {
    ScriptedBackend* backend;
    std::unique_ptr<OnboardPlayer> player;
};

// Runs `player.info(path)` into `out`, setting `done` when it answered. (A coroutine function,
// not a lambda: a lambda's captures would go with the temporary closure at its first wait.)
inline QCoro::Task<> infoInto(OnboardPlayer& player, QString path, std::optional<VideoInfo>& out,
                              bool& done) {
    out = co_await player.info(path);
    done = true;
}

inline ScriptedPlayer scriptedPlayer(Clock& clock) {
    auto backend = std::make_unique<ScriptedBackend>();
    ScriptedBackend* raw = backend.get();
    return {raw, std::make_unique<OnboardPlayer>(std::move(backend), clock)};
}

}  // namespace zavora::test
