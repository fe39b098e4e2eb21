// The player model over a scripted backend: loading and its generations, what is not a regular
// file, clamped seeks with one in flight and the newest request winning, the position kept after
// a seek, ticks only while playing, pausing, closing, and a seek given up on the fake clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <sys/stat.h>

#include "ScriptedBackend.h"
#include "support/Clock.h"

using namespace zavora;
using namespace zavora::test;
using Status = OnboardPlayer::Status;

namespace {

template <class F>
bool spin(F done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A folder with a file "clip.mp4" (its bytes do not matter to a scripted backend).
struct Files {
    QTemporaryDir dir;
    QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    QString other = dir.filePath(QStringLiteral("other.mp4"));
    Files() {
        for (const QString& p : {clip, other}) {
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
    }
};

struct Loaded {
    FakeClock clock;
    Files files;
    ScriptedPlayer sp = scriptedPlayer(clock);
    ScriptedBackend& backend = *sp.backend;
    OnboardPlayer& player = *sp.player;

    explicit Loaded(VideoInfo info = {10, 25, 16.0 / 9.0}) {
        backend.openAnswer = std::optional<VideoInfo>(info);
        player.load(files.clip);
    }
};

TEST(PlayerLoad, ReadyWithTheFilesPropertiesOrUnplayable) {
    Loaded l({12.5, 59.94, 0.5625});
    EXPECT_EQ(l.player.status(), Status::ready);
    EXPECT_EQ(l.player.duration(), 12.5);
    EXPECT_EQ(l.player.fps(), 59.94);
    EXPECT_EQ(l.player.aspect(), 0.5625);
    EXPECT_EQ(l.backend.opened, QStringList{l.files.clip});

    FakeClock clock;
    Files files;
    auto sp = scriptedPlayer(clock);
    sp.backend->openAnswer = std::optional<VideoInfo>();
    sp.player->load(files.clip);
    EXPECT_EQ(sp.player->status(), Status::unplayable);
    EXPECT_EQ(sp.player->duration(), 0);
}

TEST(PlayerLoad, NoPathOnlyClosesAndAMissingFileIsNeverOpened) {
    Loaded l;
    l.player.seek(4);
    l.player.load(std::nullopt);
    EXPECT_EQ(l.player.status(), Status::empty);
    EXPECT_EQ(l.player.duration(), 0);
    EXPECT_EQ(l.player.current(), 0);
    l.player.load(l.files.dir.filePath(QStringLiteral("gone.mp4")));
    EXPECT_EQ(l.player.status(), Status::missing);
    EXPECT_EQ(l.backend.opened.size(), 1);
}

TEST(PlayerLoad, WhatIsNotARegularFileIsUnplayableAtOnceAndNeverOpened) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.mp4"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("pasta.mp4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {fifo, folder, QStringLiteral("/dev/null")}) {
        FakeClock clock;
        auto sp = scriptedPlayer(clock);
        sp.player->load(path);
        EXPECT_EQ(sp.player->status(), Status::unplayable) << path.toStdString();
        EXPECT_TRUE(sp.backend->opened.isEmpty()) << path.toStdString();
        bool done = false;
        std::optional<VideoInfo> info = VideoInfo{};
        infoInto(*sp.player, path, info, done);
        EXPECT_TRUE(spin([&] { return done; }));
        EXPECT_EQ(info, std::nullopt);
        EXPECT_TRUE(sp.backend->probed.isEmpty());
    }
}

TEST(PlayerLoad, OnlyTheNewestLoadIsApplied) {
    FakeClock clock;
    Files files;
    auto sp = scriptedPlayer(clock);
    sp.player->load(files.clip);
    sp.player->load(files.other);
    EXPECT_EQ(sp.player->status(), Status::loading);
    sp.backend->finishOpen(VideoInfo{20, 30, 1.5}, 1);
    ASSERT_TRUE(spin([&] { return sp.player->status() == Status::ready; }));
    sp.backend->finishOpen(VideoInfo{7, 24, 2.0}, 0);  // the first answer arrives last
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(sp.player->duration(), 20);
    EXPECT_EQ(sp.player->fps(), 30);
    EXPECT_EQ(sp.player->aspect(), 1.5);
}

TEST(PlayerLoad, ASeekAskedWhileLoadingRunsWhenReady) {
    FakeClock clock;
    Files files;
    auto sp = scriptedPlayer(clock);
    sp.player->load(files.clip);
    sp.player->seek(-3);
    EXPECT_EQ(sp.player->current(), 0);
    sp.player->seek(42);  // no upper bound while nothing is loaded
    EXPECT_EQ(sp.player->current(), 42);
    EXPECT_TRUE(sp.backend->seeks.empty());
    sp.backend->finishOpen(VideoInfo{60, 30, 1.5});
    ASSERT_TRUE(spin([&] { return sp.player->status() == Status::ready; }));
    ASSERT_EQ(sp.backend->seeks.size(), 1u);
    EXPECT_EQ(sp.backend->seeks[0].seconds, 42);
}

TEST(PlayerSeek, ClampedToHalfAFrameBeforeTheEnd) {
    const struct {
        double duration, fps, asked, current;
    } rows[] = {
        {10, 25, 12, 9.98},   {10, 25, -3, 0},      {10, 25, std::nan(""), 0},
        {0.01, 25, 5, 0},     {10, 25, 4.5, 4.5},   {10, 30, 10, 10 - 0.5 / 30},
    };
    for (const auto& r : rows) {
        Loaded l({r.duration, r.fps, 1.5});
        l.player.seek(r.asked);
        EXPECT_DOUBLE_EQ(l.player.current(), r.current) << r.duration << " " << r.asked;
        ASSERT_EQ(l.backend.seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(l.backend.seeks[0].seconds, r.current);
    }
}

TEST(PlayerSeek, ANewerTargetTakesThePlaceOfTheSeekInFlightWhileThePictureIsFresh) {
    Loaded l;
    QSignalSpy currents(&l.player, &OnboardPlayer::currentChanged);
    l.player.seek(1);
    l.player.seek(2);
    EXPECT_EQ(l.player.current(), 2);
    l.player.seek(2);  // the target in flight: nothing new to ask
    l.clock.advance(OnboardPlayer::freshAtMost - std::chrono::milliseconds(1));
    l.player.seek(3);
    EXPECT_EQ(currents.count(), 3);
    ASSERT_EQ(l.backend.seeks.size(), 3u);
    EXPECT_EQ(l.backend.seeks[1].seconds, 2);
    EXPECT_EQ(l.backend.seeks[2].seconds, 3);
    // The late answer of a seek whose place was taken settles nothing.
    emit l.backend.seekFinished(l.backend.seeks[0].ticket, 1.0);
    EXPECT_TRUE(l.player.seeking());
    EXPECT_EQ(l.player.current(), 3);
    // No frame for so long: the seek in flight finishes and only the newest target runs after it.
    l.clock.advance(std::chrono::milliseconds(1));
    l.player.seek(4);
    l.player.seek(5);
    EXPECT_EQ(l.player.current(), 5);
    ASSERT_EQ(l.backend.seeks.size(), 3u);
    l.backend.answer();  // the seek to 3 lands
    ASSERT_EQ(l.backend.seeks.size(), 4u);
    EXPECT_EQ(l.backend.seeks[3].seconds, 5);
    EXPECT_EQ(l.player.current(), 5);  // not the frame of 3
    // A frame came: newer targets take the place of the seek in flight again.
    l.player.seek(6);
    ASSERT_EQ(l.backend.seeks.size(), 5u);
    EXPECT_EQ(l.backend.seeks[4].seconds, 6);
    l.backend.answer();
    EXPECT_FALSE(l.player.seeking());
    EXPECT_EQ(l.player.wanted(), std::nullopt);
    EXPECT_EQ(l.player.current(), 6);
    EXPECT_EQ(l.backend.seeks.size(), 5u);
}

TEST(PlayerSeek, AfterAPausedSeekThePositionIsTheStartOfTheFrameOnScreen) {
    Loaded l({10, 30, 1.5});
    l.player.seek(1.05);
    EXPECT_EQ(l.player.current(), 1.05);
    l.backend.answer();
    EXPECT_DOUBLE_EQ(l.player.current(), 31.0 / 30);
    // A seek that could show nothing keeps the request.
    l.player.seek(2.05);
    l.backend.show(0, false);
    EXPECT_TRUE(l.player.seeking());
    emit l.backend.seekFinished(l.backend.seeks.back().ticket, std::nullopt);
    EXPECT_EQ(l.player.current(), 2.05);
}

TEST(PlayerSeek, ASeekWithoutAnswerIsGivenUpOnTheClockAndTheNextRuns) {
    Loaded l;
    l.player.seek(3);
    l.clock.advance(OnboardPlayer::freshAtMost);
    l.player.seek(5);  // waits: the picture is no longer fresh
    l.clock.advance(OnboardPlayer::seekTimeout - OnboardPlayer::freshAtMost -
                    std::chrono::milliseconds(1));
    EXPECT_EQ(l.backend.abandoned, 0);
    EXPECT_EQ(l.backend.seeks.size(), 1u);
    l.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(l.backend.abandoned, 1);
    ASSERT_EQ(l.backend.seeks.size(), 2u);
    EXPECT_EQ(l.backend.seeks[1].seconds, 5);
    // The late answer of the given-up seek is not taken for the new one.
    emit l.backend.seekFinished(l.backend.seeks[0].ticket, 3.0);
    EXPECT_TRUE(l.player.seeking());
    l.backend.answer();
    EXPECT_FALSE(l.player.seeking());
    EXPECT_EQ(l.clock.pending(), 0u);
}

TEST(PlayerPlayback, TicksOnlyWhilePlayingWithNoSeekInFlight) {
    Loaded l;
    std::vector<double> ticks;
    l.player.onTick = [&](double v) {
        EXPECT_EQ(l.player.current(), v);
        ticks.push_back(v);
    };
    l.backend.show(1.0, false);  // paused: nothing
    EXPECT_TRUE(ticks.empty());
    l.player.play();
    EXPECT_TRUE(l.player.isPlaying());
    l.backend.show(1.04);
    l.backend.show(1.08);
    l.player.seek(6);  // in flight: frames do not tick
    l.backend.show(2.0, false);
    EXPECT_EQ(ticks, (std::vector<double>{1.04, 1.08}));
    l.backend.answer();
    l.backend.show(6.04);
    EXPECT_EQ(ticks.back(), 6.04);
    l.backend.stopByItself();
    EXPECT_FALSE(l.player.isPlaying());
    EXPECT_EQ(l.player.current(), 6.04);
    l.backend.show(6.08);
    EXPECT_EQ(ticks.back(), 6.04);
}

TEST(PlayerPlayback, AFrameFromBeforeTheSeekNeitherTicksNorMovesTheCursorBack) {
    Loaded l({10, 30, 1.5});
    l.player.seek(1.0);
    l.backend.answer();
    ASSERT_DOUBLE_EQ(l.player.current(), 1.0);
    std::vector<double> ticks;
    l.player.onTick = [&](double v) { ticks.push_back(v); };
    l.player.play();
    // The platform player hands over late frames of the file's start and of before the seek.
    l.backend.show(0.0);
    EXPECT_DOUBLE_EQ(l.player.current(), 1.0);
    l.backend.show(26.0 / 30);
    l.backend.show(31.0 / 30);
    l.backend.show(29.0 / 30);
    l.backend.show(32.0 / 30);
    EXPECT_EQ(ticks, (std::vector<double>{31.0 / 30, 32.0 / 30}));
    EXPECT_DOUBLE_EQ(l.player.current(), 32.0 / 30);
    // A seek backwards starts playback from its own frame again.
    l.player.seek(0.5);
    l.backend.answer();
    l.backend.show(16.0 / 30);
    EXPECT_EQ(ticks.back(), 16.0 / 30);
    // A new file ticks from wherever its playback starts.
    l.player.close();
    l.player.load(l.files.clip);
    l.player.play();
    l.backend.show(0.0);
    EXPECT_EQ(ticks.back(), 0.0);
}

TEST(PlayerPlayback, PauseKeepsThePictureOrTheRequestInFlight) {
    Loaded l;
    l.player.play();
    l.backend.show(3.2);
    l.player.pause();
    EXPECT_FALSE(l.player.isPlaying());
    EXPECT_EQ(l.player.current(), 3.2);
    l.player.play();
    l.player.seek(5);
    l.backend.show(4.0, false);
    l.player.pause();
    EXPECT_EQ(l.player.current(), 5);
    // Play does nothing unless ready.
    l.player.close();
    l.player.play();
    EXPECT_FALSE(l.player.isPlaying());
}

TEST(PlayerClose, EmptyAgainKeepingRateAndAspect) {
    Loaded l({10, 24, 0.75});
    l.player.seek(3);
    l.player.play();
    l.player.close();
    EXPECT_EQ(l.player.status(), Status::empty);
    EXPECT_EQ(l.player.duration(), 0);
    EXPECT_EQ(l.player.current(), 0);
    EXPECT_FALSE(l.player.isPlaying());
    EXPECT_FALSE(l.player.seeking());
    EXPECT_EQ(l.player.wanted(), std::nullopt);
    EXPECT_EQ(l.player.fps(), 24);
    EXPECT_EQ(l.player.aspect(), 0.75);
    // The answer of the closed load's seek changes nothing.
    const quint64 before = l.player.loadID();
    emit l.backend.seekFinished(l.backend.seeks.back().ticket, 3.0);
    EXPECT_EQ(l.player.current(), 0);
    EXPECT_EQ(l.player.loadID(), before);
    EXPECT_EQ(l.clock.pending(), 0u);
}

}  // namespace
