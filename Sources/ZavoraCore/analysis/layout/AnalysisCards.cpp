// The card operations of the analysis layout store: adding a card where its kind belongs, the
// second onboard video, closing, minimising, binding a card to a session or to statistics, moving
// by drag and drop (and the rule that turns a drop point into a side), resizing with a divider,
// equalising, and editing chart channels. Every tree change goes through `edit` or `store`, so it
// is normalised and written.
#include <algorithm>
#include <cmath>

#include "analysis/layout/AnalysisLayout.h"

namespace zavora {

namespace {

// Beside kEdgeCardWeight this gives the existing tree twice the weight of the card added at its
// edge.
constexpr double kOldTreeWeight = 2;
constexpr double kEdgeCardWeight = 1;
// Half the width of the central zone, as a fraction of the card: a drop between 0.33 and 0.67 on
// both axes counts as the centre.
constexpr double kCentreBand = 0.17;

}  // namespace

// The whole tree becomes one child of a new node and the card the other. Above and left put the
// card first, while below, right and also center put it second. The input tree is copied and left
// untouched.
LayoutNode AnalysisLayout::edge(const AnalysisCard& card, Side side, const LayoutNode& tree) {
    LayoutNode node;
    node.weight = 1;
    node.vertical = side == Side::above || side == Side::below;
    LayoutNode old = tree;
    old.weight = kOldTreeWeight;
    LayoutNode added = LayoutNode::leaf(card, kEdgeCardWeight);
    if (side == Side::above || side == Side::left)
        node.children = {std::move(added), std::move(old)};
    else
        node.children = {std::move(old), std::move(added)};
    return node;
}

void AnalysisLayout::addCard(AnalysisCard::Kind kind, std::optional<int> session) {
    AnalysisCard card = AnalysisCard::make(
        kind, kind == AnalysisCard::Kind::chart ? newViewChannels : QStringList());
    card.session = session;
    const auto& root = view().root;
    const QList<AnalysisCard> cards = root ? root->cards() : QList<AnalysisCard>();
    if (cards.isEmpty()) {
        store(LayoutNode::leaf(card, 1));
    } else {
        // Searching from the back finds the last card of the same kind, so repeated additions
        // stack downwards in the order they were made.
        const auto same = std::find_if(cards.crbegin(), cards.crend(),
                                       [&](const AnalysisCard& c) { return c.kind == kind; });
        if (same != cards.crend()) {
            const QUuid target = same->id;
            // The target is named by id rather than by position, because the edit replaces the
            // node tree it was found in.
            edit([&](LayoutNode& n) { n = n.inserting(card, Side::below, target); });
        } else if (kind == AnalysisCard::Kind::chart || kind == AnalysisCard::Kind::map) {
            // A first chart or map goes below the last card, whereas a first video takes the full
            // right edge and a first split table the full bottom edge.
            const QUuid target = cards.back().id;
            edit([&](LayoutNode& n) { n = n.inserting(card, Side::below, target); });
        } else if (kind == AnalysisCard::Kind::video) {
            edit([&](LayoutNode& n) { n = edge(card, Side::right, n); });
        } else {
            edit([&](LayoutNode& n) { n = edge(card, Side::below, n); });
        }
    }
    // The card is already in the stored tree at this point, so the active chart never names a card
    // still waiting to be added.
    if (kind == AnalysisCard::Kind::chart) setActiveChart(card.id);
}

void AnalysisLayout::addOnboard(std::optional<int> shown, std::optional<int> other) {
    const auto& root = view().root;
    const QList<AnalysisCard> cards = root ? root->cards() : QList<AnalysisCard>();
    const auto last = std::find_if(cards.crbegin(), cards.crend(), [](const AnalysisCard& c) {
        return c.kind == AnalysisCard::Kind::video;
    });
    if (last == cards.crend()) {
        addCard(AnalysisCard::Kind::video, std::nullopt);
        return;
    }
    // An existing video without a session is tied to the shown one before the second is added, but
    // only when both sessions are known. The iterator points into the local list of cards, so
    // changing the tree does not invalidate it.
    if (!last->session && shown && other) setSession(last->id, *shown);
    addCard(AnalysisCard::Kind::video, other);
}

void AnalysisLayout::close(const QUuid& id) {
    const auto& root = view().root;
    std::optional<LayoutNode> next;
    if (root) {
        // When nothing is left after the removal, next stays empty and the view is stored without
        // a root.
        if (auto removed = root->removing(id)) next = removed->normalized();
    }
    store(std::move(next));
    if (m_activeChart == id) setActiveChart(std::nullopt);
}

void AnalysisLayout::toggleMinimized(const QUuid& id) {
    update(id, [](AnalysisCard& c) { c.minimized = !c.minimized; });
}

void AnalysisLayout::setSession(const QUuid& id, int session) {
    update(id, [session](AnalysisCard& c) { c.session = session; });
}

void AnalysisLayout::setStats(const QUuid& id, const QStringList& stats) {
    update(id, [&stats](AnalysisCard& c) { c.stats = stats; });
}

void AnalysisLayout::move(const QUuid& moved, Side side, const QUuid& target) {
    if (moved == target) return;
    // Both cards are copied before any change, since the exchange below overwrites their places
    // one after the other.
    const auto a = card(moved);
    const auto b = card(target);
    if (!a || !b) return;
    if (side == Side::center) {
        // Updates find cards by id, so the exchange goes through a temporary one. Places holding A
        // and B become T and B, then T and A, then B and A. Writing B straight into the first
        // place would leave two cards with the same id, and the next update could not tell them
        // apart. Only the contents change places; the nodes stay where they are.
        const QUuid temporary = QUuid::createUuid();
        edit([&](LayoutNode& n) {
            n.update(moved, [&](AnalysisCard& c) {
                c = *b;
                c.id = temporary;
            });
            n.update(target, [&](AnalysisCard& c) { c = *a; });
            n.update(temporary, [&](AnalysisCard& c) { c = *b; });
        });
        return;
    }
    // The card is taken out before it is inserted again, so its id never appears twice in the
    // tree. The result is stored in one step.
    const auto removed = view().root->removing(moved);
    if (!removed) return;
    store(removed->inserting(*a, side, target).normalized());
}

void AnalysisLayout::move(const QUuid& moved, Side edgeSide) {
    const auto a = card(moved);
    if (!a) return;
    const auto removed = view().root->removing(moved);
    if (!removed) return;
    const auto rest = removed->normalized();
    // With nothing left beside the moved card there is no edge to move it to, so the view stays as
    // it was.
    if (!rest) return;
    store(edge(*a, edgeSide, *rest).normalized());
}

void AnalysisLayout::drag(const BoardPlacement::Divider& divider, std::vector<double> lengths,
                          double delta) {
    // Lists that do not match the divider's node (longer than its minimums or fixed flags, or a
    // negative index) come from no board: the call is ignored.
    if (divider.index < 0 || lengths.size() > divider.minimums.size() ||
        lengths.size() > divider.fixed.size())
        return;
    const auto k = static_cast<std::size_t>(divider.index);
    // A divider sits between child k and child k + 1, so without the second one no length changes.
    if (k + 1 < lengths.size()) {
        const double a = lengths[k];
        const double b = lengths[k + 1];
        const double total = a + b;
        // A child already below its minimum uses its present length as the limit: at 80 with a
        // minimum of 100 it may not shrink further, yet it does not jump to 100 either.
        const double lower = std::min(a, divider.minimums[k]);
        const double upper = total - std::min(b, divider.minimums[k + 1]);
        const double moved = std::isfinite(delta) ? a + delta : a;
        // Lengths of 300 and 200 with minimums of 100 allow the first to lie between 100 and 400.
        // A delta of 150 asks for 450 and gets 400, which leaves 100 for the second.
        const double na = std::min(upper, std::max(lower, moved));
        lengths[k] = na;
        // Deriving the second length from the total keeps the sum unchanged, so the node's other
        // children are not affected by the drag.
        lengths[k + 1] = total - na;
    }
    std::vector<std::optional<double>> weights;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        // A fixed child passes no weight, while the others pass their current lengths, so their
        // weights keep the proportions seen on the board.
        if (divider.fixed[i])
            weights.push_back(std::nullopt);
        else
            weights.push_back(lengths[i]);
    }
    const QUuid node = divider.node;
    edit([&](LayoutNode& n) { n.setWeights(node, weights); });
}

void AnalysisLayout::equalize(const BoardPlacement::Divider& divider) {
    // Every child gets the same weight here, with no exception for fixed ones.
    const std::vector<std::optional<double>> ones(divider.lengths.size(), 1.0);
    const QUuid node = divider.node;
    edit([&](LayoutNode& n) { n.setWeights(node, ones); });
}

std::optional<AnalysisCard> AnalysisLayout::chartForSidebar() const {
    const auto& root = view().root;
    if (!root) return std::nullopt;
    std::optional<AnalysisCard> first;
    for (const AnalysisCard& c : root->cards()) {
        if (c.kind != AnalysisCard::Kind::chart) continue;
        // The active chart wins wherever it stands. If its id is not among this view's cards, the
        // first chart is returned, and a view without charts gives none.
        if (m_activeChart && c.id == *m_activeChart) return c;
        if (!first) first = c;
    }
    return first;
}

void AnalysisLayout::toggleChannel(const QString& channel) {
    const auto chart = chartForSidebar();
    if (!chart) return;
    // The chart shown by the sidebar rule is the one edited, so a toggle can reach the first chart
    // even when none is active.
    update(chart->id, [&](AnalysisCard& c) {
        const qsizetype i = c.channels.indexOf(channel);
        if (i >= 0)
            c.channels.removeAt(i);
        else
            c.channels.append(channel);
    });
}

void AnalysisLayout::moveChannel(const QString& channel, const QString& before,
                                 const QUuid& cardID) {
    update(cardID, [&](AnalysisCard& c) {
        if (channel == before) return;
        const qsizetype i = c.channels.indexOf(channel);
        if (i < 0) return;
        c.channels.removeAt(i);
        // The position is looked up after the removal because that shifts later entries. Moving a
        // before c in a, b, c leaves b, c with c at 1, giving b, a, c; the earlier index 2 would
        // have put a last.
        const qsizetype at = c.channels.indexOf(before);
        // When the channel to insert before is not on the card, the moved one goes to the end
        // instead of being lost.
        if (at < 0)
            c.channels.append(channel);
        else
            c.channels.insert(at, channel);
    });
}

void AnalysisLayout::replaceChannel(const QString& from, const QString& to) {
    // The replacement covers every view, not just the one on display. It changes the trees
    // directly, so it has to emit the signal and save by itself for each card it alters.
    for (int v = 0; v < m_views.size(); ++v) {
        if (!m_views[v].root) continue;
        for (const AnalysisCard& c : m_views[v].root->cards()) {
            if (!c.channels.contains(from)) continue;
            m_views[v].root->update(c.id, [&](AnalysisCard& card) {
                for (QString& ch : card.channels) {
                    if (ch == from) ch = to;
                }
            });
            emit viewsChanged();
            save();
        }
    }
}

AnalysisLayout::Side AnalysisLayout::side(QPointF point, QSizeF size) {
    // The divisor is at least 1, so a card with no size cannot cause a division by zero.
    const double x = point.x() / std::max(size.width(), 1.0);
    const double y = point.y() / std::max(size.height(), 1.0);
    if (std::abs(x - 0.5) < kCentreBand && std::abs(y - 0.5) < kCentreBand) return Side::center;
    // Distances are fractions of the card's size, so a wide card does not favour its upper and
    // lower sides. A drop at (0.2, 0.9) gives 0.2, 0.8, 0.9 and 0.1, which selects below.
    const double distances[4] = {x, 1 - x, y, 1 - y};
    const Side sides[4] = {Side::left, Side::right, Side::above, Side::below};
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        // The strict comparison lets the earlier side win a tie, so a drop exactly on the top left
        // corner counts as left.
        if (distances[i] < distances[best]) best = i;
    }
    return sides[best];
}

}  // namespace zavora
