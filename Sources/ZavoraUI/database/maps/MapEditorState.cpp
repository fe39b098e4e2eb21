// The sector editor's state (see MapEditorState.h). The sector operations are the map's own
// (core calls); a core failure, which only a broken map could cause, leaves the draft as it was.
#include "ZavoraUI/database/maps/MapEditorState.h"

#include <cmath>

#include "ZavoraUI/database/maps/MapFrame.h"
#include "ZavoraUI/database/maps/MapRules.h"
#include "library/SessionDatabase.h"

namespace zavora {

namespace {
// In canvas points, kept on every side. Both fits below use it, so at zoom 1 without a pan they
// differ only by the alignment shift.
constexpr double canvasMargin = 30;
}

// The initialisers run in the order the header declares the members: m_draft has taken over the
// map before m_offset looks up the alignment by m_draft.track. Moving m_offset above m_draft in
// the class would read a track not yet set.
MapEditorState::MapEditorState(TrackMap map, SessionDatabase* database, double zoom, QSizeF pan,
                               QObject* parent)
    : QObject(parent), m_draft(std::move(map)), m_database(database), m_zoom(zoom), m_pan(pan),
      m_offset(database ? database->mapOffset(m_draft.track) : MapOffset{0, 0}) {
    // A map whose line can't be traced still opens, with an empty trace: click() then only clears
    // the selection and dragDivider() returns at once.
    try {
        m_trace = m_draft.trace();
    } catch (const std::exception&) {
        m_trace = LapTrace{};
    }
}

MapFit MapEditorState::fit(QSizeF size, bool imagery) const {
    return MapFrame::fit(MapFrame::extent(m_trace), size, canvasMargin, m_zoom, m_pan,
                         imagery ? m_offset : MapOffset{0, 0});
}

MapFit MapEditorState::wholeFit(QSizeF size) const {
    return MapFrame::fit(MapFrame::extent(m_trace), size, canvasMargin);
}

void MapEditorState::click(QPointF point, const MapFit& fit) {
    const qsizetype n = qsizetype(std::min(m_trace.x.size(), m_trace.y.size()));
    if (n == 0) {
        setSelected(std::nullopt);
        return;
    }
    // A distance along the line in metres. With one trace point per metre it also gives the index
    // below, so 312.0 leads to point 312.
    const double d = MapRules::nearest(fit, m_trace, point);
    const auto i = std::size_t(MapRules::idx(d, n));
    const QPointF p = fit.project(m_trace.x[i], m_trace.y[i]);
    // The reach is exclusive: a click exactly 24 canvas points away already counts as beside the
    // line and clears the selection.
    if (std::hypot(point.x() - p.x(), point.y() - p.y()) >= MapRules::splitReach) {
        setSelected(std::nullopt);
        return;
    }
    // Comparing with a copy shows whether the core really split. A refused split sends no
    // sectorsChanged, but the sector starting there, if there is one, is still selected below.
    const auto before = m_draft.sectors;
    try {
        m_draft.addSplit(d);
    } catch (const std::exception&) {
    }
    if (m_draft.sectors != before) emit sectorsChanged();
    setSelected(MapRules::sectorStartingAt(m_draft, d));
}

void MapEditorState::dragDivider(qsizetype divider, QPointF point, const MapFit& fit) {
    if (m_trace.x.empty()) return;
    const double d = MapRules::nearest(fit, m_trace, point);
    const auto before = m_draft.sectors;
    try {
        MapRules::moveDivider(m_draft, divider, d);
    } catch (const std::exception&) {
    }
    // An empty m_dragging differs from every number, so the first move of a drag gives true and
    // the following ones false: viewChanged goes out once per drag, not once per mouse move.
    const bool started = m_dragging != divider;
    m_dragging = divider;
    if (m_draft.sectors != before) emit sectorsChanged();
    if (started) emit viewChanged();
}

void MapEditorState::endDrag() {
    if (!m_dragging) return;
    m_dragging.reset();
    emit viewChanged();
}

void MapEditorState::setPan(QSizeF pan) {
    if (pan == m_pan) return;
    m_pan = pan;
    emit viewChanged();
}

void MapEditorState::select(std::optional<qsizetype> sector) { setSelected(sector); }

void MapEditorState::setSelected(std::optional<qsizetype> sector) {
    if (sector == m_selected) return;
    m_selected = sector;
    emit selectionChanged();
}

void MapEditorState::zoomIn() {
    m_zoom = MapRules::zoomedIn(m_zoom);
    emit viewChanged();
}

void MapEditorState::zoomOut() {
    m_zoom = MapRules::zoomedOut(m_zoom);
    // The exact comparison holds because zoomedOut() clamps to 1.0 itself. At zoom 1 the pan is
    // dropped, so the whole line is centred again.
    if (m_zoom == 1) m_pan = QSizeF(0, 0);
    emit viewChanged();
}

void MapEditorState::fitWhole() {
    m_zoom = 1;
    m_pan = QSizeF(0, 0);
    emit viewChanged();
}

void MapEditorState::nudge(int east, int north, Qt::KeyboardModifiers modifiers) {
    const double step = MapRules::nudgeStep(modifiers);
    MapOffset next{m_offset.east + east * step, m_offset.north + north * step};
    if (m_database) {
        m_database->setMapOffset(m_draft.track, next);
        // The library may keep less than was asked. With east already at 50, a half-metre step
        // asks for 50.5, reads back 50 and ends below without a signal.
        next = m_database->mapOffset(m_draft.track);
    }
    if (next == m_offset) return;
    m_offset = next;
    emit offsetChanged();
}

void MapEditorState::resetAlignment() {
    // Written before the test below, so the library gets the zero even when the line on screen is
    // already unshifted.
    if (m_database) m_database->setMapOffset(m_draft.track, MapOffset{0, 0});
    if (m_offset == MapOffset{0, 0}) return;
    m_offset = MapOffset{0, 0};
    emit offsetChanged();
}

void MapEditorState::setName(const QString& name) {
    if (name == m_draft.name) return;
    m_draft.name = name;
    emit nameChanged();
}

void MapEditorState::setSectorName(qsizetype sector, const QString& name) {
    if (sector < 0 || std::size_t(sector) >= m_draft.sectors.size()) return;
    m_draft.sectors[std::size_t(sector)].name = name;
}

void MapEditorState::setCornerSectors() {
    try {
        m_draft.setCornerSectors();
    } catch (const std::exception&) {
    }
    // The old index means nothing in the new division, so it is cleared before sectorsChanged
    // makes listeners read the sectors again.
    setSelected(std::nullopt);
    emit sectorsChanged();
}

void MapEditorState::setEqualSectors(int count) {
    try {
        m_draft.setEqualSectors(count);
    } catch (const std::exception&) {
    }
    setSelected(std::nullopt);
    emit sectorsChanged();
}

void MapEditorState::merge(qsizetype row) {
    const qsizetype n = qsizetype(m_draft.sectors.size());
    if (n < 2 || row < 0 || row >= n) return;
    // Divider i is the end of sector i, and the last sector has none of its own. With four
    // sectors, rows 2 and 3 both remove divider 2.
    m_draft.removeSplit(row == n - 1 ? row - 1 : row);
    setSelected(std::nullopt);
    emit sectorsChanged();
}

}  // namespace zavora
