// The track map and splits cards, offscreen, the window 1200 × 760, at device pixel ratio 1 (and
// 2 with QT_SCALE_FACTOR=2 in the environment: run it twice). The map benchmarks show the
// 30-minute session of the analysis fixture helper (30 laps of a minute at 10 Hz GPS) with two
// laps shown and a cursor:
//   cursor_move      the charts' cursor moves: the model's signal, the dots' new places and the
//                    repaint of what changed (goal 1.5 ms);
//   pan_frame        one step of a mouse drag over a 3584-pixel street-map backdrop: the mouse
//                    event and the repaint of the whole card (goal 8 ms); `zoom_frame` the same
//                    for a wheel step, `rotate_frame` for a 5° turn of a rotated map;
//   stitch_off_gui   225 tiles of the disk cache read, decoded and stitched (with the halvings),
//                    all off the GUI thread, as the fetcher and the imagery do it (goal 250 ms);
//   stitch_on_gui    what the GUI thread pays when that picture arrives: the backdrop takes it
//                    with the copy scaled for the view (made off the GUI thread by the load) and
//                    the card repaints (goal 5 ms);
//   splits_repaint   the splits card of 2 sessions × 40 laps × 12 sectors repainted, its rows
//                    built once per model change (goal 5 ms); `splits_rebuild` a model change
//                    (the rows built again) and its repaint, for comparison.
// Each result carries its goal in milliseconds ("goal_ms") and the device pixel ratio; a line per
// benchmark at the end sets wall and CPU time beside the goal. Build with the release preset.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtConcurrent>
#include <cstdio>
#include <map>
#include <memory>

#include "analysis/model/AnalysisState.h"
#include "analysis_model/ThirtyMinutes.h"
#include "downloads/DownloadsStore.h"
#include "maps/MapImagery.h"
#include "maps/TileFetcher.h"
#include "maps/TileMath.h"
#include "support/Clock.h"
#include "support/Settings.h"
#include "yardstick.h"
#include "ZavoraUI/analysis/map/TrackMapCanvas.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"
#include "ZavoraUI/analysis/splits/SplitsCard.h"
#include "kept.h"

using namespace zavora;

namespace {

class Cached : public TileService {
public:
    explicit Cached(QImage tile) : m_tile(std::move(tile)) {}
    QCoro::Task<std::vector<QImage>> tiles(TileSource, std::vector<TileKey> keys,
                                           std::stop_token) override {
        co_return std::vector<QImage>(keys.size(), m_tile);
    }

private:
    QImage m_tile;
};

// A tile with the detail of a street map (blocks, streets of several widths, labels), so that
// decoding costs about what a real one does.
QImage tile(int seed = 1) {
    QImage t(256, 256, QImage::Format_ARGB32_Premultiplied);
    t.fill(QColor(236, 232, 222));
    QPainter p(&t);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator r{quint32(seed)};
    for (int i = 0; i < 14; ++i)
        p.fillRect(QRectF(r.bounded(256), r.bounded(256), 20 + r.bounded(60), 20 + r.bounded(60)),
                   QColor(200 + r.bounded(40), 210 + r.bounded(30), 190 + r.bounded(40)));
    for (int i = 0; i < 10; ++i) {
        p.setPen(QPen(i % 3 ? QColor(255, 255, 255) : QColor(250, 210, 140), 2 + r.bounded(8)));
        p.drawLine(QPointF(r.bounded(256), r.bounded(256)),
                   QPointF(r.bounded(256), r.bounded(256)));
    }
    p.setPen(QColor(90, 90, 90));
    p.drawText(QPointF(20 + r.bounded(100), 30 + r.bounded(200)),
               QStringLiteral("Rua %1").arg(seed));
    return t;
}

// A backdrop of `side` pixels (streets on a grid) for the region the card fetched.
MapPicture backdropOf(const MapRegion& region, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    const QImage t = tile();
    p.fillRect(image.rect(), QBrush(t));
    p.end();
    return MapPicture::of(std::move(image), region);
}

struct World {
    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisState> state;
    Cached tiles{tile()};
    std::unique_ptr<MapImagery> imagery;
    AnalysisData data;

    World() {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
        store = std::make_unique<DownloadsStore>(SessionStorage(dir.path()),
                                                 DownloadsStore::Clients{});
        imagery = std::make_unique<MapImagery>(*settings, tiles);
        const DatabaseEntry entry = test::storeSession(dir.filePath("lib"), test::thirtyMinutes());
        data = *AnalysisState::readNow(entry, std::nullopt, {}).data;
        state = std::make_unique<AnalysisState>(*settings, clock);
        state->setDatabase(&store->database());
        state->show(data, entry);
        const auto laps = state->splits().at(0);
        state->setSelected({LapKey{0, laps[3].number}, LapKey{0, laps[8].number}});
        state->setCursor(200);
    }
    CardContext context() {
        return CardContext{*store, *state, *settings, QUuid::createUuid(), nullptr, nullptr,
                           nullptr};
    }
};

World& world() {
    static World& w = kept::keep(std::make_unique<World>());
    return w;
}

struct Screen {
    std::unique_ptr<QWidget> window;
    explicit Screen(QWidget* content) {
        window.reset(content);
        window->resize(1200, 760);
        window->show();
        QCoreApplication::processEvents();
    }
};

// Paints the whole widget into an image of its size at the screen's pixel ratio (what a frame
// costs). The image is kept from frame to frame, as a window's backing store is: a fresh one
// each time would add the kernel's zeroing of its new pages (14 MB at ratio 2) to every frame.
void frame(QWidget* w) {
    static QImage target;
    const double dpr = w->devicePixelRatioF();
    const QSize size = (QSizeF(w->size()) * dpr).toSize();
    if (target.size() != size) target = QImage(size, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(dpr);
    w->render(&target);
    benchmark::DoNotOptimize(target.bits());
}

// Chooses the street map, waits for the card's load, then gives the backdrop a picture of
// 3584 pixels over the same region. False when nothing loaded.
bool withBackdrop(World& w, TrackMapCard& card) {
    w.settings->setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("osm"));
    frame(&card);
    QElapsedTimer t;
    t.start();
    while (!card.canvas()->backdrop().loaded() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto& loaded = card.canvas()->backdrop().loaded();
    if (!loaded) return false;
    card.canvas()->backdrop().take(backdropOf(loaded->region, 3584));
    frame(&card);
    return true;
}

// Lets the canvas finish the copy of its backdrop scaled for the current view (made off the GUI
// thread after a frame at rest).
void settleBackdrop(TrackMapCard& card) {
    QElapsedTimer t;
    t.start();
    do {
        frame(&card);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (!card.canvas()->backdropScaledForView() && t.elapsed() < 10000);
    frame(&card);
}

void noBackdrop(World& w) {
    w.settings->setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("none"));
    w.store->database().setMapRotation(w.state->trackName(), 0);
}

void mark(benchmark::State& st, double goal, QWidget* w) {
    st.counters["goal_ms"] = goal;
    st.counters["dpr"] = w ? w->devicePixelRatioF() : qApp->devicePixelRatio();
}

void cursorMove(benchmark::State& st) {
    World& w = world();
    auto* card = new TrackMapCard(w.context(), w.imagery.get(), &w.clock);
    Screen s(card);
    frame(card);
    double x = 0;
    for (auto _ : st) {
        x = x > 800 ? 0 : x + 7;
        w.state->setCursor(x);
        card->canvas()->repaint();  // the dirty squares only
    }
    mark(st, 1.5, card);
}

enum class Gesture { pan, zoom, rotate };

void gestureFrame(benchmark::State& st, Gesture gesture) {
    World& w = world();
    auto* card = new TrackMapCard(w.context(), w.imagery.get(), &w.clock);
    Screen s(card);
    TrackMapCanvas* canvas = card->canvas();
    if (gesture == Gesture::rotate) w.store->database().setMapRotation(w.state->trackName(), 30);
    if (!withBackdrop(w, *card)) {
        st.SkipWithError("o fundo não carregou");
        return;
    }
    const auto& picture = *canvas->backdrop().loaded();
    st.counters["backdrop_px"] = std::max(picture.image.width(), picture.image.height());
    MapView v;
    v.zoom = 2;
    canvas->setView(v);
    settleBackdrop(*card);
    st.counters["scaled_copy"] = canvas->backdropScaledForView();
    const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
    if (gesture == Gesture::pan) {
        QMouseEvent press(QEvent::MouseButtonPress, centre, canvas->mapToGlobal(centre),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &press);
    }
    int i = 0;
    for (auto _ : st) {
        ++i;
        switch (gesture) {
            case Gesture::pan: {
                // Round and round a circle of 60 points about the press: a drag that never ends.
                const double a = i * 0.15;
                const QPointF at = centre + QPointF(60 * std::cos(a), 60 * std::sin(a));
                QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(canvas, &move);
                break;
            }
            case Gesture::zoom: {
                const int delta = (i / 4) % 2 ? -120 : 120;  // four steps in, four out
                QWheelEvent wheel(centre, canvas->mapToGlobal(centre), QPoint(), QPoint(0, delta),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(canvas, &wheel);
                break;
            }
            case Gesture::rotate: card->rotate(i % 2 ? 5 : -5); break;
        }
        frame(card);
    }
    if (gesture == Gesture::pan) {
        QMouseEvent release(QEvent::MouseButtonRelease, centre, canvas->mapToGlobal(centre),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &release);
    }
    mark(st, 8, card);
    noBackdrop(w);
}
void panFrame(benchmark::State& st) { gestureFrame(st, Gesture::pan); }
void zoomFrame(benchmark::State& st) { gestureFrame(st, Gesture::zoom); }
void rotateFrame(benchmark::State& st) { gestureFrame(st, Gesture::rotate); }

// 225 tiles in a disk cache, read, decoded and stitched off the GUI thread.
void stitchOffGui(benchmark::State& st) {
    QTemporaryDir dir;
    FakeClock clock;
    TileFetcher fetcher(clock, TileCache(dir.path()));
    const TileSource source = TileSources::osm(QStringLiteral("https://tiles.example/"));
    // 15 × 15 tiles: a 3584-pixel bitmap at level 17 near São Paulo.
    const MapRegion region{-23.5, -46.6, 3584 * 1.09, 3584 * 1.09};
    const int z = 17;
    const auto plan = TileMath::plan(region, z);
    if (!plan) {
        st.SkipWithError("sem plano");
        return;
    }
    int seed = 0;
    for (const TileKey& k : plan->tiles()) {
        QByteArray png;
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        tile(++seed).save(&b, "PNG");
        fetcher.cache().store(source, k, png, TileFreshness{4'000'000'000, {}, {}});
    }
    st.counters["tiles"] = double(plan->tiles().size());
    st.counters["bitmap_px"] = std::max(plan->width, plan->height);
    std::vector<double> reading, composing;
    for (auto _ : st) {
        QElapsedTimer t;
        t.start();
        auto task = fetcher.tiles(source, plan->tiles(), {});
        std::vector<QImage> images;
        // The GUI thread sleeps in its event loop meanwhile, as the program's does: a loop
        // polling for the result would take a core from the workers.
        QEventLoop loop;
        auto done = [&]() -> QCoro::Task<> {
            images = co_await task;
            loop.quit();
        }();
        if (!done.isReady()) loop.exec();
        reading.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        auto picture = QtConcurrent::run([&] {
            return MapImagery::compose(region, z, plan->tiles(), images);
        }).result();
        composing.push_back(t.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(picture);
    }
    // Where the time goes: the cache read and decoded, then the stitching and halving.
    st.counters["read_ms"] = yardstick::median(reading);
    st.counters["compose_ms"] = yardstick::median(composing);
    st.counters["goal_ms"] = 250;
    st.counters["requests"] = fetcher.requestsSent();
}

// What the GUI thread does when a stitched 3584-pixel picture arrives: the backdrop takes it and
// the map card repaints.
void stitchOnGui(benchmark::State& st) {
    World& w = world();
    auto* card = new TrackMapCard(w.context(), w.imagery.get(), &w.clock);
    Screen s(card);
    if (!withBackdrop(w, *card)) {
        st.SkipWithError("o fundo não carregou");
        return;
    }
    const MapPicture picture = backdropOf(card->canvas()->backdrop().loaded()->region, 3584);
    // The copy scaled for the view shown, which the load makes off the GUI thread before it
    // hands the picture over.
    const auto prepared = card->canvas()->backdrop().prepareNow(picture);
    st.counters["prepared"] = prepared.has_value();
    for (auto _ : st) {
        card->canvas()->backdrop().take(picture, prepared);  // what the worker hands over
        frame(card);
    }
    mark(st, 5, card);
    noBackdrop(w);
}

// Two sessions of 40 laps, 12 sectors.
struct SplitsWorld {
    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisState> state;

    static fixture::Scenario fortyLaps(int shift) {
        return fixture::track_scenario(40, 60, std::uint64_t(1 + shift));
    }

    SplitsWorld() {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
        store = std::make_unique<DownloadsStore>(SessionStorage(dir.path()),
                                                 DownloadsStore::Clients{});
        const DatabaseEntry a = test::storeSession(dir.filePath("a"), fortyLaps(0));
        const DatabaseEntry b = test::storeSession(dir.filePath("b"), fortyLaps(3),
                                                   QStringLiteral("4343"));
        const AnalysisData first = *AnalysisState::readNow(a, std::nullopt, {}).data;
        state = std::make_unique<AnalysisState>(*settings, clock);
        state->setDatabase(&store->database());
        state->show(first, a);
        TrackMap map = TrackMap::make(
            first.session.track, QStringLiteral("Doze"), QString(),
            first.traces.at(first.bestLap()->number), first,
            [](const TrackCorner&, const GeoPoint&) { return std::optional<QString>(); });
        map.setEqualSectors(12);
        store->database().saveMap(map);
        state->setChosenMap(map);
        state->refreshMaps(false);
        state->compare(*AnalysisState::readNow(b, first.origin, {}).data, b);
    }
    CardContext context() {
        return CardContext{*store, *state, *settings, QUuid::createUuid(), nullptr, nullptr,
                           nullptr};
    }
};

SplitsWorld& splitsWorld() {
    static SplitsWorld& w = kept::keep(std::make_unique<SplitsWorld>());
    return w;
}

void splitsCounters(benchmark::State& st, SplitsWorld& w) {
    std::size_t laps = 0;
    for (const auto& l : w.state->splits()) laps += l.size();
    st.counters["sessions"] = double(w.state->splits().size());
    st.counters["laps"] = double(laps);
    st.counters["sectors"] = double(w.state->segments().size());
}

void splitsRepaint(benchmark::State& st) {
    SplitsWorld& w = splitsWorld();
    auto* card = new SplitsCard(w.context());
    Screen sc(card);
    frame(card);
    splitsCounters(st, w);
    for (auto _ : st) frame(card);
    mark(st, 5, card);
}

void splitsRebuild(benchmark::State& st) {
    SplitsWorld& w = splitsWorld();
    auto* card = new SplitsCard(w.context());
    Screen sc(card);
    frame(card);
    splitsCounters(st, w);
    for (auto _ : st) {
        card->table()->invalidate();
        frame(card);
    }
    mark(st, 0, card);
}

// Prints, after Google Benchmark's own table, one line per benchmark: wall and CPU time per
// iteration beside the goal.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            const auto goal = r.counters.find("goal_ms");
            const auto dpr = r.counters.find("dpr");
            m_lines.push_back({r.benchmark_name(), r.GetAdjustedRealTime(),
                               r.GetAdjustedCPUTime(),
                               goal == r.counters.end() ? 0 : double(goal->second),
                               dpr == r.counters.end() ? 0 : double(dpr->second)});
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %5s %10s %10s %9s\n", "benchmark", "dpr", "wall ms", "cpu ms",
                    "goal ms");
        for (const Line& l : m_lines) {
            std::printf("%-22s %5.0f %10.2f %10.2f %9s %s\n", l.name.c_str(), l.dpr, l.wall,
                        l.cpu, l.goal > 0 ? QByteArray::number(l.goal).constData() : "-",
                        l.goal <= 0         ? ""
                        : l.wall <= l.goal ? "ok"
                        : l.cpu <= l.goal  ? "cpu ok, wall over"
                                           : "OVER");
        }
        std::printf("load: %s\n", yardstick::load_average().c_str());
    }

private:
    struct Line {
        std::string name;
        double wall, cpu, goal, dpr;
    };
    std::vector<Line> m_lines;
};

}  // namespace

BENCHMARK(cursorMove)->Name("cursor_move")->Unit(benchmark::kMillisecond);
BENCHMARK(panFrame)->Name("pan_frame")->Unit(benchmark::kMillisecond);
BENCHMARK(zoomFrame)->Name("zoom_frame")->Unit(benchmark::kMillisecond);
BENCHMARK(rotateFrame)->Name("rotate_frame")->Unit(benchmark::kMillisecond);
BENCHMARK(stitchOffGui)->Name("stitch_off_gui")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stitchOnGui)->Name("stitch_on_gui")->Unit(benchmark::kMillisecond);
BENCHMARK(splitsRepaint)->Name("splits_repaint")->Unit(benchmark::kMillisecond);
BENCHMARK(splitsRebuild)->Name("splits_rebuild")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    kept::release();
    return 0;
}
