// The onboard card with the live player (Qt Multimedia's FFmpeg backend, software decoding,
// offscreen) on a 1080p H.264 video made by the fixture writer (30 frames a second, a keyframe
// every second, moving grain over numbered frames at an action camera's 60 Mbit/s, an AAC track;
// "video_mbit_s" gives its rate), over a 30-minute session:
//   paused_seek   a paused card asked for a frame anywhere in the video, to that frame on
//                 screen (goals: p50 100 ms, p90 150 ms); every frame read back from the
//                 picture ("wrong": frames that were not the one asked for, goal 0);
//   cursor_drag   the chart cursor dragged across the lap at 60 moves a second for 1.5 s, from
//                 the last move to the last move's frame on screen (goal: 150 ms; the seeks in
//                 between are coalesced);
//   frame_step    the paused picture stepped one frame forward and one back (goals: 50 ms and
//                 150 ms, p90), right after a seek; and runs of four more steps forward, a
//                 quarter of a second apart, as a person looks at each frame ("run_…");
//   playing       20 s of synchronised playback: how far the cursor is from the picture on
//                 screen (goal: at most one frame), the drift of the video's clock against the
//                 steady clock (the slope of the pictures' times against it; goal: 0.5 %),
//                 cursor updates a second (goal: 25), and the frame with its gauge overlay drawn
//                 at the card's size (goal: 8 ms, p90).
// Beside the paused seeks and the frame steps, the yardstick: Qt's player alone (a QMediaPlayer
// with a QVideoSink, nothing of ours) asked for the same positions, timed to its frame arriving
// on the sink ("bare_…" counters, taken after the card's), which is what Qt 6.4's FFmpeg backend
// can do at best (the card's paused pictures are decoded by the backend itself, from the keyframe
// before the frame).
// Times are wall-clock (the decoder runs on its own threads); "cpu_s" is the process's CPU time
// over the benchmark, since the figures are taken on a shared machine. Build with the release
// preset.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <sys/resource.h>

#include "VideoFixture.h"
#include "ZavoraUI/analysis/onboard/MediaBackend.h"
#include "ZavoraUI/analysis/onboard/OnboardCard.h"
#include "ZavoraUI/analysis/onboard/VideoChooser.h"
#include "ZavoraUI/analysis/onboard/VideoView.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "analysis/model/AnalysisState.h"
#include "analysis_model/ThirtyMinutes.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "screen_main.h"
#include "support/Clock.h"
#include "support/Settings.h"
#include "yardstick.h"

using namespace zavora;

namespace {

constexpr int fps = 30;
constexpr int seconds = 30;
// The video's highest bit rate: an action camera's usual 1080p rate. VELMORA_VIDEO_MBITS sets
// another (0: unbounded, about 115 Mbit/s of grain that every frame must decode in full).
int videoMbits() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VELMORA_VIDEO_MBITS", &ok);
    return ok && n >= 0 ? n : 60;
}
constexpr double lapEndInVideo = 25;  // the followed lap ends 25 s into the video

double ms(QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The process's CPU time (all threads), seconds.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
        double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(double(v.size()) * p))];
}

// Waits in the event loop until `done`, looking at least every millisecond. It sleeps between
// events, as the program's GUI thread does: a loop that never slept would take one of the cores
// the decoders and Qt's player run on.
bool spin(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Rig {
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("Zavora"));
    QString video = dir.filePath(QStringLiteral("GX010001.MP4"));
    std::unique_ptr<Settings> settings =
        std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisState> state;
    std::unique_ptr<QWidget> window;
    OnboardCard* card = nullptr;
    LapKey lap;
    LapSpan span;
    QString error;
    double mbits = 0;  // the video's bit rate

    Rig() {
        videofixture::Spec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.fps = fps;
        spec.gop = fps;
        spec.frames = seconds * fps;
        spec.audio = true;
        spec.grain = true;
        spec.maxMbits = videoMbits();
        if (!videofixture::write(video, spec, &error)) return;
        mbits = double(QFileInfo(video).size()) * 8 / 1e6 / seconds;
        QDir().mkpath(root);
        const DatabaseEntry entry = test::storeSession(root, test::thirtyMinutes());
        store = std::make_unique<DownloadsStore>(SessionStorage(root), DownloadsStore::Clients{});
        store->refreshOnOpen = false;
        state = std::make_unique<AnalysisState>(*settings, Clock::system());
        state->setDatabase(&store->database());
        AnalysisRead read = AnalysisState::readNow(entry, std::nullopt, {});
        if (!read.data) {
            error = QStringLiteral("a sessão não abriu");
            return;
        }
        state->show(*read.data, entry);
        settings->setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
        lap = *state->reference();
        span = *state->lapSpan(lap);
        store->database().setVideo(entry.id(), SessionVideo{video, span.upper - lapEndInVideo});
        state->layout().addCard(AnalysisCard::Kind::video, std::nullopt);
        QUuid id;
        for (const AnalysisCard& c : state->layout().view().root->cards())
            if (c.kind == AnalysisCard::Kind::video) id = c.id;
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        CardContext ctx{*store, *state, *settings, id};
        ctx.parent = window.get();
        OnboardServices services;
        services.chooser = std::make_shared<ScriptedVideoChooser>();
        services.desktop = std::make_shared<RecordingDesktopActions>();
        card = new OnboardCard(ctx,
                               std::make_unique<OnboardPlayer>(
                                   std::make_unique<MediaBackend>(Clock::system()), Clock::system()),
                               services);
        column->addWidget(card);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(660, 640);
        window->show();
        if (!spin([&] { return player().status() == OnboardPlayer::Status::ready && settled(); }))
            error = QStringLiteral("o vídeo não abriu");
    }
    ~Rig() {
        window.reset();
        state.reset();
        store.reset();
        LocalDatabase::close(root);
    }
    // One for the program, gone before the application object (its player and widgets need it).
    static std::unique_ptr<Rig>& slot() {
        static std::unique_ptr<Rig> rig;
        return rig;
    }
    static Rig& shared() {
        if (!slot()) slot() = std::make_unique<Rig>();
        return *slot();
    }

    OnboardPlayer& player() { return card->player(); }
    bool settled() { return !player().seeking() && !player().wanted(); }
    int shown() { return videofixture::number(player().picture()); }
    // The cursor (lap seconds, time axis) that shows video time v.
    double cursorFor(double v) const { return v - lapEndInVideo + (span.upper - span.lower); }
    static int frameOf(double v) { return int(std::floor(v * fps + 1e-3)); }
};

// The yardstick: Qt's player with a sink and nothing else, paused, asked for the position that
// shows the frame wanted (halfway between the frame before and that frame). `seek` times the
// request to the arrival of a frame starting within one frame after that position on the sink
// (the renderer's thread), without turning it into a picture.
struct Bare {
    QMediaPlayer player;
    QVideoSink sink;
    std::mutex mutex;
    std::vector<std::pair<qint64, qint64>> arrived;  // frame start µs, steady ns
    QElapsedTimer clock;
    bool ready = false;

    explicit Bare(const QString& path) {
        clock.start();
        player.setVideoSink(&sink);
        QObject::connect(
            &sink, &QVideoSink::videoFrameChanged, &sink,
            [this](const QVideoFrame& f) {
                if (!f.isValid()) return;
                std::lock_guard lock(mutex);
                arrived.emplace_back(f.startTime(), clock.nsecsElapsed());
            },
            Qt::DirectConnection);
        player.setSource(QUrl::fromLocalFile(path));
        ready = spin([&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia; }, 10000);
        player.pause();
        ready = ready && spin([&] {
            std::lock_guard lock(mutex);
            return !arrived.empty();
        }, 10000);
    }
    // The time to frame k on the sink (ms), or NaN when it did not come within 3 s.
    double seek(int k) {
        const double frameUs = 1e6 / fps;
        const qint64 positionMs = k <= 0 ? 0 : qint64(std::floor((k - 0.5) * frameUs / 1000.0));
        const qint64 lowUs = positionMs * 1000, highUs = lowUs + qint64(std::ceil(frameUs)) - 1;
        {
            std::lock_guard lock(mutex);
            arrived.clear();
        }
        const qint64 t0 = clock.nsecsElapsed();
        player.setPosition(positionMs);
        qint64 at = -1;
        spin([&] {
            std::lock_guard lock(mutex);
            for (const auto& [start, ns] : arrived)
                if (start >= lowUs && start <= highUs) {
                    at = ns;
                    return true;
                }
            return false;
        }, 3000);
        return at < 0 ? NAN : double(at - t0) / 1e6;
    }
    // One for the program, gone before the application object.
    static std::unique_ptr<Bare>& slot() {
        static std::unique_ptr<Bare> bare;
        return bare;
    }
    static Bare& shared(const QString& path) {
        if (!slot()) slot() = std::make_unique<Bare>(path);
        return *slot();
    }
};

// Moves the cursor to video time v and waits for its frame: the latency in ms, or NaN.
double show(Rig& r, double v, int* wrong) {
    QElapsedTimer t;
    t.start();
    r.state->setCursor(r.cursorFor(v));
    if (!spin([&] { return r.settled() && r.shown() == Rig::frameOf(v); }, 3000)) {
        spin([&] { return r.settled(); });
        if (r.shown() != Rig::frameOf(v)) ++*wrong;
    }
    return ms(t);
}

void pausedSeek(benchmark::State& state) {
    Rig& r = Rig::shared();
    if (!r.error.isEmpty()) return state.SkipWithError(r.error.toUtf8().constData());
    Bare& bare = Bare::shared(r.video);
    std::vector<double> latencies, yard;
    int wrong = 0, bareLost = 0;
    quint32 seed = 12345;
    const double cpu0 = cpuSeconds();
    for (auto _ : state) {
        std::vector<double> times;
        for (int i = 0; i < 80; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Anywhere in the lap's part of the video (5 … 25 s).
            times.push_back(5 + 20.0 * double(seed >> 8) / double(1 << 24));
        }
        // The card's seeks, then Qt's player's: each goes on decoding for a while after its
        // frame arrived, which the other's next seek would pay for.
        for (double v : times) latencies.push_back(show(r, v, &wrong));
        for (double v : times) {
            const double b = bare.ready ? bare.seek(Rig::frameOf(v)) : NAN;
            if (std::isnan(b)) ++bareLost; else yard.push_back(b);
        }
    }
    state.counters["cpu_s"] = cpuSeconds() - cpu0;
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters["p90_ms"] = percentile(latencies, 0.9);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    state.counters["goal_p50_ms"] = 100;
    state.counters["goal_p90_ms"] = 150;
    state.counters["wrong"] = wrong;
    state.counters["seeks"] = double(latencies.size());
    state.counters["video_mbit_s"] = r.mbits;
    state.counters["bare_p50_ms"] = percentile(yard, 0.5);
    state.counters["bare_p90_ms"] = percentile(yard, 0.9);
    state.counters["bare_lost"] = bareLost;
}

void cursorDrag(benchmark::State& state) {
    Rig& r = Rig::shared();
    if (!r.error.isEmpty()) return state.SkipWithError(r.error.toUtf8().constData());
    std::vector<double> after;
    int wrong = 0;
    const double cpu0 = cpuSeconds();
    for (auto _ : state) {
        for (int drag = 0; drag < 6; ++drag) {
            // Forward from 6, 8, 10 s and back from 16.6, 19.8, 23 s: every drag stays within
            // the lap (past its end the card holds the lap's last frame).
            double v = drag % 2 ? 15 + 1.6 * drag : 6 + drag;
            show(r, v, &wrong);
            QElapsedTimer clock;
            clock.start();
            // 90 moves, one every 16.7 ms, 0.1 s of video each (a fast drag across the chart).
            for (int i = 1; i <= 90; ++i) {
                v += drag % 2 ? -0.1 : 0.1;
                r.state->setCursor(r.cursorFor(v));
                const qint64 next = qint64(i * 16.7);
                spin([&] { return clock.elapsed() >= next; });
            }
            QElapsedTimer t;
            t.start();
            if (!spin([&] { return r.settled() && r.shown() == Rig::frameOf(v); }, 3000)) ++wrong;
            after.push_back(ms(t));
        }
    }
    state.counters["cpu_s"] = cpuSeconds() - cpu0;
    state.counters["after_last_move_p50_ms"] = percentile(after, 0.5);
    state.counters["after_last_move_max_ms"] = percentile(after, 1.0);
    state.counters["goal_ms"] = 150;
    state.counters["wrong"] = wrong;
}

void frameStep(benchmark::State& state) {
    Rig& r = Rig::shared();
    if (!r.error.isEmpty()) return state.SkipWithError(r.error.toUtf8().constData());
    Bare& bare = Bare::shared(r.video);
    std::vector<double> forward, back, run, bareForward, bareBack;
    int wrong = 0;
    const double cpu0 = cpuSeconds();
    for (auto _ : state) {
        std::vector<int> frames;
        for (int i = 0; i < 30; ++i) {
            const double v = 6.5 + 0.6 * i;
            show(r, v, &wrong);
            const int at = r.shown();
            frames.push_back(at);
            for (int dir : {1, -1}) {
                QElapsedTimer t;
                t.start();
                r.card->step(dir);
                if (!spin([&] { return r.settled() && r.shown() == at + dir; }, 3000)) ++wrong;
                (dir > 0 ? forward : back).push_back(ms(t));
                r.card->step(-dir);
                spin([&] { return r.settled() && r.shown() == at; }, 3000);
            }
            if (i % 3 != 0) continue;
            r.card->step(1);
            spin([&] { return r.settled() && r.shown() == at + 1; }, 3000);
            for (int k = 2; k <= 5; ++k) {
                QElapsedTimer pause;
                pause.start();
                spin([&] { return pause.elapsed() >= 250; });
                QElapsedTimer t;
                t.start();
                r.card->step(1);
                if (!spin([&] { return r.settled() && r.shown() == at + k; }, 3000)) ++wrong;
                run.push_back(ms(t));
            }
        }
        for (int at : frames) {  // afterwards, as the paused seeks
            if (!bare.ready) break;
            bare.seek(at);
            bareForward.push_back(bare.seek(at + 1));
            bare.seek(at);
            bareBack.push_back(bare.seek(at - 1));
        }
    }
    state.counters["cpu_s"] = cpuSeconds() - cpu0;
    state.counters["bare_forward_p90_ms"] = percentile(bareForward, 0.9);
    state.counters["bare_back_p90_ms"] = percentile(bareBack, 0.9);
    state.counters["forward_p50_ms"] = percentile(forward, 0.5);
    state.counters["back_p50_ms"] = percentile(back, 0.5);
    state.counters["forward_p90_ms"] = percentile(forward, 0.9);
    state.counters["run_forward_p50_ms"] = percentile(run, 0.5);
    state.counters["run_forward_p90_ms"] = percentile(run, 0.9);
    state.counters["back_p90_ms"] = percentile(back, 0.9);
    state.counters["goal_forward_ms"] = 50;
    state.counters["goal_back_ms"] = 150;
    state.counters["wrong"] = wrong;
}

void playing(benchmark::State& state) {
    Rig& r = Rig::shared();
    if (!r.error.isEmpty()) return state.SkipWithError(r.error.toUtf8().constData());
    const double playFor = 20;
    double worstFrames = 0, drift = 0, rate = 0, drawP90 = 0, drawMax = 0;
    int updates = 0;
    const double cpu0 = cpuSeconds();
    for (auto _ : state) {
        int wrong = 0;
        show(r, lapEndInVideo - playFor, &wrong);
        VideoView* view = r.card->view();
        QImage canvas(view->size(), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> draws;
        std::vector<std::pair<double, qint64>> frames;  // video time, steady ns
        QElapsedTimer wall;
        updates = 0;
        worstFrames = 0;
        const auto watch = QObject::connect(r.state.get(), &AnalysisState::cursorChanged, r.card, [&] {
            if (!r.player().isPlaying() || !r.state->cursor()) return;
            ++updates;
            // The cursor's moment as video time, against the frame on screen.
            const double cursorVideo = *r.state->cursor() + lapEndInVideo - (r.span.upper - r.span.lower);
            const double picture = r.card->player().backend().position();
            worstFrames = std::max(worstFrames, std::abs(cursorVideo - picture) * fps);
            frames.emplace_back(picture, wall.nsecsElapsed());
            QElapsedTimer t;
            t.start();
            QPainter p(&canvas);
            view->render(&p);
            p.end();
            draws.push_back(ms(t));
        });
        wall.start();
        r.card->togglePlay();
        spin([&] { return !r.player().isPlaying(); }, int(playFor * 1000) + 10000);
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        QObject::disconnect(watch);
        // The rate of the video's clock against the steady clock: the slope of a line fitted to
        // the pictures from the first one the player itself gave (the paused frame before it
        // stays while the player starts, a delay, not a drift).
        std::size_t from = 0;
        while (from + 1 < frames.size() && frames[from].first == frames.front().first) ++from;
        if (frames.size() - from >= 2) {
            double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (std::size_t i = from; i < frames.size(); ++i) {
                const double x = double(frames[i].second - frames[from].second) / 1e9;
                const double y = frames[i].first - frames[from].first;
                n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
            }
            const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
            drift = std::abs(slope - 1) * 100;
        }
        rate = updates / elapsed;
        drawP90 = percentile(draws, 0.9);
        drawMax = percentile(draws, 1.0);
    }
    state.counters["cpu_s"] = cpuSeconds() - cpu0;
    // To a thousandth of a frame: the counters print with SI prefixes, and the rounding left by
    // turning the cursor back into video time (about 1e-12 frames) printed as "852.651f", femto.
    state.counters["cursor_off_frames_max"] = std::round(worstFrames * 1000) / 1000;
    state.counters["goal_off_frames"] = 1;
    state.counters["drift_pct"] = drift;
    state.counters["goal_drift_pct"] = 0.5;
    state.counters["cursor_updates_per_s"] = rate;
    state.counters["goal_updates_per_s"] = 25;
    state.counters["draw_p90_ms"] = drawP90;
    state.counters["draw_max_ms"] = drawMax;
    state.counters["goal_draw_p90_ms"] = 8;
}

}  // namespace

BENCHMARK(pausedSeek)->Name("paused_seek")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(cursorDrag)->Name("cursor_drag")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(frameStep)->Name("frame_step")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(playing)->Name("playing")->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return screen_bench::main(argc, argv,
                              {.beforeApplication = &MediaBackend::selectFfmpeg,
                               .afterRun = [] {
                                  Bare::slot().reset();
                                  Rig::slot().reset();
                              }});
}
