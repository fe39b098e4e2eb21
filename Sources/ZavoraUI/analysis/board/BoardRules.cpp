// The board's pure rules (see BoardRules.h).
#include "ZavoraUI/analysis/board/BoardRules.h"

#include <algorithm>

namespace zavora::BoardRules {

// With no root the least height counts as 0, so an empty board keeps its own height. A height of
// 500 stays 500 for a tree that needs 300 and becomes 620 for one that needs 620.
double contentHeight(const std::optional<LayoutNode>& root, double height,
                     const LayoutNode::LeastSize& least) {
    return std::max(height, root ? root->minimum(true, least) : 0.0);
}

double contentWidth(const std::optional<LayoutNode>& root, double width,
                    const LayoutNode::LeastSize& least) {
    return std::max(width, root ? root->minimum(false, least) : 0.0);
}

bool scrolls(double contentHeight, double height) { return contentHeight > height + 1; }

Scrolling scrolling(const std::optional<LayoutNode>& root, QSizeF area, double bar,
                    const LayoutNode::LeastSize& least) {
    // The tree's needs are read once: the bars change only the room they are compared with.
    const double tall = root ? root->minimum(true, least) : 0.0;
    const double wide = root ? root->minimum(false, least) : 0.0;
    Scrolling s;
    // A bar that comes takes room from the other direction, which may then need its own.
    for (int round = 0; round < 3; ++round) {
        // Both flags start false, and a bar only shrinks the room, so a flag that turns true stays
        // true and three rounds settle both. With an area of 400 × 300, a bar of 10 and a tree of
        // 395 × 350, round one finds only the vertical bar; round two has 390 px of width left and
        // adds the sideways one; round three changes nothing.
        const double w = area.width() - (s.vertical ? bar : 0);
        const double h = area.height() - (s.sideways ? bar : 0);
        const bool vertical = scrolls(tall, h);
        const bool sideways = scrolls(wide, w);
        if (vertical == s.vertical && sideways == s.sideways) break;
        s.vertical = vertical;
        s.sideways = sideways;
    }
    const double w = std::max(0.0, area.width() - (s.vertical ? bar : 0));
    const double h = std::max(0.0, area.height() - (s.sideways ? bar : 0));
    // A direction that scrolls takes the tree's least size, the other fills the room left. A tree
    // less than 1 px too tall therefore gets the room's height, not its own.
    s.width = s.sideways ? wide : w;
    s.height = s.vertical ? tall : h;
    return s;
}

QRectF highlight(LayoutSide side, const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    switch (side) {
        case LayoutSide::above:
            return {0, 0, w, h / 2};
        case LayoutSide::below:
            return {0, h / 2, w, h / 2};
        case LayoutSide::left:
            return {0, 0, w / 2, h};
        case LayoutSide::right:
            return {w / 2, 0, w / 2, h};
        case LayoutSide::center:
            // The centre shares the return below the switch: the whole card.
            break;
    }
    return {0, 0, w, h};
}

std::vector<EdgeStrip> edgeStrips(const QRectF& b) {
    // QRectF's right and bottom are the true edges (left + width), so a board ending at x = 800
    // has its right strip from 800 + 16 - 12 = 804 to 816.
    const double t = stripThickness;
    const double o = stripOffset;
    return {
        {LayoutSide::left, QRectF(b.left() - o, b.top(), t, b.height())},
        {LayoutSide::right, QRectF(b.right() + o - t, b.top(), t, b.height())},
        {LayoutSide::above, QRectF(b.left(), b.top() - o, b.width(), t)},
        {LayoutSide::below, QRectF(b.left(), b.bottom() + o - t, b.width(), t)},
    };
}

bool offersEdges(bool dragging, std::size_t cards) { return dragging && cards >= 2; }

// The result is signed: negative up or to the left. `vertical` names the direction the divider
// moves in, not the way its line stands.
double travel(const BoardPlacement::Divider& divider, QPointF from, QPointF to) {
    return divider.vertical ? to.y() - from.y() : to.x() - from.x();
}

QString dragText(const QUuid& card) {
    // Only the id is put in upper case; the prefix stays in lower case.
    return QStringLiteral("card:") + card.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace zavora::BoardRules
