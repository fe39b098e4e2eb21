// The sector editor's canvas (see MapEditorCanvas.h).
#include "ZavoraUI/database/maps/MapEditorCanvas.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>

#include "ZavoraUI/database/maps/MapEditorPanels.h"
#include "ZavoraUI/database/maps/MapEditorState.h"
#include "ZavoraUI/database/maps/MapFrame.h"
#include "ZavoraUI/database/maps/MapRules.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "maps/MapImagery.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// The drawn radius; handleAt accepts 2 more, and pieceRect adds 3 for the focus ring.
constexpr double handleRadius = 7;
// Taken from MapRules, which also places the labels, so that spacing, drawing and hit testing use
// the same size.
constexpr double labelRadius = MapRules::labelRadius;
const QColor oddSector = QColor::fromRgbF(0.31f, 0.63f, 1.0f);
const QColor selectedSector = QColor::fromRgbF(1.0f, 0.78f, 0.35f);

double length(QPointF v) { return std::hypot(v.x(), v.y()); }

}  // namespace

// The canvas keeps no copy of the sectors, selection, zoom or offset: each state signal just asks
// for a repaint, and painting reads the state afresh. The panels and the credit are child widgets,
// so they appear above whatever paintEvent draws.
MapEditorCanvas::MapEditorCanvas(MapEditorState& state, Settings& settings, MapImagery& imagery,
                                 Clock& clock, QWidget* parent)
    : PaintedPieces(parent), m_state(state), m_settings(settings), m_imagery(imagery),
      m_backdrop(imagery, clock, this), m_credit(new MapCredit(this)),
      m_zoom(new MapZoomPanel(state, this)), m_align(new MapAlignPanel(state, this)) {
    setObjectName(QStringLiteral("telaDoMapa"));
    // Without tracking, Qt sends moves only while a button is down, and the hover cursors in
    // mouseMoveEvent would not appear.
    setMouseTracking(true);
    setMinimumSize(200, 160);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalArrows(true);
    setAccessibleName(QStringLiteral("Mapa: clique no traçado para dividir um setor"));
    connect(&m_backdrop, &MapBackdrop::changed, this, qOverload<>(&QWidget::update));
    connect(&state, &MapEditorState::sectorsChanged, this, qOverload<>(&QWidget::update));
    connect(&state, &MapEditorState::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(&state, &MapEditorState::viewChanged, this, qOverload<>(&QWidget::update));
    connect(&state, &MapEditorState::offsetChanged, this, qOverload<>(&QWidget::update));
    connect(&settings, &Settings::changed, this, [this](const QString& key) {
        // The signal covers every setting, so other keys are filtered out to avoid needless
        // background work.
        if (key == QLatin1String(MapBackgrounds::settingKey)) backgroundChanged();
    });
    connect(&imagery, &MapImagery::sourcesChanged, this, &MapEditorCanvas::backgroundChanged);
    // The first call sets the alignment panel's visibility, the credit and the fetch region, which
    // otherwise change only on a signal or a resize.
    backgroundChanged();
}

MapBackground MapEditorCanvas::background() const {
    return MapBackgroundMenu::current(m_settings, m_imagery);
}

// Computed anew on each call from the current size, view and background, so hit tests and painting
// share one projection. Keep no result across a resize, zoom or pan.
MapFit MapEditorCanvas::fit() const {
    return m_state.fit(QSizeF(size()), background() != MapBackground::none);
}

// Snaps to a recorded trace point, with no interpolation between points. Only indexes present in
// both x and y are used. An empty trace gives (0, 0), which looks like a real position, so callers
// check the trace first.
QPointF MapEditorCanvas::pointAt(double distance) const {
    const LapTrace& t = m_state.trace();
    const qsizetype n = qsizetype(std::min(t.x.size(), t.y.size()));
    if (n == 0) return {};
    const auto i = std::size_t(MapRules::idx(distance, n));
    return fit().project(t.x[i], t.y[i]);
}

// Divider i sits at the end of sector i, and the last sector has none: with 3 sectors, 0 and 1 are
// valid, while 2 fails because 2 + 1 >= 3. Adding one to the index, instead of subtracting from
// the unsigned size, keeps an empty list from wrapping round.
std::optional<QPointF> MapEditorCanvas::handlePoint(qsizetype divider) const {
    const auto& sectors = m_state.draft().sectors;
    if (divider < 0 || std::size_t(divider) + 1 >= sectors.size() || m_state.trace().x.empty())
        return std::nullopt;
    return pointAt(sectors[std::size_t(divider)].end);
}

// Empty both for an index out of range and for a sector whose label has no position.
std::optional<QPointF> MapEditorCanvas::labelPoint(qsizetype sector) const {
    const auto all = labelPoints();
    if (sector < 0 || std::size_t(sector) >= all.size()) return std::nullopt;
    return all[std::size_t(sector)];
}

std::vector<std::optional<QPointF>> MapEditorCanvas::labelPoints() const {
    return MapRules::labelPoints(fit(), m_state.trace(), m_state.draft(), overMap());
}

// The panels are children of the canvas, so their geometry is already in canvas coordinates. A
// hidden panel is left out, which frees its corner for labels.
QList<QRectF> MapEditorCanvas::overMap() const {
    QList<QRectF> out;
    const QWidget* panels[] = {m_zoom, m_align};
    for (const QWidget* w : panels)
        if (!w->isHidden()) out.append(QRectF(w->geometry()));
    return out;
}

// Hits within 9 of the centre, the drawn radius of 7 plus 2 of slack. With one sector or none the
// loop starts below zero and finds nothing.
std::optional<qsizetype> MapEditorCanvas::handleAt(QPointF point) const {
    const qsizetype dividers = qsizetype(m_state.draft().sectors.size()) - 1;
    // The last drawn (the later divider) wins where two overlap.
    for (qsizetype i = dividers - 1; i >= 0; --i)
        if (auto at = handlePoint(i); at && length(point - *at) <= handleRadius + 2) return i;
    return std::nullopt;
}

// Goes backwards like handleAt, so the later label would win, but allows no slack beyond the drawn
// circle.
std::optional<qsizetype> MapEditorCanvas::labelAt(QPointF point) const {
    const auto all = labelPoints();
    for (qsizetype i = qsizetype(all.size()) - 1; i >= 0; --i)
        if (const auto& at = all[std::size_t(i)]; at && length(point - *at) <= labelRadius)
            return i;
    return std::nullopt;
}

// A piece's number is its position in this list, and the keyboard and accessibility methods all
// rely on that. Three sectors with all labels placed give label 0, handle 0, label 1, handle 1,
// label 2, so handle 1 is piece 3. If label 1 has no position it is skipped and handle 1 becomes
// piece 2, so a number should not be kept across changes.
std::vector<MapEditorCanvas::Piece> MapEditorCanvas::pieces() const {
    std::vector<Piece> out;
    const auto labels = labelPoints();
    for (qsizetype i = 0; i < qsizetype(labels.size()); ++i) {
        if (const auto& at = labels[std::size_t(i)]) out.push_back({false, i, *at});
        if (const auto at = handlePoint(i)) out.push_back({true, i, *at});
    }
    return out;
}

// Searches for the piece instead of computing its number, because skipped labels shift the
// numbering.
void MapEditorCanvas::keyboardOn(bool handle, qsizetype index) {
    const auto all = pieces();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].handle == handle && all[i].index == index) choosePiece(int(i));
}

// Leaves 3 around the shape for the focus ring and rounds outwards to whole pixels. A handle at
// (100, 50) has r = 10 and gives a 20 by 20 rectangle starting at (90, 40).
QRect MapEditorCanvas::pieceRect(int piece) const {
    const auto all = pieces();
    if (piece < 0 || piece >= int(all.size())) return {};
    const Piece& p = all[std::size_t(piece)];
    const double r = (p.handle ? handleRadius : labelRadius) + 3;
    return QRectF(p.at.x() - r, p.at.y() - r, 2 * r, 2 * r).toAlignedRect();
}

// Numbers are spoken from 1: the handle with index 1 is read as the division between sectors 2 and
// 3. A sector without a name falls back to its number.
QString MapEditorCanvas::pieceName(int piece) const {
    const auto all = pieces();
    if (piece < 0 || piece >= int(all.size())) return {};
    const Piece& p = all[std::size_t(piece)];
    const QString n = QString::number(p.index + 1);
    if (p.handle)
        return QStringLiteral("Divisão entre os setores ") + n + QStringLiteral(" e ") +
               QString::number(p.index + 2);
    const std::vector<TrackSector>& sectors = m_state.draft().sectors;
    const QString name =
        std::size_t(p.index) < sectors.size() ? sectors[std::size_t(p.index)].name : QString();
    return name.isEmpty() ? QStringLiteral("Setor ") + n : name;
}

QString MapEditorCanvas::pieceHelp(int piece) const {
    const auto all = pieces();
    if (piece < 0 || piece >= int(all.size())) return {};
    return all[std::size_t(piece)].handle ? QStringLiteral("Arraste para mover a divisão")
                                          : QStringLiteral("Seleciona o setor");
}

void MapEditorCanvas::pressPiece(int piece) {
    const auto all = pieces();
    // No branch is needed, since a handle carries the index of the sector it ends. Pressing a
    // handle this way selects and does not move the divider.
    if (piece >= 0 && piece < int(all.size())) m_state.select(all[std::size_t(piece)].index);
}

// Runs on a change of setting, of imagery sources or of size, because the fetch depends on all
// three. place() comes after the visibility and credit changes, since a new text changes the
// credit's size.
void MapEditorCanvas::backgroundChanged() {
    const MapBackground bg = background();
    m_align->setVisible(bg != MapBackground::none);
    m_credit->setText(m_imagery.attribution(bg));
    const QSizeF s(size());
    // Uses the fit of the whole line and not fit(), so the fetched region does not depend on the
    // current zoom or pan.
    const MapFit whole = m_state.wholeFit(s);
    // The origin is taken from the map's points, so a map without any requests no imagery.
    if (!m_state.draft().points.empty())
        m_backdrop.setFetch(bg, MapFrame::fetchRegion(whole, s, MapFrame::origin(m_state.draft())),
                            MapFrame::fetchSize(s));
    place();
    update();
}

// Each adjustSize comes before its move because the right and bottom anchors subtract the widget's
// own size: on a canvas 600 wide, a zoom panel 90 wide goes to x = 500.
void MapEditorCanvas::place() {
    m_zoom->adjustSize();
    m_zoom->move(width() - 10 - m_zoom->width(), 10);
    m_align->adjustSize();
    m_align->move(10, height() - 10 - m_align->height());
    m_credit->adjustSize();
    m_credit->move(width() - m_credit->width() - 4, height() - m_credit->height() - 4);
}

void MapEditorCanvas::resizeEvent(QResizeEvent* event) {
    PaintedPieces::resizeEvent(event);
    backgroundChanged();
}

// Draws from back to front: frame, imagery, bed, sectors, start mark, handles, labels, focus ring.
// Each layer may cover the ones before it, so the order matters.
void MapEditorCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(frame, pal.detail());
    // Keeps imagery and line inside the rounded corners until the focus ring lifts the clip.
    p.setClipPath(frame);

    const LapTrace& trace = m_state.trace();
    const TrackMap& map = m_state.draft();
    const qsizetype n = qsizetype(std::min(trace.x.size(), trace.y.size()));
    const MapFit f = fit();
    if (!map.points.empty() && background() != MapBackground::none) {
        MapFit still = f;
        // The region is taken from a copy of the fit with the alignment removed; with the shift
        // left in, the picture would follow the line and a nudge could not align the two.
        still.shift = MapOffset{0, 0};
        m_backdrop.paint(p, still.region(QSizeF(size()), MapFrame::origin(map)), QSizeF(size()),
                         !m_press);
    }
    // Everything below projects trace points, so without a trace only the frame and any imagery
    // are drawn.
    if (n == 0) return;

    QColor bed(0, 0, 0);
    bed.setAlphaF(0.55f);
    // At 8 wide the bed shows 2 on each side of a normal sector, drawn 4 wide, and 1 on each side
    // of the selected one, drawn 6 wide.
    p.setPen(QPen(bed, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(f.path(trace));

    const auto bounds = map.bounds();
    for (std::size_t s = 0; s < bounds.size(); ++s) {
        QPolygonF line;
        for (qsizetype i : MapRules::sectorPoints(bounds[s].first, bounds[s].second, n))
            line.append(f.project(trace.x[std::size_t(i)], trace.y[std::size_t(i)]));
        const bool chosen = m_state.selected() == qsizetype(s);
        // Selection overrides the alternation; otherwise sectors 0, 2, 4 are orange and 1, 3, 5
        // take the other colour.
        const QColor ink = chosen ? selectedSector : s % 2 == 0 ? Palette::orange() : oddSector;
        p.setPen(QPen(ink, chosen ? 6 : 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(line);
    }

    if (n >= 2) {
        const QPointF p0 = f.project(trace.x[0], trace.y[0]);
        const QPointF p1 = f.project(trace.x[1], trace.y[1]);
        const QPointF d = p1 - p0;
        // The floor avoids dividing by zero when the first two points project to the same spot;
        // the mark then shrinks to nothing. Normally, a step of (3, 4) has length 5 and normal
        // (-0.8, 0.6), so the mark runs 12 to each side of the first point.
        const double len = std::max(length(d), 0.001);
        const QPointF normal(-d.y() / len, d.x() / len);
        p.setPen(QPen(pal.primaryText(), 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(p0 + normal * 12, p0 - normal * 12);
    }

    for (qsizetype i = 0; i + 1 < qsizetype(map.sectors.size()); ++i) {
        const auto at = handlePoint(i);
        if (!at) continue;
        p.setPen(QPen(pal.card(), 2));
        p.setBrush(Palette::orange());
        p.drawEllipse(*at, handleRadius, handleRadius);
    }

    QColor material = pal.card();
    material.setAlphaF(0.88f);
    QColor ring = pal.primaryText();
    ring.setAlphaF(0.3f);
    p.setFont(Fonts::sans(10, QFont::Bold));
    // Repeats labelPoints() with the fit already computed for this paint, so the labels match the
    // line drawn above and can be hit where they appear.
    const auto labels = MapRules::labelPoints(f, trace, map, overMap());
    for (qsizetype i = 0; i < qsizetype(labels.size()); ++i) {
        const auto& at = labels[std::size_t(i)];
        if (!at) continue;
        const bool chosen = m_state.selected() == i;
        p.setPen(QPen(chosen ? Palette::orange() : ring, 1.5));
        p.setBrush(material);
        p.drawEllipse(*at, labelRadius, labelRadius);
        p.setPen(pal.primaryText());
        p.drawText(QRectF(at->x() - labelRadius, at->y() - labelRadius, 2 * labelRadius,
                          2 * labelRadius),
                   Qt::AlignCenter, QString::number(i + 1));
    }
    if (const int at = focusedPiece(); at >= 0) {
        const QRectF ring = pieceRect(at);
        // Clipping is lifted so that the frame's rounded corners do not cut a ring near the edge.
        p.setClipping(false);
        Paint::focusRing(p, ring, ring.width() / 2, pal);
    }
}

// Only records where the press began; the map and the pan stay as they are until movement or
// release decides between drag, pan and click. A handle under the pointer takes precedence over
// panning.
void MapEditorCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_press = event->position();
    m_handle = handleAt(event->position());
    if (m_handle) keyboardOn(true, *m_handle);
    m_panning = false;
    m_panStart = m_state.pan();
}

void MapEditorCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (!m_press) {
        // The pointer tells what a press would do: move a divider, or split near the line.
        if (handleAt(at))
            setCursor(Qt::OpenHandCursor);
        else if (!m_state.trace().x.empty() &&
                 length(at - pointAt(MapRules::nearest(fit(), m_state.trace(), at))) <
                     MapRules::splitReach)
            setCursor(Qt::CrossCursor);
        else
            unsetCursor();
        return;
    }
    // Measured from the press and not from the previous move, so small steps do not add up errors.
    const QPointF moved = at - *m_press;
    if (m_handle) {
        // The drag starts after 1 point of movement, so a still press leaves the divider alone.
        // Once it has started, dragging() keeps it going even when the pointer comes back to where
        // it began.
        if (m_state.dragging() || length(moved) >= 1) {
            setCursor(Qt::ClosedHandCursor);
            m_state.dragDivider(*m_handle, at, fit());
        }
        return;
    }
    // m_panning makes the threshold apply only once. From a starting pan of (20, 0), a movement of
    // (5, -3) is about 5.8 long, passes 4 and sets the pan to (25, -3).
    if (m_panning || length(moved) >= 4) {
        m_panning = true;
        m_state.setPan(QSizeF(m_panStart.width() + moved.x(), m_panStart.height() + moved.y()));
    }
}

void MapEditorCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_press) return;
    const QPointF at = event->position();
    // The outcome is copied and the press cleared before the state is called, so whatever its
    // signals trigger already finds no press in progress.
    const bool panned = m_panning;
    const bool handled = m_handle.has_value();
    m_press.reset();
    m_handle.reset();
    m_panning = false;
    unsetCursor();
    if (m_state.dragging()) {
        m_state.endDrag();
        return;
    }
    // A pan, or a press on a handle that never became a drag, must not count as a click and split
    // a sector. The repaint is needed because paintEvent passes the press status to the backdrop.
    if (panned || handled) {
        update();
        return;
    }
    // Labels are tried before the line because they can lie within splitting reach of it; the
    // other order would split a sector when the user meant to select one.
    if (const auto label = labelAt(at)) {
        keyboardOn(false, *label);
        m_state.select(label);
        return;
    }
    m_state.click(at, fit());
}

// Tooltip events end here with true and do not reach the base class. Moving off a handle hides the
// text, so it does not linger over the map.
bool MapEditorCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (handleAt(QPointF(help->pos())))
            QToolTip::showText(help->globalPos(), QStringLiteral("Arraste para mover a divisão"), this);
        else
            QToolTip::hideText();
        return true;
    }
    return PaintedPieces::event(event);
}

}  // namespace zavora
