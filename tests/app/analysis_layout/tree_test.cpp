// The card layout tree: listing cards, normalising, removing, inserting, weights, minimum sizes,
// length sharing, and the JSON form of cards and nodes with damaged stored trees.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <cmath>
#include <limits>

#include "../qt_print.h"
#include "LayoutHelpers.h"
#include "library/LibraryJson.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// A leaf yields its own card and a split yields its children's cards in child order, so the column
// holding a and then the row of b and c reads a, b, c.
TEST(LayoutTree, CardsComeDepthFirst) {
    const AnalysisCard a = chart(), b = map(), c = chart();
    EXPECT_EQ(ids(leaf(a).cards()), std::vector<QUuid>{a.id});
    const LayoutNode row = split(false, {leaf(b), leaf(c)});
    EXPECT_EQ(ids(row.cards()), (std::vector<QUuid>{b.id, c.id}));
    const LayoutNode column = split(true, {leaf(a), row});
    EXPECT_EQ(ids(column.cards()), (std::vector<QUuid>{a.id, b.id, c.id}));
}

// A split inside a split of the same direction is dissolved and its children move up. Their
// weights are rescaled to add up to the weight of the split they leave: 1 and 3 inside a weight of
// 2 become 2 × 1/4 = 0.5 and 2 × 3/4 = 1.5, so a keeps its share of the row.
TEST(LayoutTree, NormalisingMergesSameDirectionAndScalesWeights) {
    const AnalysisCard a = chart(), b = map(), c = chart();
    const LayoutNode inner = split(false, {leaf(b, 1), leaf(c, 3)}, 2);
    const LayoutNode root = split(false, {leaf(a, 1), inner});
    const auto n = root.normalized();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->id, root.id);
    EXPECT_EQ(ids(n->cards()), (std::vector<QUuid>{a.id, b.id, c.id}));
    EXPECT_EQ(weights(*n), (std::vector<double>{1, 0.5, 1.5}));

    // With the inner split turned to the other direction there is nothing to merge, and the tree
    // comes back equal, ids and weights included.
    LayoutNode crossed = root;
    crossed.children[1].vertical = true;
    EXPECT_EQ(crossed.normalized(), crossed);
}

TEST(LayoutTree, NormalisingDropsEmptiesAndCollapsesSingles) {
    LayoutNode empty;
    EXPECT_FALSE(empty.normalized());
    // Emptiness travels upwards: the inner split loses its one empty child, becomes empty itself,
    // and then leaves the outer split with nothing.
    EXPECT_FALSE(split(true, {LayoutNode{}, split(false, {LayoutNode{}})}).normalized());

    const AnalysisCard a = chart();
    // The surviving leaf takes the split's place among its siblings, so it must carry the split's
    // weight of 2.5. Its own 5 had a meaning only inside the split.
    const LayoutNode single = split(true, {LayoutNode{}, leaf(a, 5)}, 2.5);
    const auto n = single.normalized();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->card, a);
    EXPECT_EQ(n->weight, 2.5);
    EXPECT_TRUE(n->children.empty());
}

TEST(LayoutTree, RemovingLeavesASplitOfOneUntilNormalised) {
    const AnalysisCard a = chart(), b = map();
    // Removing the card of a lone leaf leaves no tree at all, which is returned as an empty
    // optional.
    EXPECT_FALSE(leaf(a).removing(a.id));
    const LayoutNode row = split(false, {leaf(a, 2), leaf(b, 3)}, 4);
    // Removal does not tidy up: the row stays a split with one child, still at weight 3. The later
    // normalising collapses it into a leaf with the row's weight of 4, so a caller that needs a
    // clean tree has to run both steps.
    const auto removed = row.removing(a.id);
    ASSERT_TRUE(removed);
    ASSERT_EQ(removed->children.size(), 1u);
    EXPECT_EQ(removed->children[0].weight, 3);
    const auto n = removed->normalized();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->card, b);
    EXPECT_EQ(n->weight, 4);
    // An id that is not in the tree changes nothing.
    EXPECT_EQ(row.removing(QUuid::createUuid()), row);
}

// For one drop side, the direction of the split that wraps the target and whether the new card
// goes before the old one.
struct InsertCase {
    LayoutSide side;
    bool vertical;
    bool newFirst;
};

TEST(LayoutTree, InsertingWrapsTheTargetBySide) {
    // Above and below stack vertically, left and right sit side by side, and center gives the same
    // result as right.
    const InsertCase cases[] = {{LayoutSide::above, true, true},
                                {LayoutSide::below, true, false},
                                {LayoutSide::left, false, true},
                                {LayoutSide::right, false, false},
                                {LayoutSide::center, false, false}};
    for (const InsertCase& c : cases) {
        const AnalysisCard a = chart(), b = map(), added = chart();
        // The uneven weight shows where it ends up: the wrapping split takes over 2.3, so the
        // sibling b keeps its share, while the old and the new leaf start inside it at 1 each.
        const LayoutNode target = leaf(a, 2.3);
        const LayoutNode root = split(false, {target, leaf(b)});
        const LayoutNode out = root.inserting(added, c.side, a.id);
        ASSERT_EQ(out.children.size(), 2u);
        const LayoutNode& wrap = out.children[0];
        EXPECT_FALSE(wrap.card);
        // The wrapper is a new node with its own id, and the target keeps its id one level down.
        EXPECT_NE(wrap.id, target.id);
        EXPECT_EQ(wrap.vertical, c.vertical);
        EXPECT_EQ(wrap.weight, 2.3);
        ASSERT_EQ(wrap.children.size(), 2u);
        const LayoutNode& old = wrap.children[c.newFirst ? 1 : 0];
        const LayoutNode& fresh = wrap.children[c.newFirst ? 0 : 1];
        EXPECT_EQ(old.id, target.id);
        EXPECT_EQ(old.card, a);
        EXPECT_EQ(old.weight, 1);
        EXPECT_EQ(fresh.card, added);
        EXPECT_EQ(fresh.weight, 1);
        EXPECT_FALSE(fresh.vertical);
    }
}

TEST(LayoutTree, InsertingRightInAHorizontalRootSplitsTheTargetsShare) {
    const AnalysisCard a = chart(), b = map(), added = chart();
    // Inserting wraps a in a horizontal split of weight 2.3, and normalising merges that into the
    // horizontal root. Each half gets 2.3 × 1/2 = 1.15 and b stays at 1. The exact comparison
    // holds because halving a double loses no precision here.
    const LayoutNode root = split(false, {leaf(a, 2.3), leaf(b, 1)});
    const auto n = root.inserting(added, LayoutSide::right, a.id).normalized();
    ASSERT_TRUE(n);
    EXPECT_EQ(ids(n->cards()), (std::vector<QUuid>{a.id, added.id, b.id}));
    EXPECT_EQ(weights(*n), (std::vector<double>{1.15, 1.15, 1}));
    EXPECT_EQ(root.inserting(added, LayoutSide::right, QUuid::createUuid()), root);
}

TEST(LayoutTree, SetWeightsSetsPresentValuesOfTheNamedNode) {
    const AnalysisCard a = chart(), b = map();
    LayoutNode inner = split(true, {leaf(a, 7), leaf(b, 8)});
    LayoutNode root = split(false, {leaf(chart()), inner});
    // Values match children by position. The empty second value leaves 8 as it was, and the third
    // has no child to go to and is ignored. The named node's own weight is not touched.
    root.setWeights(inner.id, {2, std::nullopt, 5});
    EXPECT_EQ(weights(root.children[1]), (std::vector<double>{2, 8}));
    EXPECT_EQ(root.children[1].weight, 1);
    const LayoutNode before = root;
    root.setWeights(QUuid::createUuid(), {9, 9});
    EXPECT_EQ(root, before);
}

// Along its direction a split adds up its children's minimums plus a gap of 12 between neighbours:
// 150 + 12 + 150 = 312, or 34 + 12 + 100 = 146 with a minimised card. Across it, the largest child
// decides, as with the 100 height of the row.
TEST(LayoutTree, Minimums) {
    const LayoutNode row = split(false, {leaf(chart()), leaf(map())});
    EXPECT_EQ(row.minimum(false), 312);
    EXPECT_EQ(row.minimum(true), 100);
    const LayoutNode column = split(true, {leaf(minimized(chart())), leaf(map())});
    EXPECT_EQ(column.minimum(true), 146);
    EXPECT_EQ(column.minimum(false), 150);
    EXPECT_EQ(leaf(minimized(map())).minimum(false), 34);
}

// One split to share out. The total is the whole length including the 12 gaps, so the expected
// lengths add up to less than it when everything fits.
struct LengthsCase {
    bool vertical;
    std::vector<std::pair<double, bool>> children;  // weight, minimised
    double total;
    std::vector<double> lengths;
};

TEST(LayoutTree, LengthsShareTheTotalWithMinimums) {
    // In the first case 1000 − 12 = 988 is shared 2.3 to 1. In the second, 576 would give 96, 96
    // and 384; the short ones are raised to 150 and the last gets 576 − 300 = 276. In the third
    // the minimised card is fixed at 34 and the other two halve 476 − 34 = 442.
    const LengthsCase cases[] = {
        {false, {{2.3, false}, {1, false}}, 1000, {688.6060606, 299.3939394}},
        {false, {{1, false}, {1, false}, {4, false}}, 600, {150, 150, 276}},
        {true, {{1, true}, {1, false}, {1, false}}, 500, {34, 221, 221}},
        // One short child is fixed at its minimum; the last free one keeps what is left.
        {false, {{1, false}, {1, false}}, 200, {150, 38}},
        // A total smaller than the gaps: lengths that come out negative become 0.
        {false, {{1, false}, {1, false}, {1, false}}, 10, {150, 150, 0}},
        {true, {{1, true}, {1, true}}, 20, {34, 34}},
        // Weights that sum to nothing still share without dividing by zero.
        {false, {{0, false}, {0, false}}, 500, {150, 0}},
    };
    for (const LengthsCase& c : cases) {
        std::vector<LayoutNode> kids;
        for (const auto& [w, min] : c.children)
            kids.push_back(leaf(min ? minimized(chart()) : chart(), w));
        const auto got = split(c.vertical, kids).lengths(c.total);
        ASSERT_EQ(got.size(), c.lengths.size()) << c.total;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.lengths[i], 1e-6) << i;
    }
    EXPECT_TRUE(leaf(chart()).lengths(100).empty());
}

TEST(LayoutTree, JsonRoundTripAndCardsThatDoNotRead) {
    AnalysisCard video = AnalysisCard::make(AnalysisCard::Kind::video);
    // The video card has a session and the chart has none, so the round trip covers the key both
    // present and left out.
    video.session = 1;
    video.stats = QStringList{"rpm"};
    const LayoutNode root = split(true, {leaf(chart({"a", "b"}), 2.5), leaf(video)});
    const QJsonObject o = json(root);
    EXPECT_EQ(LayoutNode::fromJson(o), root);
    EXPECT_FALSE(o.value("children")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("card")
                     .toObject()
                     .contains("session"));
    EXPECT_TRUE(o.value("children").toArray().at(0).toObject().value("children").isArray());

    // Damage inside a card costs just that card: the node still reads, but without a card. An
    // unknown kind and a missing key are treated alike.
    QJsonObject badKind = json(leaf(chart()));
    QJsonObject card = badKind.value("card").toObject();
    card.insert("kind", "radar");
    badKind.insert("card", card);
    EXPECT_FALSE(LayoutNode::fromJson(badKind).card);

    QJsonObject noMinimized = json(leaf(chart()));
    card = noMinimized.value("card").toObject();
    card.remove("minimized");
    noMinimized.insert("card", card);
    EXPECT_FALSE(LayoutNode::fromJson(noMinimized).card);

    // Damage to the node's own keys is stricter than damage to its card and makes the whole read
    // throw.
    QJsonObject noWeight = json(root);
    noWeight.remove("weight");
    EXPECT_THROW(LayoutNode::fromJson(noWeight), libjson::DecodeError);
    QJsonObject deepBad = json(root);
    // Qt's JSON values are copies, so the changed child has to be put back into the array and the
    // array back into the object. The error in the second child must then come out through the
    // root's read.
    QJsonArray kids = deepBad.value("children").toArray();
    QJsonObject kid = kids.at(1).toObject();
    kid.insert("vertical", "sim");
    kids.replace(1, kid);
    deepBad.insert("children", kids);
    EXPECT_THROW(LayoutNode::fromJson(deepBad), libjson::DecodeError);
}

TEST(LayoutTree, StoredWeightsThatAreNotFinitePositiveReadAsOne) {
    const double bad[] = {0, -3, std::numeric_limits<double>::infinity()};
    // These values are set on the object in memory, without passing through JSON text, which is
    // how infinity can reach the reader at all.
    for (double w : bad) {
        QJsonObject o = json(leaf(chart()));
        o.insert("weight", w);
        EXPECT_EQ(LayoutNode::fromJson(o).weight, 1) << w;
    }
    // A NaN cannot be stored in JSON: QJsonValue keeps it, the reader still refuses it.
    QJsonObject o = json(leaf(chart()));
    o.insert("weight", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(LayoutNode::fromJson(o).weight, 1);
    // A small positive weight passes unchanged; it is not raised to 1.
    EXPECT_EQ(LayoutNode::sanitizedWeight(0.25), 0.25);
}

TEST(LayoutTree, ATreeNestedTooDeepIsUnreadable) {
    LayoutNode n = leaf(chart());
    // Each pass buries the tree one split deeper, with alternating directions, so it ends up past
    // the limit. The reader then throws instead of cutting the tree short.
    for (int i = 0; i < LayoutNode::maxDepth + 5; ++i) n = split(i % 2 == 0, {n, leaf(map())});
    EXPECT_THROW(LayoutNode::fromJson(json(n)), libjson::DecodeError);
}

}  // namespace
