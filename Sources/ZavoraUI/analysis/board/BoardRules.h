// The board's pure geometry and texts: how large the board's content is and which way it scrolls,
// which part of a card a drop highlights, where the four edge strips lie around the board, which
// way a minimised strip is drawn, how far a divider moved, and the text a card grip drags. The
// board's widgets only draw and forward what these decide; the layout model owns every edit.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

#include "analysis/layout/BoardPlacement.h"

namespace zavora::BoardRules {

inline constexpr double margin = 24;  // around the board, inside the screen
inline constexpr double stripThickness = 12;
inline constexpr double stripOffset = 16;  // a strip's outer side lies this far beyond the edge
inline constexpr double narrowStrip = 60;  // a minimised strip narrower than this stands upright

// The content's height: the board's own, or the tree's least height when that is more; the
// width likewise. `least` is what each card needs (see LayoutNode::LeastSize).
double contentHeight(const std::optional<LayoutNode>& root, double height,
                     const LayoutNode::LeastSize& least = {});
double contentWidth(const std::optional<LayoutNode>& root, double width,
                    const LayoutNode::LeastSize& least = {});
// The board scrolls only when the content exceeds its height by more than 1 px (its width, for
// scrolling sideways).
bool scrolls(double contentHeight, double height);

// How a board of `area` (the scroll area without bars) scrolls: vertically, sideways, or both,
// each bar taking `bar` px of the room the other direction had; and the content's size, never
// below the room that is left.
struct Scrolling {
    bool vertical = false;
    bool sideways = false;
    double width = 0, height = 0;  // the content
};
Scrolling scrolling(const std::optional<LayoutNode>& root, QSizeF area, double bar,
                    const LayoutNode::LeastSize& least = {});

// The part of a card zone of `size` lit for a drop on `side`: the half on that side, the whole
// card for the centre.
QRectF highlight(LayoutSide side, const QSizeF& size);

struct EdgeStrip {
    LayoutSide side;
    QRectF rect;
};
// The strips around `board` (in the coordinates `board` is given in): left, right, above, below,
// each 12 px thick and running the board's length, from 4 to 16 px beyond its edge.
std::vector<EdgeStrip> edgeStrips(const QRectF& board);
// Edge strips are offered while a card is dragged on a board of two cards or more.
bool offersEdges(bool dragging, std::size_t cards);

// A divider's drag: the pointer's travel along the divider's axis (down for a horizontal gap of
// a column, right for a vertical gap of a row).
double travel(const BoardPlacement::Divider& divider, QPointF from, QPointF to);

// What a card grip drags: "card:" and the card's id in upper case, without braces.
QString dragText(const QUuid& card);

}  // namespace zavora::BoardRules
