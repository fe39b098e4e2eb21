// Pictures of the track map and splits cards as the board shows them (the grip at the left of the
// header, minimise and close at the right), over the analysis fixture's 30-minute sessions: the
// map turned 20° with a focused sector, the shown laps and the cursor; the same over a street-map
// backdrop; the splits of one session in "Tempo" and of two compared sessions in "Δ", with laps
// taken out of the statistics; a chosen map of another place, with the card saying why it is not
// used.
//
// The fixture's sessions are driven on a kart track, so the map and the splits show the sectors
// found from its corners, as a user sees them before choosing a stored map. The backdrop's tiles are plain squares this file
// draws and plants, fresh, in a tile cache of the picture's home folder before the card is built;
// the street-map address points at a closed loopback port, so nothing is ever fetched.
#include <QBuffer>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <map>
#include <set>
#include <tuple>

#include "AnalysisFixture.h"
#include "Telas.h"
#include "ZavoraUI/analysis/board/CardContext.h"
#include "ZavoraUI/analysis/board/CardPieces.h"
#include "ZavoraUI/analysis/map/TrackMapCanvas.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"
#include "ZavoraUI/analysis/splits/SplitsCard.h"
#include "ZavoraUI/mapdraw/MapFit.h"
#include "analysis/model/AnalysisState.h"
#include "downloads/DownloadsStore.h"
#include "maps/MapImagery.h"
#include "maps/TileFetcher.h"
#include "maps/TileMath.h"
#include "support/Clock.h"
#include "support/Settings.h"

namespace zavora::telas {

namespace {

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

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

// The fixture, the tile cache and the imagery a picture needs, alive as long as the picture; the
// card goes first.
class Scene : public QWidget {
public:
    explicit Scene(Context& ctx) : fixture(std::make_unique<AnalysisFixture>(ctx)) {
        ctx.settings.setValue(QString::fromLatin1(TileSources::osmKey),
                              QStringLiteral("http://127.0.0.1:9/"));
        fetcher = std::make_unique<TileFetcher>(clock, TileCache(ctx.home.filePath("cache")));
        imagery = std::make_unique<MapImagery>(ctx.settings, *fetcher);
        MapImagery::install(imagery.get());
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        // The window would hand the keyboard focus to the card's first button as it becomes
        // active; the pictures show the cards as a pointer user sees them, without a focus ring.
        setFocusPolicy(Qt::ClickFocus);
        setFocus();
    }
    ~Scene() override {
        delete card;
        MapImagery::install(nullptr);
    }

    AnalysisState& state() const { return fixture->state(); }

    // Every tile a map card of this picture can ask for, cached and fresh: the fetch region is
    // a square on the ladder 100 m × 1.5^k, so a few sides cover every card size up to the
    // picture's.
    void plantTiles(Context& ctx) {
        AnalysisState& s = state();
        const LapTrace* t = s.traceRef(*s.reference());
        const auto origin = s.sessions().front().data.origin;
        const TileSource source = TileSources::osm(ctx.settings);
        std::map<double, MapRegion> regions;  // by side
        for (int w = 200; w <= ctx.size.width(); w += 20)
            for (int h = 150; h <= ctx.size.height(); h += 20) {
                const MapRegion r = MapFit::fetchRegion(*t, QSizeF(w, h), origin);
                regions.emplace(r.width, r);
            }
        std::set<std::tuple<int, int, int>> planted;
        QByteArray png;
        for (const auto& [side, region] : regions) {
            const auto plan = TileMath::plan(region, TileMath::osmZoom(region, MapFit::fetchPoints));
            if (!plan) continue;
            for (const TileKey& k : plan->tiles()) {
                if (!planted.insert({k.z, k.x, k.y}).second) continue;
                png.clear();
                QBuffer b(&png);
                b.open(QIODevice::WriteOnly);
                plainTile(k).save(&b, "PNG");
                fetcher->cache().store(source, k, png, TileFreshness{4'000'000'000, {}, {}});
            }
        }
    }

    // The card of `kind` as the board builds it, with the board's header pieces.
    template <class Card>
    Card* build(AnalysisCard::Kind kind, Context& ctx) {
        AnalysisLayout& board = state().layout();
        board.addCard(kind, std::nullopt);
        const auto cards = board.view().root->cards();
        const auto it = std::find_if(cards.rbegin(), cards.rend(),
                                     [&](const AnalysisCard& c) { return c.kind == kind; });
        auto* leading = new QWidget;
        auto* row = new QHBoxLayout(leading);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new CardGrip(board, it->id, kind, leading));
        auto* trailing = new CardControls(board, it->id, false);
        auto* made = new Card(CardContext{fixture->store(), state(), ctx.settings, it->id,
                                          leading, trailing, this});
        card = made;
        layout()->addWidget(made);
        resize(ctx.size);
        return made;
    }

    FakeClock clock;
    std::unique_ptr<AnalysisFixture> fixture;
    std::unique_ptr<TileFetcher> fetcher;
    std::unique_ptr<MapImagery> imagery;
    QWidget* card = nullptr;
};

std::unique_ptr<QWidget> mapCard(Context& ctx, bool tiles) {
    auto scene = std::make_unique<Scene>(ctx);
    scene->fixture->open(1);
    AnalysisState& s = scene->state();
    scene->fixture->store().database().setMapRotation(s.trackName(), 20);
    s.setFocus(SectorFocus{2, false});
    s.setCursor(axisByTime(ctx.settings) ? 24.0 : 360.0);  // 40 % of a lap
    if (tiles) {
        ctx.settings.setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("osm"));
        scene->plantTiles(ctx);
    }
    auto* card = scene->build<TrackMapCard>(AnalysisCard::Kind::map, ctx);
    if (tiles) {
        // The cache is read and the tiles stitched on worker threads.
        card->canvas()->grab();
        QElapsedTimer t;
        t.start();
        while (!card->canvas()->backdrop().loaded() && t.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
    return scene;
}

// A stored map of another place chosen for the track: the card says it does not fit and why,
// and the automatic sectors stand in for it.
std::unique_ptr<QWidget> mapMismatch(Context& ctx) {
    auto scene = std::make_unique<Scene>(ctx);
    scene->fixture->open(1);
    AnalysisState& s = scene->state();
    TrackMap other = TrackMap::make(
        s.trackName(), QStringLiteral("Traçado de 2019"), QString(), *s.traceRef(*s.reference()),
        s.sessions().front().data,
        [](const TrackCorner&, const GeoPoint&) { return std::optional<QString>(); });
    for (GeoPoint& p : other.points) p.lat += 0.01;  // a kilometre north
    other.setEqualSectors(6);
    s.setChosenMap(scene->fixture->store().database().saveMap(other));
    s.refreshMaps(false);
    scene->build<TrackMapCard>(AnalysisCard::Kind::map, ctx);
    settle();
    return scene;
}

std::unique_ptr<QWidget> splitsCard(Context& ctx, bool delta) {
    auto scene = std::make_unique<Scene>(ctx);
    scene->fixture->open(delta ? 2 : 1);
    AnalysisState& s = scene->state();
    const auto laps = s.splits().at(0);
    s.toggleIgnored(LapKey{0, laps[3].number});
    s.toggleIgnored(LapKey{0, laps[6].number});
    ctx.settings.setValue(QStringLiteral("parciaisDelta"), delta);
    scene->build<SplitsCard>(AnalysisCard::Kind::splits, ctx);
    settle();
    return scene;
}

}  // namespace

VELMORA_TELAS(mapStages) {
    add("analise-mapa", "girado-setor-cursor", [](Context& ctx) { return mapCard(ctx, false); });
    add("analise-mapa", "fundo-osm", [](Context& ctx) { return mapCard(ctx, true); });
    add("analise-mapa", "mapa-nao-serve", [](Context& ctx) { return mapMismatch(ctx); });
    add("analise-parciais", "tempo", [](Context& ctx) { return splitsCard(ctx, false); });
    add("analise-parciais", "delta-duas-sessoes-ignoradas",
        [](Context& ctx) { return splitsCard(ctx, true); });
}

}  // namespace zavora::telas
