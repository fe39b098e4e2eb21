// The split tree of one analysis view: an inner node stacks its children top to bottom
// (`vertical`) or left to right, a leaf holds one card. Every operation is a value operation: it
// returns a changed copy or changes the node it is called on, never fails and has no side effect.
// Callers normalise after `removing` and `inserting`; views are held, stored and placed only in
// normalised form (every inner node has two or more children, no inner child repeats its parent's
// direction, no empty leaf).
//
// Weights are relative shares among siblings. Read from stored views they are untrusted: a weight
// that is not a finite positive number reads as 1, and a tree nested deeper than `maxDepth` is
// unreadable, so that a damaged or hostile stored layout costs the user only that view.
//
// Geometry in points: 12 between neighbours, 34 for a minimised card along either axis, otherwise
// at least 100 high and 150 wide.
#pragma once

#include <QJsonObject>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/layout/AnalysisCard.h"

namespace zavora {

struct LayoutNode {
    static constexpr double gap = 12;
    static constexpr double minimizedLength = 34;
    static constexpr double cardHeight = 100;
    static constexpr double cardWidth = 150;
    static constexpr double leastWeightSum = 0.000001;
    static constexpr double shortTolerance = 0.01;
    static constexpr int maxDepth = 64;

    QUuid id = QUuid::createUuid();
    std::optional<AnalysisCard> card;
    bool vertical = false;
    std::vector<LayoutNode> children;
    double weight = 1;

    // A leaf with a fresh id.
    static LayoutNode leaf(AnalysisCard card, double weight = 1);

    bool operator==(const LayoutNode&) const = default;

    // The cards of the subtree, depth first, top or left first.
    QList<AnalysisCard> cards() const;
    // The normalised subtree; none when nothing of it remains.
    std::optional<LayoutNode> normalized() const;
    // Applies `change` to every card with that id.
    void update(const QUuid& cardID, const std::function<void(AnalysisCard&)>& change);
    // The subtree without the leaf of that card; none when nothing remains. Not normalised.
    std::optional<LayoutNode> removing(const QUuid& cardID) const;
    // The subtree with `card` put on `side` of the leaf of the target card. Not normalised.
    LayoutNode inserting(const AnalysisCard& card, LayoutSide side, const QUuid& target) const;
    // Sets the weights of the children of the inner node `nodeID`: a present value at i becomes
    // child i's weight, an absent one leaves it.
    void setWeights(const QUuid& nodeID, const std::vector<std::optional<double>>& weights);
    // The least length a shown card needs along one axis (true: height) where its view needs more
    // than the model's own 100 × 150 (the board asks each kind of card); never below those.
    using LeastSize = std::function<double(const AnalysisCard& card, bool vertical)>;

    // The least length the subtree needs along one axis (true: height).
    double minimum(bool vertical, const LeastSize& least = {}) const;
    // How `total` points along this node's direction are shared among its children.
    std::vector<double> lengths(double total, const LeastSize& least = {}) const;

    void write(OrderedJson& w) const;
    // Throws libjson::DecodeError when a node below is unreadable.
    static LayoutNode fromJson(const QJsonObject& o, int depth = 0);
    // A stored weight as the tree uses it: 1 unless finite and positive.
    static double sanitizedWeight(double w);
};

}  // namespace zavora
