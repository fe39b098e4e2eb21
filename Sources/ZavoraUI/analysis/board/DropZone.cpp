// The board's drop zones (see DropZone.h).
#include "ZavoraUI/analysis/board/DropZone.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

#include "ZavoraUI/analysis/board/BoardRules.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/layout/AnalysisLayout.h"

namespace zavora {

// Each constructor sets just one of m_target and m_edge, and neither changes afterwards; sideAt,
// paintEvent and dropEvent choose their behaviour by which one is set.
DropZone::DropZone(AnalysisLayout& layout, const QUuid& target, QWidget* parent)
    : QWidget(parent), m_layout(&layout), m_target(target) {
    setAcceptDrops(true);
}

DropZone::DropZone(AnalysisLayout& layout, LayoutSide edge, QWidget* parent)
    : QWidget(parent), m_layout(&layout), m_edge(edge) {
    setAcceptDrops(true);
}

// An edge strip answers its own edge wherever the pointer is; over a card the answer depends on
// the point relative to the zone's current size.
LayoutSide DropZone::sideAt(QPointF point) const {
    if (m_edge) return *m_edge;
    return AnalysisLayout::side(point, QSizeF(size()));
}

void DropZone::setSide(std::optional<LayoutSide> side) {
    // Drag moves arrive continuously, so the zone repaints only when the side really changes.
    if (side == m_side) return;
    m_side = side;
    update();
}

void DropZone::paintEvent(QPaintEvent*) {
    if (!m_side) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF lit = m_edge ? QRectF(rect()) : BoardRules::highlight(*m_side, QSizeF(size()));
    QColor fill = Palette::orange();
    fill.setAlphaF(m_edge ? 0.9f : 0.28f);
    p.setPen(QPen(Palette::orange(), 2));
    p.setBrush(fill);
    // The 2 px pen is centred on the outline, so the 1 px inset keeps the whole stroke inside the
    // lit area.
    p.drawRoundedRect(lit.adjusted(1, 1, -1, -1), CardLook::groupRadius, CardLook::groupRadius);
}

void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    // The text check is needed only here: Qt sends no move or drop to a widget that ignored the
    // enter.
    if (!m_layout || !m_layout->dragging() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    setSide(sideAt(event->position()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void DropZone::dragMoveEvent(QDragMoveEvent* event) {
    if (!m_layout || !m_layout->dragging()) {
        event->ignore();
        return;
    }
    setSide(sideAt(event->position()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void DropZone::dragLeaveEvent(QDragLeaveEvent*) { setSide(std::nullopt); }

void DropZone::dropEvent(QDropEvent* event) {
    const LayoutSide side = sideAt(event->position());
    // Qt sends no leave event after a drop, so the highlight is cleared here.
    setSide(std::nullopt);
    if (!m_layout || !m_layout->dragging()) {
        event->ignore();
        return;
    }
    // The move rebuilds the board's zones; nothing of `this` is used after it.
    QPointer<AnalysisLayout> layout = m_layout;
    const QUuid moved = *layout->dragging();
    if (m_target)
        layout->move(moved, side, *m_target);
    else if (m_edge)
        layout->move(moved, side);
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The mark goes last, because CardsBoard::placeZones keeps zones only while it is set.
    if (layout) layout->setDragging(std::nullopt);
}

}  // namespace zavora
