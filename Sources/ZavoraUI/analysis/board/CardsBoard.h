// The working surface of the analysis screen: the cards of the current view tiled by the layout
// model's placement, with the gaps between neighbours as dividers (drag to resize, double click to
// share the group equally), and, while a card is dragged by its grip, drop zones over the other
// cards and strips along the board's four edges. The board scrolls (down, sideways or both) where
// the view's least size does not fit: every card keeps the least size its kind works at (a chart
// with room for a plot, the splits' columns, the onboard card's controls), however the view was
// arranged on a larger window. A card added where the board scrolls is brought into view, and the
// view then starts on a card's left edge: no card is cut on its left.
//
// The board keeps no layout of its own: every rectangle comes from `BoardPlacement` and every
// gesture goes to `AnalysisLayout`. It builds each card's view once, with the screen's `content`
// function, and keeps it while the card stays in the view on screen, moving and resizing it as the
// placement changes; a minimised card shows the view `content` gives for the minimised card and
// keeps its full view hidden until it is shown again. Tiles, dividers and zones that go away are
// deleted later, never inside the event that removed them (a card's own close button, a drop).
//
// While a divider is dragged the tiles are resized live: a card view may then show what it cached
// at the new size (as drawn, cut or centred) instead of drawing it again at every step
// (`CardTile::liveResize`), and every tile whose size changed is painted again, exactly, when the
// drag ends. A drag step moves and resizes only the tiles whose rectangles changed; nothing else
// is laid out or painted again.
//
// The widget includes the 24 px margin around the board: the edge strips lie in it.
#pragma once

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "analysis/layout/BoardPlacement.h"

class QLabel;
class QScrollArea;

namespace zavora {

class AnalysisLayout;
class DropZone;

// One card's place on the board: it holds the card's view, which fills it and draws the card (its
// background and frame); the tile draws nothing of its own, so a card is never drawn twice.
class CardTile : public QWidget {
    Q_OBJECT
public:
    using Content = std::function<QWidget*(const AnalysisCard& card, QWidget* parent)>;

    CardTile(Content content, QWidget* parent);
    // Shows `card` (its full view, or its minimised strip), building what it has not built yet.
    void setCard(const AnalysisCard& card);
    const AnalysisCard& card() const { return m_card; }
    // The widget shown now.
    QWidget* view() const;

    // Whether the tile is being resized by a divider drag, and whether widget `w` lies in such a
    // tile (a view asks this to show a cached picture rather than draw it again).
    void setLiveResize(bool on);
    bool liveResize() const { return m_liveFrom.has_value(); }
    static bool liveResize(const QWidget* w);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Content m_content;
    AnalysisCard m_card;
    QPointer<QWidget> m_full;
    QPointer<QWidget> m_minimized;
    // The size when a live resize began.
    std::optional<QSize> m_liveFrom;
};

// The gap between two neighbouring children of a group.
class BoardDivider : public QWidget {
    Q_OBJECT
public:
    static inline const QString help =
        QStringLiteral("Arraste para mudar o tamanho (duplo clique: dividir por igual)");

    BoardDivider(AnalysisLayout& layout, QWidget* parent);
    void setDivider(const BoardPlacement::Divider& divider);
    const BoardPlacement::Divider& divider() const { return m_divider; }
    bool dragging() const { return m_start.has_value(); }

signals:
    // A drag of this divider began or ended.
    void dragStarted();
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void end();

    QPointer<AnalysisLayout> m_layout;
    BoardPlacement::Divider m_divider;
    // The drag: the divider and its group's lengths when it began, and where the pointer was.
    std::optional<BoardPlacement::Divider> m_pressed;
    std::optional<std::vector<double>> m_start;
    QPointF m_from;
};

class CardsBoard : public QWidget {
    Q_OBJECT
public:
    static inline const QString emptyText =
        QStringLiteral("Use o botão Cartão para montar esta view.");

    // `least`: the least size each card works at (the screen knows the kinds); the board scrolls
    // rather than give a card less.
    CardsBoard(AnalysisLayout& layout, CardTile::Content content, LayoutNode::LeastSize least = {},
               QWidget* parent = nullptr);
    ~CardsBoard() override;

    // ---- What tests and pictures look at
    CardTile* tile(const QUuid& card) const { return m_tiles.value(card); }
    QList<CardTile*> tiles() const;
    QList<BoardDivider*> dividers() const;
    // The zones shown now: over the cards, then the edge strips.
    QList<DropZone*> zones() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    // The board inside its margin, in this widget's coordinates.
    QRect boardRect() const;
    bool scrolls() const { return m_scrolls; }
    bool scrollsSideways() const { return m_scrollsSideways; }
    bool showsEmptyText() const;

    // Lays everything out again from the layout model (it also follows the model by itself).
    void place();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeZones(const BoardPlacement& placement);
    void setLiveResize(bool on);
    void clearZones();

    QPointer<AnalysisLayout> m_layout;
    CardTile::Content m_content;
    LayoutNode::LeastSize m_least;
    QScrollArea* m_scroll;
    QWidget* m_canvas;
    QLabel* m_empty;
    QHash<QUuid, CardTile*> m_tiles;
    QHash<QString, BoardDivider*> m_dividers;
    QHash<QUuid, DropZone*> m_cardZones;
    QList<DropZone*> m_edgeZones;
    bool m_scrolls = false;
    bool m_scrollsSideways = false;
    bool m_placing = false;
};

}  // namespace zavora
