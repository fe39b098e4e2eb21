// Board placement of trees, the standard view, the JSON form of views and the reading of the old
// column form, with damaged stored views.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "../qt_print.h"
#include "LayoutHelpers.h"
#include "library/LibraryJson.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Goes through the real writer and parses its bytes back, so a test can change or remove single
// keys before reading. Bytes that do not parse would give an empty object.
QJsonObject json(const AnalysisViewLayout& v) {
    OrderedJson w;
    v.write(w);
    return QJsonDocument::fromJson(w.bytes()).object();
}

// A card in the old column form. Optional keys are left out when no value is given, because a
// missing key and a mistyped one are read differently. Each call makes a new id.
QJsonObject oldCard(const QString& kind, std::optional<double> height = std::nullopt,
                    std::optional<bool> beside = std::nullopt,
                    std::optional<double> share = std::nullopt) {
    QJsonObject o;
    o.insert("id", libjson::uuidText(QUuid::createUuid()));
    o.insert("kind", kind);
    o.insert("channels", QJsonArray{"gpsSpeed"});
    o.insert("minimized", false);
    if (height) o.insert("height", *height);
    if (beside) o.insert("beside", *beside);
    if (share) o.insert("share", *share);
    return o;
}

// A stored view with columns and no root key, which sends the reader down the path for the old
// form.
QJsonObject oldView(const QJsonArray& columns) {
    QJsonObject v;
    v.insert("id", libjson::uuidText(QUuid::createUuid()));
    v.insert("name", "Antiga");
    v.insert("columns", columns);
    return v;
}

// Without a width the key is absent, and the reader has to work one out from the other columns.
QJsonObject column(const QJsonArray& cards, std::optional<double> width = std::nullopt) {
    QJsonObject c;
    if (width) c.insert("width", *width);
    c.insert("cards", cards);
    return c;
}

// The tolerance matches the three decimals to which the expected rectangles are written.
void expectRect(const BoardRect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x, x, 1e-3);
    EXPECT_NEAR(r.y, y, 1e-3);
    EXPECT_NEAR(r.width, w, 1e-3);
    EXPECT_NEAR(r.height, h, 1e-3);
}

TEST(BoardPlacementTest, EmptyAndSingleLeaf) {
    // A view without a tree is valid and places nothing. A lone leaf fills the whole board and has
    // no divider, since dividers lie between siblings.
    const BoardPlacement none(std::nullopt, 800, 600);
    EXPECT_TRUE(none.cards.empty());
    EXPECT_TRUE(none.dividers.empty());
    const AnalysisCard a = chart();
    const BoardPlacement one(leaf(a), 800, 600);
    ASSERT_EQ(one.cards.size(), 1u);
    EXPECT_EQ(one.cards[0].second, (BoardRect{0, 0, 800, 600}));
    EXPECT_TRUE(one.dividers.empty());
}

TEST(BoardPlacementTest, StandardViewInAThousandBySixHundred) {
    const AnalysisViewLayout v = AnalysisViewLayout::standard("Tempo-Distância", {"gpsSpeed"});
    // The gap of 12 comes off first and 988 is shared 2.3 to 1, giving 688.606 and 299.394. The
    // second card starts after the first one and the gap, at 700.606.
    const BoardPlacement p(v.root, 1000, 600);
    ASSERT_EQ(p.cards.size(), 2u);
    EXPECT_EQ(p.cards[0].first.kind, AnalysisCard::Kind::chart);
    expectRect(p.cards[0].second, 0, 0, 688.606, 600);
    expectRect(p.cards[1].second, 700.606, 0, 299.394, 600);
    ASSERT_EQ(p.dividers.size(), 1u);
    const auto& d = p.dividers[0];
    EXPECT_EQ(d.node, v.root->id);
    EXPECT_EQ(d.index, 0);
    // This is the direction of the split, not of the bar: a divider in a horizontal split is
    // itself narrow and tall, 12 by 600.
    EXPECT_FALSE(d.vertical);
    expectRect(d.rect, 688.606, 0, 12, 600);
    ASSERT_EQ(d.lengths.size(), 2u);
    EXPECT_NEAR(d.lengths[0], 688.606, 1e-3);
    // The divider carries the lengths, minimums and fixed flags of its split's children, in child
    // order and along the split's direction, hence the minimum widths of 150.
    EXPECT_EQ(d.minimums, (std::vector<double>{150, 150}));
    EXPECT_EQ(d.fixed, (std::vector<bool>{false, false}));
    // The id joins the split's id and the divider's index, so it stays the same for as long as the
    // tree keeps that node.
    EXPECT_EQ(d.id(), libjson::uuidText(v.root->id) + "-0");
}

TEST(BoardPlacementTest, MinimisedCardOnTopAndNestedDividers) {
    const LayoutNode column = split(true, {leaf(minimized(chart())), leaf(map())});
    // The minimised card takes 34 and the divider the next 12, so the map starts at 46 and gets
    // the remaining 500 − 46 = 454. The minimised child is marked fixed in the divider.
    const BoardPlacement p(column, 400, 500);
    expectRect(p.cards[0].second, 0, 0, 400, 34);
    expectRect(p.dividers[0].rect, 0, 34, 400, 12);
    expectRect(p.cards[1].second, 0, 46, 400, 454);
    EXPECT_EQ(p.dividers[0].fixed, (std::vector<bool>{true, false}));

    const LayoutNode inner = split(true, {leaf(chart()), leaf(map())});
    // Three children give the root two dividers and the inner split adds one. Both splits have a
    // divider with index 0, so the ids can differ only through the node's part.
    const LayoutNode root = split(false, {inner, leaf(chart()), leaf(map())});
    const BoardPlacement nested(root, 1200, 600);
    ASSERT_EQ(nested.dividers.size(), 3u);
    EXPECT_EQ(nested.dividers[0].node, inner.id);  // child 0's own divider comes first
    EXPECT_EQ(nested.dividers[1].node, root.id);
    EXPECT_EQ(nested.dividers[1].index, 0);
    EXPECT_EQ(nested.dividers[2].index, 1);
    EXPECT_NE(nested.dividers[0].id(), nested.dividers[1].id());
}

TEST(AnalysisViews, StandardViewWithItsChannels) {
    const AnalysisViewLayout v =
        AnalysisViewLayout::standard("Tempo-Distância", {"gpsSpeed", "brakeG"});
    EXPECT_EQ(v.name, QStringLiteral("Tempo-Distância"));
    ASSERT_TRUE(v.root);
    EXPECT_FALSE(v.root->vertical);
    ASSERT_EQ(v.root->children.size(), 2u);
    EXPECT_EQ(v.root->children[0].card->channels, (QStringList{"gpsSpeed", "brakeG"}));
    EXPECT_EQ(v.root->children[0].weight, 2.3);
    EXPECT_EQ(v.root->children[1].card->kind, AnalysisCard::Kind::map);
    EXPECT_TRUE(v.root->children[1].card->channels.isEmpty());
    EXPECT_EQ(v.root->children[1].weight, 1);
    // Each call makes a view with a new id, so two standard views can be told apart.
    EXPECT_NE(v.id, AnalysisViewLayout::standard("x", {}).id);
}

TEST(AnalysisViews, WrittenViewsReadBackEqual) {
    const AnalysisViewLayout v = AnalysisViewLayout::standard("A", {"rpm"});
    EXPECT_EQ(AnalysisViewLayout::fromJson(json(v)), v);
    AnalysisViewLayout empty = v;
    // A view without a tree is written without the root key, and the missing key reads back as no
    // tree. The name has no such fallback, and its absence makes the read throw.
    empty.root.reset();
    const QJsonObject o = json(empty);
    EXPECT_FALSE(o.contains("root"));
    EXPECT_EQ(AnalysisViewLayout::fromJson(o), empty);
    QJsonObject noName = o;
    noName.remove("name");
    EXPECT_THROW(AnalysisViewLayout::fromJson(noName), libjson::DecodeError);
}

TEST(AnalysisViews, ColumnsWinOverRoot) {
    QJsonObject both = oldView({column({oldCard("map")})});
    // The root key holds a valid standard row of two cards, so getting the single map back shows
    // that the columns were used.
    both.insert("root", json(AnalysisViewLayout::standard("x", {})).value("root"));
    const AnalysisViewLayout v = AnalysisViewLayout::fromJson(both);
    ASSERT_TRUE(v.root);
    ASSERT_TRUE(v.root->card);
    EXPECT_EQ(v.root->card->kind, AnalysisCard::Kind::map);
    EXPECT_EQ(v.root->weight, 1);
}

// Stored column widths, with an empty value for a missing key, and the weights the columns should
// get in the tree.
struct WidthCase {
    std::vector<std::optional<double>> widths;
    std::vector<double> weights;
};

TEST(AnalysisViews, OldColumnWidths) {
    // The missing columns share what the known widths leave of 1240, with at least 300 each.
    // Beside 800 one column gets 440; three missing ones get 1240 / 3 = 413.33; five would get 248
    // and are raised to 300. In the last case 240 / 2 = 120 is raised to 300 too.
    const WidthCase cases[] = {
        {{800, std::nullopt}, {800, 440}},
        {{std::nullopt, std::nullopt, std::nullopt}, {413.333333, 413.333333, 413.333333}},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {300, 300, 300, 300, 300}},
        // A width that is zero, negative or absurd counts as missing.
        {{0, -5, 1000}, {300, 300, 1000}},
    };
    for (const WidthCase& c : cases) {
        QJsonArray cols;
        for (const auto& w : c.widths) cols.append(column({oldCard("chart")}, w));
        const AnalysisViewLayout v = AnalysisViewLayout::fromJson(oldView(cols));
        ASSERT_TRUE(v.root);
        ASSERT_EQ(v.root->children.size(), c.weights.size());
        for (std::size_t i = 0; i < c.weights.size(); ++i)
            EXPECT_NEAR(v.root->children[i].weight, c.weights[i], 1e-5);
    }
}

TEST(AnalysisViews, OldRowsGroupedByBeside) {
    // A card marked beside joins the row of the card before it, so the rows are a with b, then c,
    // then d. Heights become the rows' weights, 300 for the first and 200 where none is stored.
    // Shares become weights within a row, 1 where none is stored.
    const QJsonObject a = oldCard("chart", 300), b = oldCard("map", 100, true, 2),
                      c = oldCard("chart"), d = oldCard("map");
    // The second column keeps the root horizontal, so the first column stays a vertical split of
    // its own with its width as weight.
    const QJsonArray cols = {column({a, b, c, d}, 600), column({oldCard("splits")}, 600)};
    const AnalysisViewLayout v = AnalysisViewLayout::fromJson(oldView(cols));
    ASSERT_TRUE(v.root);
    ASSERT_EQ(v.root->children.size(), 2u);
    const LayoutNode& first = v.root->children[0];
    EXPECT_TRUE(first.vertical);
    EXPECT_EQ(first.weight, 600);
    ASSERT_EQ(first.children.size(), 3u);
    EXPECT_EQ(weights(first), (std::vector<double>{300, 200, 200}));
    const LayoutNode& row = first.children[0];
    EXPECT_FALSE(row.vertical);
    EXPECT_EQ(weights(row), (std::vector<double>{1, 2}));
    // Qt prints ids in lower case while the stored text is in upper case, so the text is raised
    // before comparing.
    EXPECT_EQ(row.children[0].card->id.toString(QUuid::WithoutBraces).toUpper(),
              a.value("id").toString());
    EXPECT_EQ(first.children[1].card->id.toString(QUuid::WithoutBraces).toUpper(),
              c.value("id").toString());
}

TEST(AnalysisViews, OldSinglesCollapse) {
    // A column whose only card is "beside" still makes one row; one column of one card is a leaf.
    const AnalysisViewLayout v =
        AnalysisViewLayout::fromJson(oldView({column({oldCard("map", 120, true)}, 900)}));
    // Column, row and card collapse into one leaf at the root. The stored width of 900 and height
    // of 120 are dropped, as a root has no siblings to share with.
    ASSERT_TRUE(v.root && v.root->card);
    EXPECT_EQ(v.root->weight, 1);
    // A single row of several cards merges into the root, sharing the column's width.
    const AnalysisViewLayout merged = AnalysisViewLayout::fromJson(
        oldView({column({oldCard("chart", 300), oldCard("map", 300, true, 3)}, 800),
                 column({oldCard("splits")}, 400)}));
    ASSERT_TRUE(merged.root);
    EXPECT_FALSE(merged.root->vertical);
    // The first column's one row runs in the same direction as the root, so it merges into it and
    // its 800 is split by the shares 1 and 3 into 200 and 600.
    EXPECT_EQ(weights(*merged.root), (std::vector<double>{200, 600, 400}));
}

TEST(AnalysisViews, OldCardsThatDoNotReadStillShapeTheRows) {
    const QJsonObject good = oldCard("chart", 200);
    // Rows are formed before unreadable cards are dropped. Were this card dropped first, the map
    // marked beside would join the good card's row and leave a single row.
    const QJsonObject unknown = oldCard("radar", 500);
    const QJsonObject besideUnknown = oldCard("map", 50, true);
    const AnalysisViewLayout v =
        AnalysisViewLayout::fromJson(oldView({column({good, unknown, besideUnknown}, 700)}));
    ASSERT_TRUE(v.root);
    // Rows [good], [unknown, besideUnknown]: heights 200 and 500; the unreadable card vanishes.
    ASSERT_EQ(v.root->children.size(), 2u);
    // The map is left alone in its row and collapses to a leaf with the row's 500, not its own
    // height of 50.
    EXPECT_EQ(weights(*v.root), (std::vector<double>{200, 500}));
    EXPECT_EQ(v.root->children[1].card->kind, AnalysisCard::Kind::map);
}

TEST(AnalysisViews, MistypedOldKeysMakeTheViewUnreadable) {
    // A wrong type is treated more harshly than a bad value: a width of 0 or −5 counts as missing,
    // but text in its place makes the read throw.
    QJsonObject badWidth = column({oldCard("chart")});
    badWidth.insert("width", "largo");
    EXPECT_THROW(AnalysisViewLayout::fromJson(oldView({badWidth})), libjson::DecodeError);
    // The list of cards is required in a column, unlike its width.
    QJsonObject noCards;
    noCards.insert("width", 300);
    EXPECT_THROW(AnalysisViewLayout::fromJson(oldView({noCards})), libjson::DecodeError);
    QJsonObject badBeside = oldCard("chart");
    // A number does not pass for a boolean. A mistyped key in a card fails the whole view, whereas
    // an unknown kind costs only that card.
    badBeside.insert("beside", 1);
    EXPECT_THROW(AnalysisViewLayout::fromJson(oldView({column({badBeside})})),
                 libjson::DecodeError);
    QJsonObject badShare = oldCard("chart");
    badShare.insert("share", "metade");
    EXPECT_THROW(AnalysisViewLayout::fromJson(oldView({column({badShare})})), libjson::DecodeError);
}

}  // namespace
