// The track map and splits cards on a 30-minute session (30 laps of a minute at 10 Hz GPS),
// offscreen, at 1200 × 760, at device pixel ratio 1 (and 2 with QT_SCALE_FACTOR=2 in the
// environment: scripts run it twice):
//   cursor_move      the charts' cursor moves: the model's signal, the dots' new places and the
//                    repaint of what changed (goal 1.5 ms);
//   pan_frame        one pan step over a street-map backdrop stitched at 3584 pixels: the view
//                    change and the full repaint of the map card (goal 8 ms); `rotate_frame` the
//                    same for a rotation step;
//   stitch_off_gui   225 cached tiles read, decoded and stitched, all off the GUI thread, as the
//                    fetcher and the imagery do it (goal 250 ms);
//   stitch_on_gui    what the GUI thread pays when those tiles arrive: taking the picture and
//                    repainting the card (goal 5 ms);
//   splits_repaint   the splits card of 2 sessions × 40 laps × 12 sectors repainted with its
//                    rows built once per model change (goal 5 ms).
// Each result carries its goal in milliseconds ("goal_ms"). Build with the release preset.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <memory>

#include "analysis/model/AnalysisState.h"
#include "analysis_model/ThirtyMinutes.h"
#include "downloads/DownloadsStore.h"
#include "maps/MapImagery.h"
#include "maps/TileFetcher.h"
#include "maps/TileMath.h"
#include "support/Clock.h"
#include "support/Settings.h"
#include "ZavoraUI/analysis/map/TrackMapCanvas.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"
#include "ZavoraUI/analysis/splits/SplitsCard.h"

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

QImage tile() {
    QImage t(256, 256, QImage::Format_ARGB32_Premultiplied);
    t.fill(QColor(230, 232, 220));
    QPainter p(&t);
    p.setPen(QPen(Qt::white, 8));
    p.drawLine(0, 128, 256, 128);
    return t;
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
    }
    CardContext context() {
        return CardContext{*store, *state, *settings, QUuid::createUuid(), nullptr, nullptr,
                           nullptr};
    }
};

World& world() {
    static World w;
    return w;
}

struct Screen {
    std::unique_ptr<QWidget> window;
    explicit Screen(QWidget* content, double dpr) {
        window.reset(content);
        window->resize(1200, 760);
        window->show();
        QCoreApplication::processEvents();
        Q_UNUSED(dpr);
    }
};

// Paints the whole widget into an image of its size at `dpr` (what a frame costs).
void frame(QWidget* w, double dpr) {
    QImage target((QSizeF(w->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(dpr);
    w->render(&target);
    benchmark::DoNotOptimize(target.bits());
}

void withBackdrop(World& w, TrackMapCard& card) {
    w.settings->setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("osm"));
    frame(&card, 1);
    QElapsedTimer t;
    t.start();
    while (!card.canvas()->backdrop().loaded() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void cursorMove(benchmark::State& st) {
    World& w = world();
    const double dpr = qApp->devicePixelRatio();
    auto* card = new TrackMapCard(w.context(), w.imagery.get(), &w.clock);
    Screen s(card, dpr);
    const auto laps = w.state->splits().at(0);
    w.state->setSelected({LapKey{0, laps[3].number}, LapKey{0, laps[8].number}});
    frame(card, dpr);
    double x = 0;
    for (auto _ : st) {
        x = x > 800 ? 0 : x + 7;
        w.state->setCursor(x);
        card->canvas()->repaint();  // the dirty squares only
    }
    st.counters["goal_ms"] = 1.5;
    st.counters["dpr"] = dpr;
}

void panOrRotate(benchmark::State& st, bool rotate) {
    World& w = world();
    const double dpr = qApp->devicePixelRatio();
    auto* card = new TrackMapCard(w.context(), w.imagery.get(), &w.clock);
    Screen s(card, dpr);
    withBackdrop(w, *card);
    if (!card->canvas()->backdrop().loaded()) st.SkipWithError("o fundo não carregou");
    const auto& picture = *card->canvas()->backdrop().loaded();
    st.counters["backdrop_px"] = std::max(picture.image.width(), picture.image.height());
    MapView v;
    v.zoom = 2;
    int i = 0;
    for (auto _ : st) {
        ++i;
        if (rotate) {
            w.store->database().setMapRotation(w.state->trackName(), (i % 72) * 5.0);
        } else {
            v.pan = QSizeF((i % 40) * 3.0, (i % 30) * 2.0);
            card->canvas()->setView(v);
        }
        frame(card, dpr);
    }
    st.counters["goal_ms"] = 8;
    st.counters["dpr"] = dpr;
    w.settings->setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("none"));
}
void panFrame(benchmark::State& st) { panOrRotate(st, false); }
void rotateFrame(benchmark::State& st) { panOrRotate(st, true); }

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
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    tile().save(&b, "PNG");
    for (const TileKey& k : plan->tiles())
        fetcher.cache().store(source, k, png, TileFreshness{4'000'000'000, {}, {}});
    st.counters["tiles"] = double(plan->tiles().size());
    for (auto _ : st) {
        auto task = fetcher.tiles(source, plan->tiles(), {});
        while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::vector<QImage> images;
        auto done = [&]() -> QCoro::Task<> { images = co_await task; }();
        while (!done.isReady()) QCoreApplication::processEvents();
        auto picture = QtConcurrent::run([&] {
            return MapImagery::compose(region, z, plan->tiles(), images);
        }).result();
        benchmark::DoNotOptimize(picture);
    }
    st.counters["goal_ms"] = 250;
    st.counters["requests"] = fetcher.requestsSent();
}

// What the GUI thread does when the stitched picture arrives: the backdrop takes it and the map
// card repaints.
void stitchOnGui(benchmark::State& st) {
    World& w = world();
    const double dpr = qApp->devicePixelRatio();
    auto* card = new TrackMapCard(w.context(), w.imagery.get(), &w.clock);
    Screen s(card, dpr);
    withBackdrop(w, *card);
    const MapRegion region{-23.5, -46.6, 3584 * 1.09, 3584 * 1.09};
    const auto plan = TileMath::plan(region, 17);
    const auto keys = plan->tiles();
    const auto picture =
        MapImagery::compose(region, 17, keys, std::vector<QImage>(keys.size(), tile()));
    for (auto _ : st) {
        std::optional<MapPicture> copy = picture;  // what the worker hands over (shared data)
        benchmark::DoNotOptimize(copy);
        card->canvas()->update();
        frame(card, dpr);
    }
    st.counters["goal_ms"] = 5;
    st.counters["dpr"] = dpr;
    w.settings->setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("none"));
}

// Two sessions of 40 laps, 12 sectors each: the table rows built once, then repaints.
void splitsRepaint(benchmark::State& st) {
    World& w = world();
    const double dpr = qApp->devicePixelRatio();
    AnalysisState& s = *w.state;
    TrackMap map = TrackMap::make(
        w.data.session.track, QStringLiteral("Doze"), QString(),
        w.data.traces.at(w.data.bestLap()->number), w.data,
        [](const TrackCorner&, const GeoPoint&) { return std::optional<QString>(); });
    map.setEqualSectors(12);
    w.store->database().saveMap(map);
    s.setChosenMap(map);
    s.refreshMaps(false);
    s.compare(w.data, std::nullopt);
    auto* card = new SplitsCard(w.context());
    Screen sc(card, dpr);
    frame(card, dpr);
    std::size_t laps = 0;
    for (const auto& l : s.splits()) laps += l.size();
    st.counters["laps"] = double(laps);
    st.counters["sectors"] = double(s.segments().size());
    for (auto _ : st) frame(card, dpr);
    st.counters["goal_ms"] = 5;
    st.counters["dpr"] = dpr;
}

}  // namespace

BENCHMARK(cursorMove)->Name("cursor_move")->Unit(benchmark::kMillisecond);
BENCHMARK(panFrame)->Name("pan_frame")->Unit(benchmark::kMillisecond);
BENCHMARK(rotateFrame)->Name("rotate_frame")->Unit(benchmark::kMillisecond);
BENCHMARK(stitchOffGui)->Name("stitch_off_gui")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stitchOnGui)->Name("stitch_on_gui")->Unit(benchmark::kMillisecond);
BENCHMARK(splitsRepaint)->Name("splits_repaint")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
