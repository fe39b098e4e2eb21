// The track map's canvas. Order of drawing (bottom to top): the card colour, the background
// imagery, the band of the reference lap (primary colour at 12 %, 9 points, round), the shown laps
// from the last to the first (2 points for the reference lap, 1.5 for the others), the focused
// sector (orange at 45 %, 12 points), the sector boundaries (the start line longer and in the
// primary colour), then, unrotated, the sector labels, and the cursor dots on top.
#include "ZavoraUI/analysis/map/TrackMapCanvas.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ZavoraUI/analysis/board/CardsBoard.h"
#include "ZavoraUI/analysis/charts/SectorRenameView.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/LapColors.h"
#include "support/Clock.h"
#include "support/LargeImage.h"
#include "support/Settings.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {
constexpr double dotDiameter = 10;

QColor lapColor(const QString& hex) {
    const auto c = LapColors::components(hex);
    return c ? QColor::fromRgbF(float(c->red), float(c->green), float(c->blue))
             : Palette::orange();
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// A polyline stroked with the painter's pen where it comes near the painter's device: a zoomed
// map's traces lie mostly outside the view, and stroking them there costs as much as where they
// show. The stretches kept run two pens' widths past the edges (their joins and ends out of
// sight) and go into one path, so that a see-through pen still covers a place where two of them
// overlap once, as the whole line does: what shows is the same.
void strokeVisible(QPainter& p, const QPolygonF& line) {
    const qsizetype n = line.size();
    if (n < 2) {
        p.drawPolyline(line);
        return;
    }
    const qreal dpr = p.device()->devicePixelRatioF();
    const double grow = 2 * p.pen().widthF() + 4;
    const QRectF near = QRectF(0, 0, p.device()->width() / dpr, p.device()->height() / dpr)
                            .adjusted(-grow, -grow, grow, grow);
    const QTransform& toDevice = p.transform();
    QPainterPath path;
    qsizetype kept = 0;
    bool open = false;
    QPointF a = toDevice.map(line[0]);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF b = toDevice.map(line[i + 1]);
        const QRectF box(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                         QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
        if (box.intersects(near) || near.contains(a)) {
            if (!open) path.moveTo(line[i]);
            path.lineTo(line[i + 1]);
            open = true;
            ++kept;
        } else {
            open = false;
        }
        a = b;
    }
    if (kept == n - 1)
        p.drawPolyline(line);
    else if (kept > 0) {
        const QBrush brush = p.brush();
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setBrush(brush);
    }
}

// What the copy of a picture scaled for a view is made from: the part `source` of `level` drawn
// into `out` device pixels, showing the part `rect` of the canvas square.
struct MapScaleJob {
    QImage level;
    QRectF source;
    QSize out;
    QRectF rect;
};

// The job for the picture placed at `placement` on the canvas square of side `side`: the square
// and a margin of an eighth of it (less when that would pass 4096² device pixels). None when
// nothing of the picture lies there.
std::optional<MapScaleJob> mapScaleJob(const MapPicture& picture, const QRectF& placement,
                                       double side, qreal dpr) {
    const QRectF square(0, 0, side, side);
    QRectF want = square.adjusted(-side / 8, -side / 8, side / 8, side / 8) & placement;
    if (want.width() * want.height() * dpr * dpr > 4096.0 * 4096.0) want = square & placement;
    if (want.isEmpty() || want.width() * want.height() * dpr * dpr > 4096.0 * 4096.0) return {};
    // The copy covers what its whole pixels cover (the size rounded up).
    const QSize out(int(std::ceil(want.width() * dpr)), int(std::ceil(want.height() * dpr)));
    want.setSize(QSizeF(out) / dpr);
    const QImage& level = picture.level(placement.width() * dpr / picture.image.width());
    const double kx = level.width() / placement.width(), ky = level.height() / placement.height();
    const QRectF source((want.left() - placement.left()) * kx, (want.top() - placement.top()) * ky,
                        want.width() * kx, want.height() * ky);
    return MapScaleJob{level, source, out, want};
}

// The copy itself, filtered, over `ground` (any thread). Opaque, it is placed as a plain copy.
QImage mapScaledCopy(const MapScaleJob& job, qreal dpr, const QColor& ground) {
    QImage image = largeImage(job.out, QImage::Format_RGB32);
    if (image.isNull()) return image;
    image.fill(ground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(), QSizeF(job.out)), job.level, job.source);
    painter.end();
    image.setDevicePixelRatio(dpr);
    return image;
}
}  // namespace

TrackMapCanvas::TrackMapCanvas(AnalysisState& state, Settings& settings, MapImagery& imagery,
                               Clock& clock, std::function<bool()> byTime, QWidget* parent)
    : PaintedPieces(parent),
      m_state(state),
      m_settings(settings),
      m_imagery(imagery),
      m_byTime(std::move(byTime)),
      m_backdrop(imagery, clock),
      m_credit(new MapCredit(this)),
      m_clock(clock) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(120);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setAccessibleName(QStringLiteral("Mapa da pista"));
    setVerticalArrows(true);
    for (auto signal : {&AnalysisState::sessionsChanged, &AnalysisState::selectedChanged,
                        &AnalysisState::segmentsChanged, &AnalysisState::colorIndexChanged,
                        &AnalysisState::liveColorsChanged})
        connect(&m_state, signal, this, &TrackMapCanvas::invalidate);
    connect(&m_state, &AnalysisState::referenceChanged, this, &TrackMapCanvas::referenceChanged);
    connect(&m_state, &AnalysisState::sessionsChanged, this, &TrackMapCanvas::referenceChanged);
    connect(&m_state, &AnalysisState::cursorChanged, this, &TrackMapCanvas::cursorMoved);
    connect(&m_state, &AnalysisState::focusChanged, this, &TrackMapCanvas::focusChanged);
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(MapBackgrounds::settingKey) ||
            key == QLatin1String("analiseEixo"))
            invalidate();
    });
    connect(&m_imagery, &MapImagery::sourcesChanged, this, &TrackMapCanvas::invalidate);
    connect(&m_backdrop, &MapBackdrop::changed, this, &TrackMapCanvas::pictureChanged);
    m_backdrop.setPreparer([this] { return preparer(); });
    if (SessionDatabase* db = m_state.database()) {
        connect(db, &SessionDatabase::rotationsChanged, this, [this] {
            if (m_writingTurn) return;  // what is shown already
            gesture(true);              // turns come in steps of 5°, often several in a row
            invalidate();
        });
        connect(db, &SessionDatabase::offsetsChanged, this, &TrackMapCanvas::invalidate);
    }
    m_lastFocus = m_state.focus();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TrackMapCanvas::writeTurn);
}

TrackMapCanvas::~TrackMapCanvas() {
    m_turnWrite.reset();
    writeTurn();
    // A rename popup still open closes with the canvas's children, after the canvas's own
    // members: it tells this canvas nothing any more.
    if (m_rename) disconnect(m_rename, nullptr, this, nullptr);
}

double TrackMapCanvas::rotation() const {
    SessionDatabase* db = m_state.database();
    if (!db) return 0.0;
    if (m_turn && m_turn->db == db && m_turn->track == m_state.trackName()) return m_turn->degrees;
    return db->mapRotation(m_state.trackName());
}

void TrackMapCanvas::turn(double delta) {
    SessionDatabase* db = m_state.database();
    if (!db) return;
    if (m_turn && (m_turn->db != db || m_turn->track != m_state.trackName())) writeTurn();
    // Kept as the library keeps it: within [0, 360), a thousandth of a degree counting as none.
    double degrees = std::fmod(std::fmod(rotation() + delta, 360.0) + 360.0, 360.0);
    if (!(degrees >= 0.001)) degrees = 0;
    m_turn = Turn{db, m_state.trackName(), degrees};
    m_turnWrite = m_clock.schedule(std::chrono::milliseconds(settleMs), [this] { writeTurn(); });
    gesture(true);
    // Only the view changed: the traces kept for the gesture are turned with it.
    m_layersValid = false;
    m_dots.clear();
    update();
}

void TrackMapCanvas::writeTurn() {
    if (!m_turn) return;
    const Turn t = *std::exchange(m_turn, std::nullopt);
    if (!t.db) return;
    m_writingTurn = true;
    t.db->setMapRotation(t.track, t.degrees);
    m_writingTurn = false;
}

MapBackground TrackMapCanvas::background() const {
    return MapBackgroundMenu::current(m_settings, m_imagery);
}

std::optional<TrackMapCanvas::Frame> TrackMapCanvas::frame() {
    const auto& ref = m_state.reference();
    if (!ref || m_state.sessions().empty() || width() <= 0 || height() <= 0) return std::nullopt;
    const LapTrace* t = m_state.traceRef(*ref);
    if (!t || t->x.empty()) return std::nullopt;
    Frame f;
    f.reference = t;
    f.rotation = rotation();
    const MapBackground b = background();
    SessionDatabase* db = m_state.database();
    if (db && b != MapBackground::none) f.shift = db->mapOffset(m_state.trackName());
    const QSizeF area(size());
    f.fit = MapFit::viewFit(*t, f.rotation, m_view.zoom, m_view.pan, area, f.shift);
    f.side = MapFit::canvasSide(area);
    f.toWidget.translate(area.width() / 2, area.height() / 2);
    f.toWidget.rotate(f.rotation);
    f.toWidget.translate(-f.side / 2, -f.side / 2);
    return f;
}

void TrackMapCanvas::setView(const MapView& view) {
    if (view == m_view) return;
    m_view = view;
    viewEdited();
}

void TrackMapCanvas::viewEdited() {
    // The kept traces stay: they know the view they were stroked for.
    m_layersValid = false;
    m_dots.clear();
    update();
    emit viewChanged();
}

void TrackMapCanvas::gesture(bool rigid) {
    m_moving = true;
    m_rigid = rigid;
    m_settle = m_clock.schedule(std::chrono::milliseconds(settleMs), [this] {
        if (m_dragging) return;  // the release ends a drag
        m_moving = false;
        invalidate();
    });
}

void TrackMapCanvas::invalidate() {
    m_layersValid = false;
    m_tracesValid = false;
    m_moved.valid = false;
    m_dots.clear();
    update();
}

// A new picture comes with its copy scaled for the view shown when it arrived, made by the
// load off the GUI thread, so its first frame only places that copy. A view changed meanwhile
// shows the copy stretched until a copy of its own is made, as after any gesture.
MapBackdrop::Prepare TrackMapCanvas::preparer() {
    const auto f = m_moving ? std::nullopt : frame();
    if (!f) return {};
    const QSizeF square(f->side, f->side);
    const MapRegion view = f->fit.region(square, m_state.sessions().front().data.origin);
    return [view, square, dpr = devicePixelRatioF(), ground = Palette::of(this).card()](
               const MapPicture& picture) -> std::optional<MapBackdrop::Scaled> {
        const QRectF placement = MapBackdrop::placement(picture.region, view, square);
        if (!placement.isValid() || picture.image.isNull()) return {};
        const auto job = mapScaleJob(picture, placement, square.width(), dpr);
        if (!job) return {};
        QImage image = mapScaledCopy(*job, dpr, ground);
        if (image.isNull()) return {};
        return MapBackdrop::Scaled{std::move(image), placement, job->rect, dpr, ground};
    };
}

void TrackMapCanvas::pictureChanged() {
    const auto& loaded = m_backdrop.loaded();
    if (auto ready = m_backdrop.takePrepared(); ready && loaded) {
        m_scaled = Scaled{std::move(ready->image), loaded->image.cacheKey(), ready->placement,
                          ready->rect, ready->dpr, ready->ground};
        m_wanted.reset();
        ++m_scaling;  // a copy still being made is for the picture before
    }
    backdropChanged();
}

void TrackMapCanvas::backdropChanged() {
    m_layersValid = false;  // the traces' layer stays (its veil follows `imagery`)
    m_dots.clear();
    update();
}

void TrackMapCanvas::resizeEvent(QResizeEvent*) {
    const QSize s = m_credit->sizeHint();
    m_credit->setGeometry(width() - s.width(), height() - s.height(), s.width(), s.height());
    // A divider drag shows the cached image centred (see paintEvent); the drag's end repaints.
    if (m_layersValid && CardTile::liveResize(this)) {
        update();
        return;
    }
    invalidate();
}

void TrackMapCanvas::referenceChanged() {
    const auto& ref = m_state.reference();
    const LapTrace* t = ref ? m_state.traceRef(*ref) : nullptr;
    const double length = t ? t->length() : -1;
    if (length != m_lastLength) {
        m_lastLength = length;
        m_view.reset();
        emit viewChanged();
    }
    invalidate();
}

void TrackMapCanvas::focusChanged() {
    const OptionalSectorFocus old = m_lastFocus;
    m_lastFocus = m_state.focus();
    if (m_lastFocus && m_lastFocus->zoom) {
        showFocus();
    } else if (old && old->zoom) {
        m_view.reset();
        emit viewChanged();
    }
    invalidate();
}

bool TrackMapCanvas::showFocus() {
    const auto& focus = m_state.focus();
    const auto& segments = m_state.segments();
    if (!focus || focus->index < 0 || focus->index >= segments.size()) return false;
    const auto f = frame();
    if (!f) return false;
    MapView next = m_view;
    if (!next.showFocus(*f->reference, segments[focus->index], QSizeF(size()), f->rotation,
                        f->shift))
        return false;
    setView(next);
    return true;
}

std::vector<std::optional<QPointF>> TrackMapCanvas::cursorPoints() {
    std::vector<std::optional<QPointF>> out;
    const auto& cursor = m_state.cursor();
    const auto f = frame();
    if (!cursor || !f) return out;
    const bool time = m_byTime ? m_byTime() : false;
    for (const auto& [key, trace] : m_state.shownLaps()) {
        if (!trace || trace->x.empty()) {
            out.emplace_back();
            continue;
        }
        const qsizetype i = time ? trace->indexAtTime(*cursor)
                                 : LapTrace::index(m_state.distances(*trace), *cursor);
        if (i < 0 || std::size_t(i) >= std::min(trace->x.size(), trace->y.size())) {
            out.emplace_back();
            continue;
        }
        out.emplace_back(f->toWidget.map(f->fit.project(trace->x[i], trace->y[i])));
    }
    return out;
}

QRectF TrackMapCanvas::dotsBounds(const std::vector<std::optional<QPointF>>& points) const {
    QRectF r;
    const double h = dotDiameter / 2 + 2;
    for (const auto& p : points)
        if (p) r |= QRectF(p->x() - h, p->y() - h, 2 * h, 2 * h);
    return r;
}

void TrackMapCanvas::cursorMoved() {
    if (!m_layersValid) {
        update();
        return;
    }
    std::vector<std::optional<QPointF>> next = cursorPoints();
    QRegion dirty;
    const double h = dotDiameter / 2 + 2;
    for (const std::vector<std::optional<QPointF>>* list : {&m_dots, &next})
        for (const auto& p : *list)
            if (p) dirty += QRectF(p->x() - h, p->y() - h, 2 * h, 2 * h).toAlignedRect();
    m_dots = next;
    if (!dirty.isEmpty()) update(dirty);
}

void TrackMapCanvas::updateBackdrop(const Frame& f) {
    const MapBackground b = background();
    std::optional<GPSSample> origin = m_state.sessions().front().data.origin;
    if (b == MapBackground::none || !origin) {
        m_backdrop.setFetch(MapBackground::none, {}, {});
    } else {
        m_backdrop.setFetch(b, MapFit::fetchRegion(*f.reference, QSizeF(size()), origin),
                            QSizeF(MapFit::fetchPoints, MapFit::fetchPoints));
    }
    m_credit->setText(m_imagery.attribution(b));
    const QSize s = m_credit->sizeHint();
    m_credit->setGeometry(width() - s.width(), height() - s.height(), s.width(), s.height());
}

// Over imagery the band is a veil of the card colour, so the traces and the start line read on
// light street maps in the dark theme and on dark satellite images in the light one.
void TrackMapCanvas::paintTraces(QPainter& p, const Frame& f, bool imagery) {
    const Palette pal = Palette::of(this);
    const LapTrace& t = *f.reference;
    const QColor primary = pal.primaryText();

    // Bevelled joins: on a trace of close points they look the same as round ones, and
    // stroking them costs much less.
    QPen band(imagery ? withAlpha(pal.card(), 0.6) : withAlpha(primary, 0.12), 9, Qt::SolidLine,
              Qt::RoundCap, Qt::BevelJoin);
    p.setPen(band);
    strokeVisible(p, f.fit.path(t));

    const auto laps = m_state.shownLaps();
    const auto& ref = m_state.reference();
    for (auto it = laps.rbegin(); it != laps.rend(); ++it) {
        if (!it->second) continue;
        const bool isRef = ref && *ref == it->first;
        QPen pen(lapColor(m_state.colorHex(it->first)), isRef ? 2.0 : 1.5, Qt::SolidLine,
                 Qt::FlatCap, Qt::BevelJoin);
        p.setPen(pen);
        strokeVisible(p, f.fit.path(*it->second));
    }

    const auto& focus = m_state.focus();
    const auto& segments = m_state.segments();
    const std::size_t n = std::min({t.x.size(), t.y.size(), t.distance.size()});
    if (focus && focus->index >= 0 && focus->index < segments.size()) {
        p.setPen(QPen(withAlpha(Palette::orange(), 0.45), 12, Qt::SolidLine, Qt::RoundCap,
                      Qt::BevelJoin));
        for (const auto& [lo, hi] : segments[focus->index].pieces()) {
            QPolygonF piece;
            for (std::size_t i = 0; i < n; ++i)
                if (t.distance[i] >= lo && t.distance[i] <= hi)
                    piece.append(f.fit.project(t.x[i], t.y[i]));
            if (piece.size() == 1) piece.append(piece.front());
            if (!piece.isEmpty()) strokeVisible(p, piece);
        }
    }

    if (n >= 2) {
        for (const AnalysisSegment& s : segments) {
            if (!std::isfinite(s.from)) continue;
            const auto i = std::size_t(std::clamp(std::trunc(s.from), 0.0, double(n - 2)));
            const QPointF a = f.fit.project(t.x[i], t.y[i]);
            const QPointF b = f.fit.project(t.x[i + 1], t.y[i + 1]);
            QPointF normal(-(b.y() - a.y()), b.x() - a.x());
            normal /= std::max(std::hypot(normal.x(), normal.y()), 0.001);
            const bool start = s.index == 0;
            normal *= start ? 9 : 7;
            if (imagery) {
                p.setPen(QPen(withAlpha(pal.card(), 0.85), start ? 6 : 4, Qt::SolidLine,
                              Qt::FlatCap));
                p.drawLine(a + normal * 1.15, a - normal * 1.15);
            }
            p.setPen(QPen(start ? primary : Palette::orange(), start ? 3 : 2, Qt::SolidLine,
                          Qt::FlatCap));
            p.drawLine(a + normal, a - normal);
        }
    }
}

bool TrackMapCanvas::backdropScaledForView() const {
    const auto& loaded = m_backdrop.loaded();
    return loaded && m_scaled.picture == loaded->image.cacheKey() && !m_scaled.image.isNull();
}

// The card colour, then the background imagery placed by region arithmetic on the canvas square
// (the painter is on canvas coordinates). An opaque copy that covers the whole square one to
// one paints every pixel itself: no card colour under it.
void TrackMapCanvas::paintBackdrop(QPainter& p, const Frame& f) {
    const QColor ground = Palette::of(this).card();
    const auto paintGround = [&] {
        p.save();
        p.resetTransform();
        p.fillRect(QRectF(rect()), ground);
        p.restore();
    };
    const auto& loaded = m_backdrop.loaded();
    if (background() == MapBackground::none || !loaded || loaded->image.isNull()) {
        m_scaled = Scaled{};  // no memory held for a picture no longer shown
        m_wanted.reset();
        paintGround();
        return;
    }
    const QSizeF square(f.side, f.side);
    const MapRegion view = f.fit.region(square, m_state.sessions().front().data.origin);
    const QRectF placement = MapBackdrop::placement(loaded->region, view, square);
    if (!placement.isValid()) {
        paintGround();
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QRectF needed = QRectF(QPointF(), square) & placement;
    bool exact = false, covers = false;
    const bool scaled = backdropScaledForView() && m_scaled.dpr == dpr && m_scaled.ground == ground;
    QRectF target;
    if (scaled) {
        // Where the copy's part of the picture lies now.
        const double sx = placement.width() / m_scaled.placement.width();
        const double sy = placement.height() / m_scaled.placement.height();
        target = QRectF(placement.left() + (m_scaled.rect.left() - m_scaled.placement.left()) * sx,
                        placement.top() + (m_scaled.rect.top() - m_scaled.placement.top()) * sy,
                        m_scaled.rect.width() * sx, m_scaled.rect.height() * sy);
        exact = std::fabs(sx - 1) < 1e-9 && std::fabs(sy - 1) < 1e-9;
        covers = target.adjusted(-0.5, -0.5, 0.5, 0.5).contains(needed);
    }
    const bool turned = std::fmod(f.rotation, 90.0) != 0;
    const bool whole = exact && covers && !turned && m_scaled.image.format() == QImage::Format_RGB32 &&
                       placement.contains(QRectF(QPointF(), square));
    if (!whole) paintGround();
    p.save();
    if (!covers) {
        // The whole picture, unfiltered: the filtered copy for this view is being made.
        p.drawImage(placement, loaded->level(placement.width() * dpr / loaded->image.width()));
    }
    if (scaled) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, !m_moving && (turned || !exact));
        if (exact) {
            // A copy at the painter's scale; unturned, placed on whole device pixels without
            // smoothing its edges (turned, smoothing them costs less than not).
            if (!turned) p.setRenderHint(QPainter::Antialiasing, false);
            p.drawImage(target.topLeft(), m_scaled.image);
        } else
            p.drawImage(target, m_scaled.image);
    }
    p.restore();
    if (!m_moving && !(exact && covers)) scaleBackdrop(placement, f.side, dpr, ground);
}

// Makes, off the GUI thread, the copy of the picture at the scale of `placement` for the canvas
// square of side `side` and a margin of an eighth of it (less when that would pass 4096² device
// pixels); the canvas repaints when it is ready. A copy already under way for the same view is
// not asked twice; one for another view is left to finish unheard.
void TrackMapCanvas::scaleBackdrop(const QRectF& placement, double side, qreal dpr,
                                   const QColor& ground) {
    const auto& loaded = m_backdrop.loaded();
    if (!loaded) return;
    const auto job = mapScaleJob(*loaded, placement, side, dpr);
    if (!job) return;
    const qint64 key = loaded->image.cacheKey();
    if (m_wanted && m_wanted->picture == key && m_wanted->dpr == dpr &&
        m_wanted->placement == placement && m_wanted->rect == job->rect &&
        m_wanted->ground == ground)
        return;
    m_wanted = Scaled{{}, key, placement, job->rect, dpr, ground};
    const quint64 ticket = ++m_scaling;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        if (ticket != m_scaling || !m_wanted) return;
        Scaled done = *m_wanted;
        done.image = watcher->result();
        m_wanted.reset();
        if (done.image.isNull()) return;
        m_scaled = std::move(done);
        backdropChanged();
    });
    watcher->setFuture(QtConcurrent::run([job = *job, dpr, ground] { return mapScaledCopy(job, dpr, ground); }));
}

// The traces of a gesture that moves the map without zooming it (a drag, a turn): stroked once,
// over a margin of a quarter of the view on every side, with the smoothing of a gesture frame;
// each frame then places that layer where the current view puts it (a drag moves it by whole
// pixels, a turn also turns it, unfiltered as the background is). The layer is stroked again when
// the view would show past its margin, when a turn has changed the scale by more than a tenth,
// and whenever the drawing changes (`invalidate`).
void TrackMapCanvas::paintMovedTraces(QPainter& lp, const Frame& f, bool imagery) {
    const qreal dpr = devicePixelRatioF();
    const double margin = std::floor(std::max(width(), height()) / 4.0);
    const QSizeF area = QSizeF(size()) + QSizeF(2 * margin, 2 * margin);
    const QSize pixels = (area * dpr).toSize();
    // Where the layer lands in the view: canvas points of its view map to the current view's by
    // a scale and a shift (both fits project with the same axes).
    const auto placed = [&]() -> std::optional<QTransform> {
        const Moved& m = m_moved;
        if (!m.valid || m.imagery != imagery || m.image.size() != pixels ||
            m.image.devicePixelRatio() != dpr || m.margin != margin || m.dark != m_layersDark)
            return std::nullopt;
        const double k = f.fit.scale / m.fit.scale;
        if (!(k > 1 / 1.1 && k < 1.1)) return std::nullopt;
        const QPointF shift = f.fit.project(0, 0) - m.fit.project(0, 0) * k;
        bool invertible = false;
        const QTransform back = m.toWidget.inverted(&invertible);
        if (!invertible) return std::nullopt;
        const QTransform t = QTransform::fromTranslate(-margin, -margin) * back *
                             QTransform(k, 0, 0, k, shift.x(), shift.y()) * f.toWidget;
        // The layer must still cover the whole view.
        const QPolygonF covered = t.map(QPolygonF(QRectF(QPointF(), area)));
        const QRectF view = QRectF(rect()).adjusted(-1, -1, 1, 1);
        for (const QPointF& c :
             {view.topLeft(), view.topRight(), view.bottomLeft(), view.bottomRight()})
            if (!covered.containsPoint(c, Qt::OddEvenFill)) return std::nullopt;
        return t;
    };
    std::optional<QTransform> t = placed();
    if (!t) {
        if (m_moved.image.size() != pixels || m_moved.image.devicePixelRatio() != dpr) {
            m_moved.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_moved.image.setDevicePixelRatio(dpr);
        }
        m_moved.image.fill(Qt::transparent);
        QPainter tp(&m_moved.image);
        tp.setRenderHint(QPainter::Antialiasing, dpr < 2);
        tp.setTransform(f.toWidget * QTransform::fromTranslate(margin, margin));
        paintTraces(tp, f, imagery);
        tp.end();
        m_moved.valid = true;
        m_moved.imagery = imagery;
        m_moved.dark = m_layersDark;
        m_moved.margin = margin;
        m_moved.fit = f.fit;
        m_moved.toWidget = f.toWidget;
        t = QTransform::fromTranslate(-margin, -margin);
    }
    lp.save();
    lp.setRenderHint(QPainter::SmoothPixmapTransform, false);
    lp.setRenderHint(QPainter::Antialiasing, false);
    // A move by whole device pixels is a plain copy; anything else is placed unfiltered.
    const auto whole = [dpr](double v) { return std::fabs(v * dpr - std::round(v * dpr)) < 1e-6; };
    if (t->type() <= QTransform::TxTranslate && whole(t->dx()) && whole(t->dy())) {
        lp.resetTransform();
        lp.drawImage(QPointF(std::round(t->dx() * dpr) / dpr, std::round(t->dy() * dpr) / dpr),
                     m_moved.image);
    } else {
        lp.setTransform(*t);
        lp.drawImage(QPointF(), m_moved.image);
    }
    lp.restore();
}

std::vector<std::pair<int, QRectF>> TrackMapCanvas::labelRects() {
    std::vector<std::pair<int, QRectF>> out;
    const auto f = frame();
    if (!f) return out;
    // Kept inside the map area: a badge beyond the trace's margin would be cut.
    const QRectF inside = QRectF(rect()).adjusted(1, 1, -1, -1);
    for (const AnalysisSegment& s : m_state.segments()) {
        const auto middle = m_state.middle(s);
        if (!middle) continue;
        const auto at =
            f->fit.offsetPoint(middle->first, middle->second, s.middle(), *f->reference);
        if (!at) continue;
        // The canvas turns with the track; the badge stays upright at the turned point.
        const QPointF c = f->toWidget.map(*at);
        const double d = labelSide;
        const double x = std::max(inside.left(), std::min(c.x() - d / 2, inside.right() - d));
        const double y = std::max(inside.top(), std::min(c.y() - d / 2, inside.bottom() - d));
        out.emplace_back(s.index, QRectF(x, y, d, d));
    }
    return out;
}

QString TrackMapCanvas::labelHelp(int number, const QString& name) {
    const QString shown =
        name.isEmpty() ? QStringLiteral("Setor ") + QString::number(number) : name;
    return shown + QStringLiteral(": clique para renomear");
}

std::optional<int> TrackMapCanvas::labelAt(QPointF point) {
    // The badge drawn last (on top) wins where two touch.
    const auto rects = labelRects();
    for (auto it = rects.rbegin(); it != rects.rend(); ++it) {
        const QPointF v = point - it->second.center();
        if (std::hypot(v.x(), v.y()) <= labelSide / 2 + 1) return it->first;
    }
    return std::nullopt;
}

void TrackMapCanvas::paintLabels(QPainter& p, const Frame&) {
    // Each sector's numbered round badge: the card colour a little see-through, an orange ring,
    // the number in bold.
    const Palette pal = Palette::of(this);
    p.setFont(Fonts::sans(10, QFont::Bold));
    for (const auto& [index, r] : labelRects()) {
        const double radius = labelSide / 2 - 0.75;
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(pal.card(), 0.88));
        p.drawEllipse(r.center(), radius, radius);
        p.setPen(QPen(Palette::orange(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.center(), radius, radius);
        p.setPen(pal.primaryText());
        p.drawText(r, Qt::AlignCenter, QString::number(index + 1));
    }
}

void TrackMapCanvas::paintEvent(QPaintEvent* event) {
    const Palette pal = Palette::of(this);
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (m_layersValid && m_layersDark != pal.dark) invalidate();  // drawn in the other appearance
    if (m_layersValid && m_layers.size() != pixels) {
        if (CardTile::liveResize(this) && m_layers.devicePixelRatio() == dpr) {
            paintCentred(pal);
            return;
        }
        m_layersValid = false;
    }
    if (!m_layersValid) {
        if (m_layers.size() != pixels || m_layers.devicePixelRatio() != dpr) {
            m_layers = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_layers.setDevicePixelRatio(dpr);
        }
        const auto f = frame();
        m_layersDark = pal.dark;
        if (!f) m_layers.fill(pal.card());  // with a frame the background paints it
        QPainter lp(&m_layers);
        lp.setRenderHint(QPainter::Antialiasing);
        if (f) {
            updateBackdrop(*f);
            lp.setTransform(f->toWidget);
            paintBackdrop(lp, *f);
            const bool imagery = background() != MapBackground::none && m_backdrop.loaded();
            const bool kept = m_tracesValid && m_tracesImagery == imagery &&
                              m_traces.size() == pixels && m_traces.devicePixelRatio() == dpr;
            if (m_moving && m_rigid) {
                // A drag or a turn moves the map without zooming it: the traces stroked for
                // the gesture (with a margin round the view) are placed again.
                paintMovedTraces(lp, *f, imagery);
            } else if (m_moving) {
                // Every frame of a zoom has another scale: stroked straight onto the layers;
                // where pixels are small, without smoothing their edges, as the background is
                // drawn unfiltered (the rest after the gesture draws both smooth again).
                lp.setRenderHint(QPainter::Antialiasing, dpr < 2);
                paintTraces(lp, *f, imagery);
                lp.setRenderHint(QPainter::Antialiasing);
            } else {
                m_moved = Moved{};  // no memory held for a gesture that has ended
                // At rest the traces are kept apart, so a new background picture (its arrival,
                // the copy scaled for the view) is drawn under them without stroking them again.
                const MapFit& was = m_tracesFit;
                const bool same = was.minX == f->fit.minX && was.maxY == f->fit.maxY &&
                                  was.scale == f->fit.scale && was.offset == f->fit.offset &&
                                  was.shift == f->fit.shift && m_tracesToWidget == f->toWidget;
                if (!kept || !same) {
                    if (m_traces.size() != pixels || m_traces.devicePixelRatio() != dpr) {
                        m_traces = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
                        m_traces.setDevicePixelRatio(dpr);
                    }
                    m_traces.fill(Qt::transparent);
                    QPainter tp(&m_traces);
                    tp.setRenderHint(QPainter::Antialiasing);
                    tp.setTransform(f->toWidget);
                    paintTraces(tp, *f, imagery);
                    tp.end();
                    m_tracesValid = true;
                    m_tracesImagery = imagery;
                    m_tracesFit = f->fit;
                    m_tracesToWidget = f->toWidget;
                    ++m_tracesDrawn;
                }
                lp.resetTransform();
                lp.drawImage(QPointF(), m_traces);
            }
            lp.resetTransform();
            // Rounded corners: the card's colour outside them (cheaper than a rounded clip).
            QPainterPath corners;
            corners.setFillRule(Qt::OddEvenFill);
            corners.addRect(QRectF(rect()));
            corners.addRoundedRect(QRectF(rect()), 4, 4);
            lp.fillPath(corners, pal.card());
            paintLabels(lp, *f);
        } else {
            m_credit->setText(QString());
        }
        lp.end();
        m_layersValid = true;
        m_dots = cursorPoints();
    }
    QPainter p(this);
    const QRect r = event->rect();
    if (dpr == std::floor(dpr)) {
        // A plain copy in device pixels (the layers are opaque: the card colour under all).
        p.save();
        p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr), true);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect device(r.topLeft() * int(dpr), r.size() * int(dpr));
        p.drawImage(QRectF(device), m_layers, QRectF(device));
        p.restore();
    } else {
        p.drawImage(QRectF(r), m_layers,
                    QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    }
    paintDots(p, pal, QPointF());
    if (const auto badge = focusedBadge())
        Paint::focusRing(p, badge->adjusted(-4, -4, 4, 4), labelSide / 2 + 4, pal);
}

void TrackMapCanvas::paintDots(QPainter& p, const Palette& pal, QPointF offset) {
    if (m_dots.empty()) return;
    p.setRenderHint(QPainter::Antialiasing);
    const auto laps = m_state.shownLaps();
    for (std::size_t i = 0; i < m_dots.size() && i < laps.size(); ++i) {
        if (!m_dots[i]) continue;
        p.setPen(QPen(pal.card(), 1.5));
        p.setBrush(lapColor(m_state.colorHex(laps[i].first)));
        p.drawEllipse(*m_dots[i] + offset, dotDiameter / 2, dotDiameter / 2);
    }
}

void TrackMapCanvas::paintCentred(const Palette& pal) {
    QPainter p(this);
    const QSizeF drawn = QSizeF(m_layers.size()) / m_layers.devicePixelRatio();
    const QPointF at((width() - drawn.width()) / 2, (height() - drawn.height()) / 2);
    const QRectF image(at, drawn);
    const QRegion rest = QRegion(rect()) - image.toAlignedRect();
    for (const QRect& r : rest) p.fillRect(r, pal.card());
    const qreal dpr = m_layers.devicePixelRatio();
    if (dpr == std::floor(dpr)) {
        // In device pixels and as a plain copy (the image is opaque: the card colour under
        // everything), so that the painter copies it one to one.
        p.save();
        p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr), true);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // The rectangle form: the point form would take the image's ratio once more and draw
        // it at half its size at ratio 2.
        const QPoint origin = (image.topLeft() * dpr).toPoint();
        p.drawImage(QRectF(origin, QSizeF(m_layers.size())), m_layers, QRectF(m_layers.rect()));
        p.restore();
    } else {
        p.drawImage(image.topLeft(), m_layers);
    }
    paintDots(p, pal, at);
}

// ---- Gestures

void TrackMapCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return PaintedPieces::mousePressEvent(event);
    m_press = event->position();
    m_panStart = m_view.pan;
    m_dragging = false;
}

void TrackMapCanvas::mouseMoveEvent(QMouseEvent* event) {
    m_hover = event->position();
    if (!m_press || !(event->buttons() & Qt::LeftButton)) {
        // A badge takes a click (it renames its sector); the rest of the map is dragged.
        if (labelAt(event->position()))
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        return;
    }
    const QPointF d = event->position() - *m_press;
    if (!m_dragging && std::hypot(d.x(), d.y()) < 4) return;
    if (!frame()) return;
    m_dragging = true;
    gesture(true);
    MapView next = m_view;
    const QSizeF v = MapView::toCanvas(QSizeF(d.x(), d.y()), rotation());
    next.pan = QSizeF(m_panStart.width() + v.width(), m_panStart.height() + v.height());
    setView(next);
}

void TrackMapCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_press && !m_dragging && event->button() == Qt::LeftButton;
    m_press.reset();
    if (m_dragging) {
        m_dragging = false;
        m_moving = false;
        m_settle.reset();
        invalidate();  // once more with smooth imagery
    }
    if (click) renameAt(event->position());
}

void TrackMapCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setView(MapView{});
}

void TrackMapCanvas::leaveEvent(QEvent*) { m_hover.reset(); }

void TrackMapCanvas::wheelEvent(QWheelEvent* event) {
    const QPointF at = event->position();
    m_hover = at;
    if (!frame()) return event->accept();
    MapView next = m_view;
    if (event->phase() != Qt::NoScrollPhase) {
        // Trackpad scrolling pans (only while zoomed in).
        const QPoint d = event->pixelDelta().isNull() ? event->angleDelta() / 8 : event->pixelDelta();
        if (next.move(d.x(), d.y(), QSizeF(size()), rotation())) {
            gesture(true);
            setView(next);
        }
        return event->accept();
    }
    const bool precise = !event->pixelDelta().isNull();
    const double dy = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    event->accept();
    if (dy == 0) return;
    next.zoomAt(at, MapView::wheelFactor(dy, precise), QSizeF(size()), rotation());
    gesture(false);
    setView(next);
    if (Log::ui().category().isDebugEnabled())
        Log::ui().debug(QStringLiteral("mapa roda dy=%1 preciso=%2 fase=%3 zoom=%4")
                            .arg(dy)
                            .arg(precise ? QStringLiteral("true") : QStringLiteral("false"))
                            .arg(int(event->phase()))
                            .arg(QString::asprintf("%.3f", m_view.zoom)));
}

bool TrackMapCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto index = labelAt(QPointF(help->pos()));
        QString name;
        if (index)
            for (const AnalysisSegment& s : m_state.segments())
                if (s.index == *index) name = s.name;
        if (index)
            QToolTip::showText(help->globalPos(), labelHelp(*index + 1, name), this);
        else
            QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        const QPointF at = m_hover.value_or(g->position());
        MapView next = m_view;
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            next.zoomAt(at, MapView::pinchFactor(g->value()), QSizeF(size()), rotation());
            gesture(false);
            setView(next);
            return true;
        }
        if (g->gestureType() == Qt::SmartZoomNativeGesture) {
            if (next.zoomed())
                next.reset();
            else
                next.zoomAt(at, 3, QSizeF(size()), rotation());
            setView(next);
            return true;
        }
    }
    return PaintedPieces::event(event);
}

// ---- Renaming a sector from its label

bool TrackMapCanvas::renameAt(QPointF point) {
    const auto index = labelAt(point);
    if (!index) return false;
    // The keyboard goes on from the badge clicked.
    const auto rects = labelRects();
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].first == *index) choosePiece(int(i));
    return renameSector(*index);
}

bool TrackMapCanvas::renameSector(int sector) {
    QRectF badge;
    bool shown = false;
    for (const auto& [i, r] : labelRects())
        if (i == sector) {
            badge = r;
            shown = true;
        }
    if (!shown) return false;
    QString name;
    for (const AnalysisSegment& s : m_state.segments())
        if (s.index == sector) name = s.name;
    if (m_rename) m_rename->cancel();
    m_renaming = sector;
    auto* view = new SectorRenameView(sector + 1, name, this);
    m_rename = view;
    connect(view, &SectorRenameView::saved, this, [this, sector](const QString& text) {
        m_renaming.reset();
        m_state.renameSector(sector, text);
    });
    connect(view, &SectorRenameView::cancelled, this, [this] { m_renaming.reset(); });
    // Above the badge (its arrow on the bottom edge), so the sector itself stays in view.
    view->popUp(QRect(mapToGlobal(badge.topLeft().toPoint()), badge.size().toSize()),
                SectorRenameView::Side::above);
    return true;
}

// ---- The keyboard on the badges

std::optional<QRectF> TrackMapCanvas::focusedBadge() {
    const auto rects = labelRects();
    const int at = focusedPiece();
    if (at < 0 || at >= int(rects.size())) return std::nullopt;
    return rects[std::size_t(at)].second;
}

// The badges depend on the fitted frame, worked out (and kept) on demand.
int TrackMapCanvas::pieceCount() const {
    return int(const_cast<TrackMapCanvas*>(this)->labelRects().size());
}

QRect TrackMapCanvas::pieceRect(int piece) const {
    const auto rects = const_cast<TrackMapCanvas*>(this)->labelRects();
    if (piece < 0 || piece >= int(rects.size())) return {};
    return rects[std::size_t(piece)].second.toAlignedRect();
}

// The sector of badge `piece`, if there is one.
std::optional<int> TrackMapCanvas::pieceSector(int piece) const {
    const auto rects = const_cast<TrackMapCanvas*>(this)->labelRects();
    if (piece < 0 || piece >= int(rects.size())) return std::nullopt;
    return rects[std::size_t(piece)].first;
}

QString TrackMapCanvas::pieceName(int piece) const {
    const auto sector = pieceSector(piece);
    return sector ? SectorRenameView::shownName(m_state, *sector) : QString();
}

QString TrackMapCanvas::pieceHelp(int piece) const {
    const auto sector = pieceSector(piece);
    return sector ? labelHelp(*sector + 1, SectorRenameView::shownName(m_state, *sector))
                  : QString();
}

void TrackMapCanvas::pressPiece(int piece) {
    if (const auto sector = pieceSector(piece)) renameSector(*sector);
}

}  // namespace zavora
