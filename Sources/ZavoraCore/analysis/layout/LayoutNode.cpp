// Card layout tree operations; see LayoutNode.h.
#include "analysis/layout/LayoutNode.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

#include "library/LibraryJson.h"
#include "support/OrderedJson.h"

namespace zavora {

// The node gets its own new id from the member initialiser, separate from the id of the card.
LayoutNode LayoutNode::leaf(AnalysisCard card, double weight) {
    LayoutNode n;
    n.card = std::move(card);
    n.weight = weight;
    return n;
}

QList<AnalysisCard> LayoutNode::cards() const {
    if (card) return {*card};
    QList<AnalysisCard> out;
    for (const LayoutNode& c : children) out.append(c.cards());
    return out;
}

// Children are normalised first, so the checks below see their final form, including an inner
// child that has just collapsed into its only child.
std::optional<LayoutNode> LayoutNode::normalized() const {
    if (card) return *this;
    std::vector<LayoutNode> kids;
    for (const LayoutNode& child : children) {
        std::optional<LayoutNode> n = child.normalized();
        if (!n) continue;
        // A child with this node's direction is dissolved and its weight is split among its
        // children in proportion: weight 2 over children of 1 and 3 gives 0.5 and 1.5. One level
        // is enough, since a normalised child has no inner child of its own direction.
        if (!n->card && n->vertical == vertical) {
            double sum = 0;
            for (const LayoutNode& g : n->children) sum += g.weight;
            // Keeps the division below away from a sum of zero.
            sum = std::max(sum, leastWeightSum);
            for (LayoutNode& g : n->children) {
                g.weight = n->weight * g.weight / sum;
                kids.push_back(std::move(g));
            }
        } else {
            kids.push_back(std::move(*n));
        }
    }
    if (kids.empty()) return std::nullopt;
    // A single child replaces this node and takes over its weight, because the child's own weight
    // compared it only with siblings that are gone.
    if (kids.size() == 1) {
        LayoutNode only = std::move(kids.front());
        only.weight = weight;
        return only.normalized();
    }
    LayoutNode out;
    // The id is kept so that a divider made from the old tree still finds its node in
    // setWeights().
    out.id = id;
    out.vertical = vertical;
    out.weight = weight;
    out.children = std::move(kids);
    return out;
}

void LayoutNode::update(const QUuid& cardID, const std::function<void(AnalysisCard&)>& change) {
    if (card && card->id == cardID) {
        change(*card);
        return;
    }
    for (LayoutNode& c : children) c.update(cardID, change);
}

std::optional<LayoutNode> LayoutNode::removing(const QUuid& cardID) const {
    if (card && card->id == cardID) return std::nullopt;
    // Keeps the id, direction and weight. The remaining children keep their weights, so they share
    // the freed space in proportion.
    LayoutNode out = *this;
    out.children.clear();
    for (const LayoutNode& c : children) {
        if (auto r = c.removing(cardID)) out.children.push_back(std::move(*r));
    }
    // An inner node that has lost all its children disappears, while a leaf with another card
    // stays. An inner node with one child is left for normalized() to collapse.
    if (!out.card && out.children.empty()) return std::nullopt;
    return out;
}

LayoutNode LayoutNode::inserting(const AnalysisCard& newCard, LayoutSide side,
                                 const QUuid& target) const {
    if (card && card->id == target) {
        LayoutNode wrapper;
        // The wrapper takes the target's weight, so the neighbours keep their shares while the old
        // and the new card get half each. If the wrapper has its parent's direction, normalising
        // turns a target of 2.3 into two cards of 1.15. An unknown target gives an unchanged copy.
        wrapper.weight = weight;
        wrapper.vertical = side == LayoutSide::above || side == LayoutSide::below;
        LayoutNode old = *this;
        old.weight = 1;
        LayoutNode added = leaf(newCard, 1);
        if (side == LayoutSide::above || side == LayoutSide::left) {
            wrapper.children = {std::move(added), std::move(old)};
        } else {
            wrapper.children = {std::move(old), std::move(added)};
        }
        return wrapper;
    }
    LayoutNode out = *this;
    for (LayoutNode& c : out.children) c = c.inserting(newCard, side, target);
    return out;
}

void LayoutNode::setWeights(const QUuid& nodeID, const std::vector<std::optional<double>>& ws) {
    if (children.empty()) return;
    if (id == nodeID) {
        // Surplus values are ignored, and children beyond the end of the list keep their weights.
        // The values are stored as given; write() is what sanitises them.
        for (std::size_t i = 0; i < children.size() && i < ws.size(); ++i) {
            if (ws[i]) children[i].weight = *ws[i];
        }
        return;
    }
    for (LayoutNode& c : children) c.setWeights(nodeID, ws);
}

double LayoutNode::minimum(bool alongVertical, const LeastSize& least) const {
    if (card) {
        // A minimised card has this length along both axes, and `least` is not asked.
        if (card->minimized) return minimizedLength;
        const double own = alongVertical ? cardHeight : cardWidth;
        if (!least) return own;
        const double asked = least(*card, alongVertical);
        // An infinite or NaN answer is ignored, so it cannot spread into the sums of the nodes
        // above.
        return std::isfinite(asked) ? std::max(own, asked) : own;
    }
    if (children.empty()) return 0;
    // Along the node's direction the lengths and gaps add up; across it the largest child decides.
    // Two cards side by side need 150 + 12 + 150 = 312 in width but only 100 in height.
    if (alongVertical == vertical) {
        double sum = 0;
        for (const LayoutNode& c : children) sum += c.minimum(alongVertical, least);
        return sum + gap * static_cast<double>(children.size() - 1);
    }
    double most = 0;
    for (const LayoutNode& c : children) most = std::max(most, c.minimum(alongVertical, least));
    return most;
}

// Shares by weight, then pins children that come out too short and shares the rest again. Weights
// 3 and 1 in a row of 412 first give 300 and 100; the second card is pinned at 150 and the first
// gets 250.
std::vector<double> LayoutNode::lengths(double total, const LeastSize& least) const {
    const std::size_t n = children.size();
    // Returning here also keeps the unsigned n - 1 below from wrapping.
    if (n == 0) return {};
    double available = total - gap * static_cast<double>(n - 1);
    std::vector<double> len(n, 0.0);
    std::vector<bool> free(n, true);
    for (std::size_t i = 0; i < n; ++i) {
        const LayoutNode& c = children[i];
        if (c.card && c.card->minimized) {
            len[i] = minimizedLength;
            available -= minimizedLength;
            free[i] = false;
        }
    }
    for (;;) {
        std::size_t freeCount = 0;
        double w = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!free[i]) continue;
            ++freeCount;
            w += children[i].weight;
        }
        if (freeCount == 0) break;
        w = std::max(w, leastWeightSum);
        for (std::size_t i = 0; i < n; ++i) {
            if (free[i]) len[i] = children[i].weight * available / w;
        }
        // Only the first short child is pinned in each pass, because that changes the share of all
        // the others. Each further pass has one free child fewer, so the loop ends.
        std::optional<std::size_t> shortChild;
        for (std::size_t i = 0; i < n && !shortChild; ++i) {
            if (free[i] && len[i] < children[i].minimum(vertical, least) - shortTolerance)
                shortChild = i;
        }
        // The last free child takes whatever remains, even if that is less than it needs.
        if (!shortChild || freeCount == 1) break;
        const double m = children[*shortChild].minimum(vertical, least);
        len[*shortChild] = m;
        available -= m;
        free[*shortChild] = false;
    }
    for (double& l : len) {
        // The remainder can be negative when the pinned children exceed the total. The negated
        // comparison also catches NaN.
        if (!(l >= 0)) l = 0;
    }
    return len;
}

void LayoutNode::write(OrderedJson& w) const {
    w.beginObject();
    w.key("id");
    w.string(libjson::uuidText(id));
    if (card) {
        w.key("card");
        card->write(w);
    }
    // Leaves write the direction and an empty child list too, because fromJson() reads both from
    // every node.
    w.key("vertical");
    w.boolean(vertical);
    w.key("children");
    w.beginArray();
    for (const LayoutNode& c : children) c.write(w);
    w.endArray();
    w.key("weight");
    w.number(sanitizedWeight(weight));
    w.endObject();
}

double LayoutNode::sanitizedWeight(double w) { return std::isfinite(w) && w > 0 ? w : 1.0; }

LayoutNode LayoutNode::fromJson(const QJsonObject& o, int depth) {
    // The root has depth 0, so depth 64 is still read and 65 throws. The check comes before the
    // node is read, which bounds the recursion.
    if (depth > maxDepth) throw libjson::DecodeError{QStringLiteral("layout aninhado demais")};
    LayoutNode n;
    n.id = libjson::uuid(o, "id");
    if (libjson::present(o, "card")) {
        const QJsonValue v = o.value(QStringLiteral("card"));
        // A "card" that is not an object is skipped and the node is read as an inner one; if it
        // has no children either, normalized() removes it.
        if (v.isObject()) n.card = AnalysisCard::fromJson(v.toObject());
    }
    n.vertical = libjson::boolean(o, "vertical");
    for (const QJsonValue& c : libjson::array(o, "children"))
        n.children.push_back(fromJson(libjson::toObject(c), depth + 1));
    n.weight = sanitizedWeight(libjson::number(o, "weight"));
    return n;
}

}  // namespace zavora
