// The live player (Qt Multimedia's FFmpeg backend, offscreen) on a numbered video made at test
// time: the backend in use, the file's properties, every seek of a table landing on its frame
// (read back from the picture), playback to the end and seeking after it, and files that are not
// videos. Then the card over the live player: "Começa aqui" on frame k, the one-frame
// adjustment, playback pausing at the lap's end, attaching by drop and by the chooser.
//
// Waiting here is for the decoder, which runs on its own threads; the player's own time-outs run
// on a fake clock that never moves, so a seek that gets no frame fails the test instead of being
// given up quietly.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTransform>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <sys/stat.h>

#include "Board.h"
#include "NumberedVideo.h"
#include "ZavoraUI/analysis/charts/ChartPane.h"
#include "ZavoraUI/analysis/charts/ChartsCard.h"
#include "ZavoraUI/analysis/onboard/OnboardPanels.h"
#include "ZavoraUI/analysis/sidebar/LapRow.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/IconButton.h"

using namespace zavora;
using namespace zavora::test;
using Status = OnboardPlayer::Status;

namespace {

constexpr int fps = numberedFps;
constexpr int frames = numberedFrames;

// The numbered video of this program (320 × 180, 30 frames a second, a keyframe every second).
const QString& numbered() { return numberedVideo(); }

std::unique_ptr<OnboardPlayer> livePlayer(Clock& clock) {
    return std::make_unique<OnboardPlayer>(std::make_unique<MediaBackend>(clock), clock);
}

bool settled(const OnboardPlayer& p) { return !p.seeking() && !p.wanted(); }

int shown(const OnboardPlayer& p) { return videofixture::number(p.picture()); }

struct Live {
    FakeClock clock;
    std::unique_ptr<OnboardPlayer> player = livePlayer(clock);
    Live() {
        player->load(numbered());
        EXPECT_TRUE(spinFor([&] { return player->status() != Status::loading; }));
    }
};

TEST(LivePlayer, RunsOnTheFfmpegBackend) {
    Live l;
    ASSERT_EQ(l.player->status(), Status::ready);
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libffmpegmediaplugin")) << "the FFmpeg backend is not loaded";
    EXPECT_FALSE(mapped.contains("libgstreamermediaplugin"));
}

TEST(LivePlayer, ReadsTheFilesProperties) {
    Live l;
    EXPECT_NEAR(l.player->duration(), 4.0, 0.05);
    EXPECT_DOUBLE_EQ(l.player->fps(), 30);
    EXPECT_NEAR(l.player->aspect(), 16.0 / 9.0, 1e-9);
    // The first frame is on screen once loaded.
    ASSERT_TRUE(spinFor([&] { return !l.player->picture().isNull(); }));
    EXPECT_EQ(shown(*l.player), 0);
}

TEST(LivePlayer, EverySeekOfATableLandsOnItsFrame) {
    Live l;
    // Forward within a keyframe interval, across intervals, backwards, the exact start of a
    // frame, just before the next one, the last frame (the decoder reaches the end) and back.
    const double targets[] = {0.5,  0.52,  1.0,   31.0 / 30, 1.0 + 2.0 / 30 - 0.001, 2.75, 0.1,
                              3.98, 3.99,  1.2,   3.5,       0.0,                    2.0,  3.9999};
    for (double t : targets) {
        l.player->seek(t);
        ASSERT_TRUE(spinFor([&] { return settled(*l.player); })) << t;
        const int k = std::min(frames - 1, int(std::floor(std::min(t, 4.0 - 0.5 / 30) * fps + 1e-6)));
        EXPECT_EQ(shown(*l.player), k) << "seek to " << t;
        EXPECT_NEAR(l.player->current(), double(k) / fps, 1e-3) << "seek to " << t;
    }
}

TEST(LivePlayer, ADragShowsItsLastTargetsFrameAndNoOlderOneAfterIt) {
    Live l;
    std::vector<int> onScreen;
    QObject::connect(l.player.get(), &OnboardPlayer::pictureChanged,
                     [&] { onScreen.push_back(shown(*l.player)); });
    // Moves made at once, each taking the place of the seek before it: forward within a keyframe
    // interval, across intervals, backwards, and back to the frame on screen (answered at once
    // while the seek to 2.9 is under way).
    const std::vector<double> drags[] = {
        {0.2, 0.3, 0.4, 0.5}, {0.5, 1.5, 2.5, 3.5}, {3.0, 2.0, 1.2, 0.7}, {2.9, 0.7 + 0.5 / fps}};
    for (const std::vector<double>& moves : drags) {
        for (double t : moves) l.player->seek(t);
        ASSERT_TRUE(spinFor([&] { return settled(*l.player); })) << moves.front();
        const int k = int(std::floor(moves.back() * fps + 1e-6));
        EXPECT_EQ(shown(*l.player), k) << moves.front();
        EXPECT_NEAR(l.player->current(), double(k) / fps, 1e-3) << moves.front();
        // The frame of a move whose place was taken never comes on screen afterwards.
        onScreen.clear();
        EXPECT_FALSE(spinFor([&] { return shown(*l.player) != k; }, 500)) << moves.front();
        EXPECT_TRUE(std::all_of(onScreen.begin(), onScreen.end(), [&](int n) { return n == k; }))
            << moves.front();
    }
}

TEST(LivePlayer, PlaysFramesInOrderToTheEndAndSeeksAfterwards) {
    Live l;
    l.player->seek(3.0);
    ASSERT_TRUE(spinFor([&] { return settled(*l.player); }));
    std::vector<double> ticks;
    l.player->onTick = [&](double v) { ticks.push_back(v); };
    l.player->play();
    ASSERT_TRUE(spinFor([&] { return !l.player->isPlaying(); }));
    ASSERT_GE(ticks.size(), 20u);
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
    EXPECT_GT(ticks.back(), 3.9);
    EXPECT_EQ(shown(*l.player), frames - 1);
    l.player->seek(1.0);
    ASSERT_TRUE(spinFor([&] { return settled(*l.player); }));
    EXPECT_EQ(shown(*l.player), 30);
    // And playback starts again.
    ticks.clear();
    l.player->play();
    ASSERT_TRUE(spinFor([&] { return ticks.size() >= 5; }));
    l.player->pause();
    EXPECT_NEAR(l.player->current(), ticks.back(), 1.5 / fps);
    EXPECT_GT(ticks.front(), 0.99);
}

TEST(LivePlayer, AVideoWithSoundPlaysToTheEndWhereTheComputerHasNoSoundOutput) {
    // Test machines have no sound device; neither do some computers the program runs on.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("com-som.mp4"));
    videofixture::Spec spec;
    spec.frames = 45;
    spec.audio = true;
    QString error;
    ASSERT_TRUE(videofixture::write(path, spec, &error)) << error.toStdString();
    FakeClock clock;
    auto player = livePlayer(clock);
    player->load(path);
    ASSERT_TRUE(spinFor([&] { return player->status() != Status::loading; }));
    ASSERT_EQ(player->status(), Status::ready);
    int ticks = 0;
    player->onTick = [&](double) { ++ticks; };
    player->play();
    ASSERT_TRUE(spinFor([&] { return !player->isPlaying(); }, 10000));
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(shown(*player), 44);
}

TEST(LivePlayer, WhatIsNotAVideoIsUnplayableAndNeverHangs) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fila.mp4"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString text = dir.filePath(QStringLiteral("volta3.mp4"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("isto não é um vídeo\n");
    }
    for (const QString& path : {fifo, text, QStringLiteral("/dev/zero"), dir.path()}) {
        FakeClock clock;
        auto player = livePlayer(clock);
        player->load(path);
        ASSERT_TRUE(spinFor([&] { return player->status() != Status::loading; }, 10000))
            << path.toStdString();
        EXPECT_EQ(player->status(), Status::unplayable) << path.toStdString();
        bool done = false;
        std::optional<VideoInfo> info = VideoInfo{};
        infoInto(*player, path, info, done);
        ASSERT_TRUE(spinFor([&] { return done; }, 10000)) << path.toStdString();
        EXPECT_EQ(info, std::nullopt) << path.toStdString();
    }
}

// The process's locale set to `name` while it lives (the program runs under the user's).
struct ProcessLocale {
    std::string saved;
    bool set = false;
    explicit ProcessLocale(const char* name) {
        const char* before = std::setlocale(LC_ALL, nullptr);
        saved = before ? before : "C";
        set = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, saved.c_str()); }
};

// Plays from 2 s until the player has shown a few frames, then pauses: true when the frames
// shown came from the player (after the frame of the seek, in order).
bool playsFromTwoSeconds(OnboardPlayer& player) {
    player.seek(2.0);
    if (!spinFor([&] { return settled(player); }) || shown(player) != 60) return false;
    std::vector<double> ticks;
    player.onTick = [&](double v) { ticks.push_back(v); };
    player.play();
    const bool played = spinFor([&] { return ticks.size() >= 4; });
    player.pause();
    player.onTick = nullptr;
    return played && ticks.front() >= 2.0 - 1e-6 && ticks.back() > ticks.front() &&
        shown(player) > 60;
}

TEST(LivePlayer, PlaysAVideoWhateverLettersItsPathHolds) {
    // The folders users keep videos in, and names a camera or a user gives: letters outside
    // ASCII (one byte in Latin-1, or none), spaces, and what a URL would read as escapes, a
    // fragment or a query.
    const QString names[] = {
        QStringLiteral("Vídeos/GX010001.MP4"),
        QStringLiteral("Área de Trabalho/volta rápida.mp4"),
        QStringLiteral("Documentos/100% treino/a%20b%C3%A9.mp4"),
        QStringLiteral("#1 corrida/volta #2.mp4"),
        QStringLiteral("por quê?/volta?.mp4"),
        QStringLiteral("Видео/日本語 オンボード.mp4"),
        QStringLiteral("Kartódromo Granja Viana/ÿ.mp4"),
    };
    for (const char* locale : {"C.UTF-8", "pt_BR.UTF-8"}) {
        ProcessLocale in(locale);
        ASSERT_TRUE(in.set) << locale << " is missing (scripts/setup makes it)";
        QTemporaryDir dir;
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            ASSERT_TRUE(QFile::copy(numbered(), path));
            FakeClock clock;
            auto player = livePlayer(clock);
            player->load(path);
            ASSERT_TRUE(spinFor([&] { return player->status() != Status::loading; }));
            EXPECT_EQ(player->status(), Status::ready) << locale << ": " << name.toStdString();
            if (player->status() != Status::ready) continue;
            EXPECT_TRUE(playsFromTwoSeconds(*player)) << locale << ": " << name.toStdString();
        }
    }
}

TEST(LivePlayer, AfterAFileThePlayerRefusedALaterGoodFilePlays) {
    // What went wrong before: the player refused a path (outside ASCII, before the player read
    // files itself), or the player failed a file on its own. Either way the player is reused.
    QTemporaryDir dir;
    const QString accented = dir.filePath(QStringLiteral("Vídeos/GX010001.MP4"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(accented).path()));
    ASSERT_TRUE(QFile::copy(numbered(), accented));
    const QString gone = dir.filePath(QStringLiteral("sumiu.mp4"));
    const std::function<void(OnboardPlayer&)> failures[] = {
        [&](OnboardPlayer& p) {
            p.load(accented);
            ASSERT_TRUE(spinFor([&] { return p.status() != Status::loading; }));
        },
        [&](OnboardPlayer& p) {
            QMediaPlayer& media = static_cast<MediaBackend&>(p.backend()).player();
            media.setSource(QUrl::fromLocalFile(gone));
            ASSERT_TRUE(spinFor([&] { return media.error() != QMediaPlayer::NoError; }));
            p.close();
        },
    };
    int row = 0;
    for (const auto& fail : failures) {
        SCOPED_TRACE(row++);
        Live l;
        ASSERT_EQ(l.player->status(), Status::ready);
        ASSERT_TRUE(playsFromTwoSeconds(*l.player));
        fail(*l.player);
        // The file that played before plays again, and so does the next one.
        for (int again = 0; again < 2; ++again) {
            l.player->load(numbered());
            ASSERT_TRUE(spinFor([&] { return l.player->status() != Status::loading; }));
            ASSERT_EQ(l.player->status(), Status::ready) << "load " << again;
            EXPECT_TRUE(playsFromTwoSeconds(*l.player)) << "load " << again;
        }
    }
}

// A video of the fixture writer, in a folder of its own, loaded by a live player.
struct Written {
    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<OnboardPlayer> player = livePlayer(clock);
    QString error;
    Written(const QString& name, const videofixture::Spec& spec) {
        const QString path = dir.filePath(name);
        if (!videofixture::write(path, spec, &error)) return;
        player->load(path);
        EXPECT_TRUE(spinFor([&] { return player->status() != Status::loading; }));
    }
};

TEST(LivePlayer, AStoredRotationTurnsThePictureAndItsAspect) {
    videofixture::Spec spec;
    spec.frames = 45;
    spec.rotation = 90;
    Written w(QStringLiteral("retrato.mp4"), spec);
    ASSERT_TRUE(w.error.isEmpty()) << w.error.toStdString();
    OnboardPlayer* player = w.player.get();
    ASSERT_EQ(player->status(), Status::ready);
    EXPECT_NEAR(player->aspect(), 180.0 / 320.0, 1e-9);
    EXPECT_NEAR(player->duration(), 1.5, 0.05);
    player->seek(1.0);
    ASSERT_TRUE(spinFor([&] { return settled(*player) && !player->picture().isNull(); }));
    // ffmpeg's own decoder shows a file tagged "rotate=90" turned a quarter counter-clockwise:
    // turning the picture back clockwise gives the stored frame, and the other way does not.
    const QImage shownPicture = player->picture();
    EXPECT_GT(shownPicture.height(), shownPicture.width());
    EXPECT_EQ(videofixture::number(shownPicture.transformed(QTransform().rotate(90))), 30);
    EXPECT_EQ(videofixture::number(shownPicture.transformed(QTransform().rotate(-90))), -1);
}

TEST(LivePlayer, AVideoWhoseClockStartsLateCountsFromItsFirstFrame) {
    // Some cameras start the file's clock past 0: the card's video time still starts at the first
    // frame, paused and playing, so every part of the video can be reached.
    videofixture::Spec spec;
    spec.frames = 90;
    spec.startSeconds = 2;
    Written w(QStringLiteral("tarde.mp4"), spec);
    ASSERT_TRUE(w.error.isEmpty()) << w.error.toStdString();
    OnboardPlayer* player = w.player.get();
    ASSERT_EQ(player->status(), Status::ready);
    EXPECT_NEAR(player->duration(), 3.0, 0.05);
    ASSERT_TRUE(spinFor([&] { return settled(*player) && !player->picture().isNull(); }));
    EXPECT_EQ(shown(*player), 0);
    for (const auto& [t, k] : {std::pair{1.0, 30}, {2.9, 87}, {0.5, 15}, {2.5, 75}}) {
        player->seek(t);
        ASSERT_TRUE(spinFor([&] { return settled(*player); })) << t;
        EXPECT_EQ(shown(*player), k) << "seek to " << t;
        EXPECT_NEAR(player->current(), double(k) / fps, 1e-3) << "seek to " << t;
    }
    // Playing from 2.5 s goes on from that frame to the last.
    std::vector<double> ticks;
    player->onTick = [&](double v) { ticks.push_back(v); };
    player->play();
    ASSERT_TRUE(spinFor([&] { return !player->isPlaying(); }));
    ASSERT_GE(ticks.size(), 5u);
    EXPECT_GE(ticks.front(), 2.5 - 1e-3);
    EXPECT_LT(ticks.front(), 2.7);
    EXPECT_EQ(shown(*player), 89);
}

// ---- The card over the live player

struct LiveBoard : Board {
    OnboardCard* c = nullptr;
    explicit LiveBoard(std::optional<double> offset) {
        link(numbered(), offset);
        c = card(livePlayer(clock));
        EXPECT_TRUE(spinFor([&] { return c->player().status() == Status::ready; }));
        EXPECT_TRUE(spinFor([&] { return settled(c->player()); }));
    }
    OnboardPlayer& player() { return c->player(); }
};

TEST(LiveCard, StartsHereOnFrameKStoresThatFramesOffset) {
    LiveBoard b(std::nullopt);
    ASSERT_TRUE(b.c->isFree());
    const LapKey lap = b.reference();
    for (int k : {47, 13}) {
        b.c->scrub(k / 30.0 + 0.01);
        ASSERT_TRUE(spinFor([&] { return settled(b.player()); }));
        b.c->step(1);
        ASSERT_TRUE(spinFor([&] { return settled(b.player()); }));
        ASSERT_EQ(shown(b.player()), k + 1);
        b.c->syncPanel()->startsHereButton()->click();
        ASSERT_TRUE(b.linked()->offset);
        EXPECT_NEAR(*b.linked()->offset, b.span(lap).lower - (k + 1) / 30.0, 1e-4) << k;
        EXPECT_FALSE(b.c->isFree());
        b.c->startSyncing();
    }
}

TEST(LiveCard, TheAdjustmentShowsTheNeighbouringFrameAtTheSameCursor) {
    const double lapStartInVideo = 1.0;
    Board probe;
    const double start = probe.span(probe.reference()).lower;
    LiveBoard b(start - lapStartInVideo);
    b.settings->setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
    b.state->setCursor(0.51);  // video 1.51 s: frame 45
    ASSERT_TRUE(spinFor([&] { return settled(b.player()); }));
    ASSERT_EQ(shown(b.player()), 45);
    b.c->controls()->backButton()->click();
    EXPECT_NEAR(*b.linked()->offset, start - lapStartInVideo + 1.0 / 30, 1e-9);
    ASSERT_TRUE(spinFor([&] { return settled(b.player()) && shown(b.player()) != 45; }));
    EXPECT_EQ(shown(b.player()), 44);
    b.c->controls()->forwardButton()->click();
    b.c->controls()->forwardButton()->click();
    ASSERT_TRUE(spinFor([&] { return settled(b.player()) && shown(b.player()) == 46; }));
    EXPECT_NEAR(*b.linked()->offset, start - lapStartInVideo - 1.0 / 30, 1e-9);
}

// One moment, one time and one value everywhere: the gauges over the picture, the lap time under it
// and the charts (their read-out and their values at the cursor) read the same point of the lap,
// the one at or just after the cursor: paused, at the cursor's moment (which the frame on screen
// holds), and playing, at the frame on screen (which moves the cursor).
TEST(LiveCard, TheGaugesTheLapTimeAndTheChartsReadOneMoment) {
    Board probe;
    LiveBoard b(probe.span(probe.reference()).lower - 1.0);  // the lap starts 1 s into the video
    b.settings->setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
    AnalysisLayout& layout = b.state->layout();
    ASSERT_TRUE(layout.chartForSidebar());
    const QUuid chartId = layout.chartForSidebar()->id;
    const QStringList before = layout.chartForSidebar()->channels;
    for (const QString& id : before) layout.toggleChannel(id);
    const QStringList channels{QStringLiteral("RPM"), QStringLiteral("gpsSpeed")};
    for (const QString& id : channels) layout.toggleChannel(id);
    std::unique_ptr<ChartsCard> charts(static_cast<ChartsCard*>(
        makeChartsCard(CardContext{*b.store, *b.state, *b.settings, chartId})));
    charts->resize(900, 600);
    charts->show();
    const LapKey lap = b.reference();

    // Whether the three read one moment and one value; the first difference, else empty.
    const auto differs = [&]() -> std::string {
        const auto overlay = b.c->overlay();
        if (!overlay) return "no gauges";
        const QString chartTime = charts->readout()->text().section(QStringLiteral("   "), 0, 0);
        const QString gauges = Fmt::lap(overlay->values.lapTime);
        const QString under = b.c->controls()->lapTime()->text();
        if (gauges != chartTime || under != chartTime)
            return "time: charts " + chartTime.toStdString() + ", gauges " + gauges.toStdString() +
                   ", under the picture " + under.toStdString();
        for (const QString& id : channels) {
            ChartPane* pane = charts->pane(id);
            if (!pane) return "no chart of " + id.toStdString();
            std::optional<double> chart;
            for (const ChartMath::Series& s : pane->series())
                if (s.k == lap) chart = ChartMath::valueAt(s.x, s.v, *b.state->cursor());
            const std::optional<double> gauge =
                id == channels[0] ? overlay->values.rpm : overlay->values.speed;
            if (!chart || gauge != chart)
                return id.toStdString() + ": charts " + std::to_string(chart.value_or(NAN)) +
                       ", gauges " + std::to_string(gauge.value_or(NAN));
        }
        return {};
    };

    for (double cursor : {0.47, 1.234, 2.519, 0.05}) {
        b.state->setCursor(cursor);
        ASSERT_TRUE(spinFor([&] { return settled(b.player()); })) << cursor;
        EXPECT_EQ(shown(b.player()), int(std::floor((1.0 + cursor) * fps))) << cursor;
        EXPECT_EQ(differs(), "") << "paused at " << cursor;
    }

    b.state->setCursor(0.3);
    ASSERT_TRUE(spinFor([&] { return settled(b.player()); }));
    int moments = 0;
    std::string first;
    QObject::connect(b.state.get(), &AnalysisState::cursorChanged, b.c, [&] {
        if (!b.player().isPlaying() || !b.state->cursor()) return;
        ++moments;
        // The cursor is at the frame on screen.
        if (std::abs(b.player().backend().position() - (1.0 + *b.state->cursor())) > 1e-6 &&
            first.empty())
            first = "the cursor is not at the frame on screen";
        if (const std::string d = differs(); !d.empty() && first.empty()) first = d;
    });
    b.c->togglePlay();
    ASSERT_TRUE(spinFor([&] { return !b.player().isPlaying(); }));
    EXPECT_GE(moments, 10);
    EXPECT_EQ(first, "") << "playing";
    EXPECT_EQ(differs(), "") << "paused at the end";
}

TEST(LiveCard, PlaybackMovesTheCursorAndPausesAtTheLapsEnd) {
    Board probe;
    const LapSpan span = probe.span(probe.reference());
    const double length = span.upper - span.lower;
    LiveBoard b(span.upper - 3.0);  // the lap ends 3 s into the video
    b.settings->setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
    b.state->setCursor(length - 0.6);
    ASSERT_TRUE(spinFor([&] { return settled(b.player()); }));
    std::vector<double> cursors;
    QObject::connect(b.state.get(), &AnalysisState::cursorChanged, b.c,
                     [&] { cursors.push_back(b.state->cursor().value_or(-1)); });
    b.c->togglePlay();
    EXPECT_EQ(b.state->playingCard(), b.c->cardId());
    ASSERT_TRUE(spinFor([&] { return !b.player().isPlaying(); }));
    EXPECT_NEAR(*b.state->cursor(), length, 1e-9);
    EXPECT_GE(cursors.size(), 10u);
    EXPECT_TRUE(std::is_sorted(cursors.begin(), cursors.end()));
    EXPECT_GE(b.player().current(), 3.0 - 1.0 / 30 - 1e-6);
    EXPECT_EQ(b.state->playingCard(), std::nullopt);
    const int last = shown(b.player());
    EXPECT_GE(last, 89);
    EXPECT_LE(last, 92);
}

TEST(LiveCard, SpaceGoesToTheFocusedControlThatUsesItAndPlaysOnlyWhereNoneDoes) {
    LiveBoard b(std::nullopt);  // not synchronised: the space bar would start free playback
    ASSERT_TRUE(b.c->isFree());
    ASSERT_EQ(b.state->spaceCard(), b.c->cardId());
    QWidget* window = b.window.get();
    auto* button = new QPushButton(QStringLiteral("Exportar"), window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, button, [&] { ++clicks; });
    auto* box = new QCheckBox(QStringLiteral("Mostrar os setores"), window);
    const LapKey lap = b.reference();
    XRKLap xrk;
    for (const XRKLap& l : b.state->sessions()[lap.s].data.laps())
        if (l.number == lap.n) xrk = l;
    auto* row = new LapRow(*b.state, lap, xrk, false, window);
    auto* plain = new QLabel(QStringLiteral("Notas"), window);  // takes focus, no use for a space
    plain->setFocusPolicy(Qt::StrongFocus);
    for (QWidget* w : std::initializer_list<QWidget*>{button, box, row, plain}) {
        window->layout()->addWidget(w);
        w->show();
    }
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    const bool rowSelected = b.state->selected().contains(lap);
    const struct {
        QWidget* focus;
        std::function<bool()> pressed;
    } used[] = {
        {button, [&] { return clicks == 1; }},
        {box, [&] { return box->isChecked(); }},
        {row, [&] { return b.state->selected().contains(lap) != rowSelected; }},
    };
    for (const auto& c : used) {
        c.focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), c.focus);
        QTest::keyClick(c.focus, Qt::Key_Space);
        EXPECT_TRUE(c.pressed()) << c.focus->metaObject()->className();
        EXPECT_EQ(b.c->spaces(), 0) << c.focus->metaObject()->className();
        EXPECT_FALSE(b.player().isPlaying()) << c.focus->metaObject()->className();
    }

    // Where the focused control has no use for it, the space bar plays and pauses the video.
    for (QWidget* focus : std::initializer_list<QWidget*>{plain, b.c}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Space);
        EXPECT_TRUE(b.player().isPlaying()) << focus->metaObject()->className();
        QTest::keyClick(focus, Qt::Key_Space);
        EXPECT_FALSE(b.player().isPlaying()) << focus->metaObject()->className();
    }
    EXPECT_EQ(b.c->spaces(), 4);
}

TEST(LiveCard, AttachesByDropAndByTheChooserAndRefusesWhatIsNotAVideo) {
    Board b;
    FakeClock& clock = b.clock;
    OnboardCard* c = b.card(livePlayer(clock));
    EXPECT_TRUE(drop(c, {QUrl::fromLocalFile(numbered())}));
    ASSERT_TRUE(spinFor([&] { return b.linked().has_value(); }));
    EXPECT_EQ(b.linked()->path, numbered());
    ASSERT_TRUE(spinFor([&] { return c->player().status() == Status::ready; }));

    b.db().setVideo(b.entry.id(), std::nullopt);
    const QString text = b.file(QStringLiteral("volta3.txt"), "volta 3");
    b.chooser->answer = text;
    c->choose();
    ASSERT_TRUE(spinFor([&] { return c->error().has_value(); }));
    EXPECT_EQ(*c->error(), QStringLiteral("O computador não conseguiu abrir volta3.txt como vídeo."));
    EXPECT_EQ(b.linked(), std::nullopt);

    const QString fifo = b.dir.filePath(QStringLiteral("fila.mp4"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    b.chooser->answer = fifo;
    c->choose();
    ASSERT_TRUE(spinFor([&] { return c->error() && c->error()->contains(QStringLiteral("fila.mp4")); }));
    EXPECT_EQ(b.linked(), std::nullopt);
}

}  // namespace

