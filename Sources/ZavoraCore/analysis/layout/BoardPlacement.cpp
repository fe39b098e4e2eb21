// Board placement; see BoardPlacement.h.
#include "analysis/layout/BoardPlacement.h"

#include "library/LibraryJson.h"

namespace zavora {

// The index tells apart the dividers of one node, and the node's id those of different nodes.
QString BoardPlacement::Divider::id() const {
    return libjson::uuidText(node) + u'-' + QString::number(index);
}

BoardPlacement::BoardPlacement(const std::optional<LayoutNode>& root, double width, double height,
                               LayoutNode::LeastSize least)
    : m_least(std::move(least)) {
    // Without a tree both lists stay empty.
    if (root) place(*root, {0, 0, width, height});
}

// Walks the tree depth first, so the cards come out in the same order as from LayoutNode::cards().
void BoardPlacement::place(const LayoutNode& node, const BoardRect& rect) {
    if (node.card) {
        cards.emplace_back(*node.card, rect);
        return;
    }
    const double total = node.vertical ? rect.height : rect.width;
    // When the least lengths do not fit, these can add up to more than the rectangle, and the
    // later children then reach past its edge.
    const std::vector<double> lengths = node.lengths(total, m_least);
    std::vector<double> minimums;
    std::vector<bool> fixed;
    for (const LayoutNode& c : node.children) {
        minimums.push_back(c.minimum(node.vertical, m_least));
        // Marks the direct children that lengths() keeps at the minimised length.
        fixed.push_back(c.card && c.card->minimized);
    }
    constexpr double gap = LayoutNode::gap;
    double offset = 0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (i >= 1) {
            Divider d;
            d.node = node.id;
            d.index = static_cast<int>(i - 1);
            d.vertical = node.vertical;
            d.lengths = lengths;
            d.minimums = minimums;
            d.fixed = fixed;
            // The offset already includes the gap before this child, so the divider starts one gap
            // earlier. With a first child 300 long the offset is 312 and the divider covers 300 to
            // 312.
            d.rect = node.vertical ? BoardRect{rect.x, rect.y + offset - gap, rect.width, gap}
                                   : BoardRect{rect.x + offset - gap, rect.y, gap, rect.height};
            dividers.push_back(std::move(d));
        }
        const BoardRect child = node.vertical
                                    ? BoardRect{rect.x, rect.y + offset, rect.width, lengths[i]}
                                    : BoardRect{rect.x + offset, rect.y, lengths[i], rect.height};
        place(node.children[i], child);
        offset += lengths[i] + gap;
    }
}

}  // namespace zavora
