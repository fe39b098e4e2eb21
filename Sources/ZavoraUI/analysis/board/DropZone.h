// A place a dragged card can be dropped: over another card (the drop puts the dragged card on the
// side of it nearest the pointer, or swaps the two in its middle) or a strip just outside one edge
// of the board (the dragged card becomes a tile along that whole edge). A zone takes only drags
// that a card grip started (the layout's `dragging` mark is set); it lights the half of the card,
// the whole card or the strip where the drop would go, and on the drop asks the layout model to
// move the card and clears the mark.
#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "analysis/layout/AnalysisCard.h"

namespace zavora {

class AnalysisLayout;

class DropZone : public QWidget {
    Q_OBJECT
public:
    // Over the card `target`.
    DropZone(AnalysisLayout& layout, const QUuid& target, QWidget* parent = nullptr);
    // Along the board's `edge`.
    DropZone(AnalysisLayout& layout, LayoutSide edge, QWidget* parent = nullptr);

    const std::optional<QUuid>& target() const { return m_target; }
    const std::optional<LayoutSide>& edge() const { return m_edge; }
    // The side lit now; none while no drag is over the zone.
    const std::optional<LayoutSide>& side() const { return m_side; }
    // The side a drop at `point` (zone coordinates) goes to.
    LayoutSide sideAt(QPointF point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setSide(std::optional<LayoutSide> side);

    QPointer<AnalysisLayout> m_layout;
    std::optional<QUuid> m_target;
    std::optional<LayoutSide> m_edge;
    std::optional<LayoutSide> m_side;
};

}  // namespace zavora
