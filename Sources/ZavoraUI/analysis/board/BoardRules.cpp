// The board's pure rules (see BoardRules.h).
#include "ZavoraUI/analysis/board/BoardRules.h"

#include <algorithm>

namespace zavora::BoardRules {

double contentHeight(const std::optional<LayoutNode>& root, double height) {
    return std::max(height, root ? root->minimum(true) : 0.0);
}

bool scrolls(double contentHeight, double height) { return contentHeight > height + 1; }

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
            break;
    }
    return {0, 0, w, h};
}

std::vector<EdgeStrip> edgeStrips(const QRectF& b) {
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

double travel(const BoardPlacement::Divider& divider, QPointF from, QPointF to) {
    return divider.vertical ? to.y() - from.y() : to.x() - from.x();
}

QString dragText(const QUuid& card) {
    return QStringLiteral("card:") + card.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace zavora::BoardRules
