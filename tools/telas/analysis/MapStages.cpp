// Pictures of the track map and splits cards: the map turned 20° with a focused sector, two laps
// and the cursor; the same over a street-map backdrop made of plain tiles this file draws and
// plants in a tile cache of the picture's home folder (nothing is ever fetched: the fetcher's
// server address is a closed loopback port and every tile is already cached and fresh); the splits
// in "Tempo" and in "Δ" with two laps taken out of the statistics.
//
// The session is the analysis model tests' synthetic one (a rounded square driven lap after lap),
// opened in a model of the picture's own, so corners, sectors and labels show.
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "../../../tests/app/analysis_model/ModelHelpers.h"
#include "Telas.h"
#include "downloads/DownloadsStore.h"
#include "maps/MapImagery.h"
#include "maps/TileFetcher.h"
#include "maps/TileMath.h"
#include "ZavoraUI/analysis/map/MapFit.h"
#include "ZavoraUI/analysis/map/TrackMapCanvas.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"
#include "ZavoraUI/analysis/splits/SplitsCard.h"

namespace zavora::telas {

namespace {

QImage plainTile(const TileKey& k) {
    QImage t(256, 256, QImage::Format_ARGB32);
    const bool even = (k.x + k.y) % 2 == 0;
    t.fill(even ? QColor(236, 232, 222) : QColor(230, 236, 224));
    QPainter p(&t);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255), 10));
    p.drawLine(0, 128, 256, 128);  // a street across every tile
    p.setPen(QPen(QColor(200, 215, 190), 1));
    p.drawRect(0, 0, 255, 255);
    p.fillRect(QRect(30, 30, 60, 50), QColor(205, 225, 195));  // a park
    return t;
}

// Everything a picture needs, kept alive by the widget it returns.
struct MapScene : QWidget {
    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisState> state;
    std::unique_ptr<TileFetcher> fetcher;
    std::unique_ptr<MapImagery> imagery;
    QWidget* card = nullptr;

    MapScene(Context& ctx, bool withTiles) {
        store = std::make_unique<DownloadsStore>(SessionStorage(ctx.home.path()),
                                                 DownloadsStore::Clients{});
        state = std::make_unique<AnalysisState>(ctx.settings, clock);
        state->setDatabase(&store->database());
        AnalysisData data = test::squareData(test::timedLaps(8));
        data.session.track = QStringLiteral("Kartódromo da Granja");
        state->show(std::move(data), test::row(QStringLiteral("4242"), QStringLiteral("a.xrz")));
        ctx.settings.setValue(QString::fromLatin1(TileSources::osmKey),
                              QStringLiteral("http://127.0.0.1:9/"));
        fetcher = std::make_unique<TileFetcher>(clock, TileCache(ctx.home.filePath("cache")));
        imagery = std::make_unique<MapImagery>(ctx.settings, *fetcher);
        if (withTiles) plant(ctx);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
    }

    // Every tile the backdrop of this session's map will ask for, cached and fresh.
    void plant(Context& ctx) {
        ctx.settings.setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("osm"));
        const LapTrace* t = state->traceRef(*state->reference());
        const auto origin = state->sessions().front().data.origin;
        const TileSource source = TileSources::osm(ctx.settings);
        for (QSizeF view : {QSizeF(1176, 680), QSizeF(976, 560), QSizeF(1416, 820),
                            QSizeF(560, 680), QSizeF(700, 680)}) {
            const MapRegion r = MapFit::fetchRegion(*t, view, origin);
            const int z = TileMath::osmZoom(r, MapFit::fetchPoints);
            const auto plan = TileMath::plan(r, z);
            if (!plan) continue;
            for (const TileKey& k : plan->tiles()) {
                QByteArray png;
                QBuffer b(&png);
                b.open(QIODevice::WriteOnly);
                plainTile(k).save(&b, "PNG");
                fetcher->cache().store(source, k, png,
                                       TileFreshness{4'000'000'000, {}, {}});
            }
        }
    }
};

CardContext contextOf(MapScene& scene, Context& ctx) {
    return CardContext{*scene.store, *scene.state, ctx.settings, QUuid::createUuid(),
                       nullptr,      nullptr,      &scene};
}

// Lets the backdrop load (cache reads and stitching run on worker threads).
void waitForBackdrop(TrackMapCard* card) {
    QElapsedTimer t;
    t.start();
    card->canvas()->grab();
    while (!card->canvas()->backdrop().loaded() && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::unique_ptr<QWidget> mapCard(Context& ctx, bool tiles) {
    auto scene = std::make_unique<MapScene>(ctx, tiles);
    AnalysisState& s = *scene->state;
    const auto laps = s.splits().at(0);
    s.toggle(LapKey{0, laps[4].number});
    scene->store->database().setMapRotation(s.trackName(), 20);
    if (s.segments().size() > 1) s.setFocus(SectorFocus{1, false});
    s.setCursor(260.0);
    auto* card = new TrackMapCard(contextOf(*scene, ctx), scene->imagery.get(), &scene->clock);
    scene->layout()->addWidget(card);
    scene->resize(ctx.size);
    if (tiles) waitForBackdrop(card);
    return scene;
}

std::unique_ptr<QWidget> splitsCard(Context& ctx, bool delta) {
    auto scene = std::make_unique<MapScene>(ctx, false);
    AnalysisState& s = *scene->state;
    const auto laps = s.splits().at(0);
    s.toggleIgnored(LapKey{0, laps[2].number});
    s.toggleIgnored(LapKey{0, laps[5].number});
    s.toggle(LapKey{0, laps[4].number});
    ctx.settings.setValue(QStringLiteral("parciaisDelta"), delta);
    scene->layout()->addWidget(new SplitsCard(contextOf(*scene, ctx)));
    scene->resize(ctx.size);
    return scene;
}

}  // namespace

VELMORA_TELAS(mapStages) {
    add("analise-mapa", "girado-setor-cursor", [](Context& ctx) { return mapCard(ctx, false); });
    add("analise-mapa", "fundo-osm", [](Context& ctx) { return mapCard(ctx, true); });
    add("analise-parciais", "tempo", [](Context& ctx) { return splitsCard(ctx, false); });
    add("analise-parciais", "delta-ignoradas", [](Context& ctx) { return splitsCard(ctx, true); });
}

}  // namespace zavora::telas
