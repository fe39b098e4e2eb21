// Where the cards of one view go on the board: one rectangle per card and one divider per gap
// between neighbouring children, computed from the view's tree and the size of the board area.
// Pure geometry in points (doubles, y downwards, nothing rounded); nothing here changes the tree.
// A divider carries what a drag or a double click needs to reweight its node's children.
#pragma once

#include <QString>
#include <QUuid>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/layout/LayoutNode.h"

namespace zavora {

struct BoardRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const BoardRect&) const = default;
};

struct BoardPlacement {
    struct Divider {
        QUuid node;
        int index = 0;  // between child index and child index + 1
        bool vertical = false;
        BoardRect rect;
        std::vector<double> lengths;
        std::vector<double> minimums;
        std::vector<bool> fixed;

        // The node's UUID text, "-" and the index.
        QString id() const;
        bool operator==(const Divider&) const = default;
    };

    std::vector<std::pair<AnalysisCard, BoardRect>> cards;
    std::vector<Divider> dividers;

    // `least`: what each card needs beyond the model's own least size (see LayoutNode).
    BoardPlacement(const std::optional<LayoutNode>& root, double width, double height,
                   LayoutNode::LeastSize least = {});

private:
    void place(const LayoutNode& node, const BoardRect& rect);

    LayoutNode::LeastSize m_least;
};

}  // namespace zavora
