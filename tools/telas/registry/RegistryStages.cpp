// Pictures of the registry pages and the track map screens. The registry pages (drivers as a
// table, tracks and championships as cards) empty and over the staged fixture library, with the
// editor open on a driver (its statistics), on a track (its maps) and on a championship (its
// categories). The track maps: the section empty, with rows, and with the error of a map without a
// line; the reference-lap chooser over a staged session; the sector editor with the alignment
// panel over a street-map background.
//
// The background's tiles are plain squares drawn here by a local tile service that never leaves
// the process, so nothing is ever fetched.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>

#include "LibraryFixture.h"
#include "Telas.h"
#include "ZavoraUI/database/maps/MapEditor.h"
#include "ZavoraUI/database/maps/MapEditorCanvas.h"
#include "ZavoraUI/database/maps/MapEditorState.h"
#include "ZavoraUI/database/maps/ReferenceLapChooser.h"
#include "ZavoraUI/database/maps/TrackMapsSection.h"
#include "ZavoraUI/database/registry/RegistryData.h"
#include "ZavoraUI/database/registry/RegistryPage.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/mapdraw/MapBackdrop.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"
#include "maps/MapImagery.h"
#include "maps/TileService.h"
#include "support/Clock.h"
#include "support/Settings.h"

using namespace zavora;
using namespace zavora::telas;

namespace {

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Lets worker threads finish (the imagery is stitched off the GUI thread) for at most `ms`.
void waitFor(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        settle();
        QThread::msleep(2);
    }
    settle();
}

// Plain street-map squares, drawn in the process.
class DrawnTiles : public TileService {
public:
    QCoro::Task<std::vector<QImage>> tiles(TileSource, std::vector<TileKey> keys,
                                           std::stop_token) override {
        std::vector<QImage> out;
        for (const TileKey& k : keys) {
            QImage t(256, 256, QImage::Format_ARGB32);
            const bool even = (k.x + k.y) % 2 == 0;
            t.fill(even ? QColor(236, 232, 222) : QColor(230, 236, 224));
            QPainter p(&t);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(255, 255, 255), 10));
            p.drawLine(0, 128, 256, 128);
            p.setPen(QPen(QColor(200, 215, 190), 1));
            p.drawRect(0, 0, 255, 255);
            p.fillRect(QRect(30, 30, 60, 50), QColor(205, 225, 195));
            out.push_back(t);
        }
        co_return out;
    }
};

const QString granja = QStringLiteral("Kartódromo Granja Viana");

// Granja Viana's line for the pictures: a closed kart-like loop of about 1 km run clockwise (the
// fixture's sessions drive a plain circle, and their laps do not close on it), a point every 2 m
// around the fixture's place.
std::vector<GeoPoint> granjaLine() {
    constexpr double lat0 = -23.7036, lon0 = -46.6997;
    const double perLat = 111320, perLon = 111320 * std::cos(lat0 * M_PI / 180);
    auto at = [](double a) {
        return QPointF(150 * std::cos(a) + 30 * std::cos(2 * a) - 12 * std::sin(3 * a),
                       75 * std::sin(a) - 28 * std::sin(2 * a) + 10 * std::cos(3 * a));
    };
    std::vector<GeoPoint> out;
    const int dense = 20000;
    QPointF last = at(0);
    double along = 0, next = 0;
    for (int k = 0; k <= dense; ++k) {
        const QPointF p = at(-2 * M_PI * k / dense);  // clockwise
        along += std::hypot(p.x() - last.x(), p.y() - last.y());
        last = p;
        if (along + 1e-9 >= next) {
            out.push_back({lat0 + p.y() / perLat, lon0 + p.x() / perLon});
            next += TrackMap::step;
        }
    }
    return out;
}

// A library (staged or empty), its imagery, and whatever the picture shows over it.
class Scene : public QWidget {
public:
    Scene(Context& ctx, bool staged) : m_root(ctx.home.filePath(QStringLiteral("Zavora"))), m_settings(ctx.settings) {
        QDir().mkpath(m_root);
        if (staged) m_staged = dbfixture::buildStaged(m_root);
        store = dbfixture::openStore(m_root);
        if (staged) dbfixture::tagStaged(store->database(), m_staged);
        imagery = std::make_unique<MapImagery>(ctx.settings, tiles);
        MapImagery::install(imagery.get());
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        setAutoFillBackground(true);
        resize(ctx.size);
    }
    ~Scene() override {
        delete sheet;
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
        MapImagery::install(nullptr);
        store.reset();
        LocalDatabase::close(m_root);
    }

    SessionDatabase& db() { return store->database(); }
    DatabaseEntry entry(const QString& key) const {
        for (const DatabaseEntry& e : store->databaseEntries())
            if (e.id() == key) return e;
        return {};
    }
    // A map of Granja Viana, in sectors of its corners or in `sectors` equal ones.
    TrackMap storeMap(const QString& name, int sectors) {
        TrackMap map;
        map.id = QUuid::createUuid();
        map.track = granja;
        map.name = name;
        map.source = QStringLiteral("a_0042.xrz · 02/03/2024 · volta 3");
        map.points = granjaLine();
        if (sectors > 0)
            map.setEqualSectors(sectors);
        else
            map.setCornerSectors();
        return db().saveMap(map);
    }
    RegistryPage* page(RegistryKind kind) {
        auto* p = new RegistryPage(*store, RegistrySpec::of(kind), m_settings, nullptr, this);
        layout()->addWidget(p);
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
        settle();
        p->data().reload();
        settle();
        return p;
    }
    void open(RegistryPage* p, const QString& name) {
        for (const RegistryItem& item : p->data().all())
            if (RegistryItems::name(item) == name) p->toggle(RegistryItems::id(item));
        settle();
    }
    // A sheet shown over a plain window-coloured backdrop of the picture's size.
    void present(QDialog* dialog, QSize size) {
        sheet = dialog;
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
        dialog->setParent(this, Qt::Widget);
        dialog->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2),
                                  size));
        dialog->show();
        settle();
    }

    dbfixture::Staged m_staged;
    std::unique_ptr<DownloadsStore> store;
    DrawnTiles tiles;
    std::unique_ptr<MapImagery> imagery;
    FakeClock clock;
    QDialog* sheet = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Palette::of(this).detail());
        if (sheet) p.fillRect(rect(), QColor(0, 0, 0, 60));
    }

private:
    QString m_root;
    Settings& m_settings;
};

std::unique_ptr<QWidget> registry(Context& ctx, RegistryKind kind, bool staged,
                                  const QString& open = {}) {
    auto scene = std::make_unique<Scene>(ctx, staged);
    if (staged && kind != RegistryKind::drivers) {
        scene->storeMap(QStringLiteral("Curvas"), 0);
        scene->storeMap(QStringLiteral("Mapa 2"), 4);
    }
    RegistryPage* page = scene->page(kind);
    if (!open.isEmpty()) scene->open(page, open);
    settle();
    return scene;
}

// The maps section alone, as the track editor holds it, in a 300-point column.
std::unique_ptr<QWidget> section(Context& ctx, int maps, bool error) {
    auto scene = std::make_unique<Scene>(ctx, true);
    if (maps > 0) scene->storeMap(QStringLiteral("Curvas"), 0);
    if (maps > 1) scene->storeMap(QStringLiteral("Mapa 2"), 4);
    auto* holder = new QWidget(scene.get());
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(24, 24, 24, 24);
    auto* s = new TrackMapsSection(*scene->store, ctx.settings, granja, holder, scene->imagery.get(),
                                   &scene->clock);
    s->setFixedWidth(268);
    column->addWidget(s, 0, Qt::AlignLeft);
    column->addStretch(1);
    scene->layout()->addWidget(holder);
    scene->setAttribute(Qt::WA_DontShowOnScreen);
    scene->show();
    settle();
    if (error) {
        TrackMap empty;
        empty.id = QUuid::createUuid();
        empty.track = granja;
        empty.name = QStringLiteral("Importado");
        s->edit(empty);
        settle();
    }
    return scene;
}

std::unique_ptr<QWidget> chooser(Context& ctx) {
    ctx.settings.setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("osm"));
    auto scene = std::make_unique<Scene>(ctx, true);
    const DatabaseEntry entry = scene->entry(scene->m_staged.joaoMarch);
    AnalysisRead read = TrackMapsSection::readOffThread(entry).result();
    auto data = std::make_shared<const AnalysisData>(std::move(*read.data));
    auto* c = new ReferenceLapChooser(entry, data, MapOffset{}, ctx.settings, *scene->imagery,
                                      scene->clock);
    scene->present(c, ReferenceLapChooser::preferred);
    waitFor([] { return false; }, 1500);
    return scene;
}

std::unique_ptr<QWidget> editor(Context& ctx) {
    ctx.settings.setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("osm"));
    auto scene = std::make_unique<Scene>(ctx, true);
    scene->db().setMapOffset(granja, MapOffset{1.5, -0.5});
    const TrackMap map = scene->storeMap(QStringLiteral("Curvas"), 0);
    auto* e = new MapEditor(map, &scene->db(), ctx.settings, *scene->imagery, scene->clock);
    e->state().setSectorName(1, QStringLiteral("Reta oposta"));
    e->state().select(2);
    scene->present(e, MapEditor::preferred.boundedTo(ctx.size - QSize(40, 40)));
    waitFor([e] { return e->canvas()->backdrop().loaded().has_value(); });
    return scene;
}

}  // namespace

VELMORA_TELAS(registryStages) {
    add("cadastros", "pilotos-vazio",
        [](Context& c) { return registry(c, RegistryKind::drivers, false); });
    add("cadastros", "pistas-vazio",
        [](Context& c) { return registry(c, RegistryKind::tracks, false); });
    add("cadastros", "campeonatos-vazio",
        [](Context& c) { return registry(c, RegistryKind::championships, false); });
    add("cadastros", "pilotos-tabela",
        [](Context& c) { return registry(c, RegistryKind::drivers, true); });
    add("cadastros", "pistas-cartoes",
        [](Context& c) { return registry(c, RegistryKind::tracks, true); });
    add("cadastros", "campeonatos-cartoes",
        [](Context& c) { return registry(c, RegistryKind::championships, true); });
    add("cadastros", "piloto-editor", [](Context& c) {
        return registry(c, RegistryKind::drivers, true, QStringLiteral("João Silva"));
    });
    add("cadastros", "pista-editor", [](Context& c) {
        return registry(c, RegistryKind::tracks, true, granja);
    });
    add("cadastros", "campeonato-categorias", [](Context& c) {
        return registry(c, RegistryKind::championships, true, QStringLiteral("Copa São Paulo Light"));
    });
    add("mapas", "vazio", [](Context& c) { return section(c, 0, false); });
    add("mapas", "linhas", [](Context& c) { return section(c, 2, false); });
    add("mapas", "erro", [](Context& c) { return section(c, 1, true); });
    add("mapas", "escolher-volta", [](Context& c) { return chooser(c); });
    add("mapas", "editor-alinhamento", [](Context& c) { return editor(c); });
}
