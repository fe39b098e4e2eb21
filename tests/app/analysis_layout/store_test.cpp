// The analysis layout store over a settings file of its own: start-up from stored, legacy and
// damaged values, view operations, when it writes, the store of a read-only copy that never
// writes, and the card operations with the drop-side rule.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "../qt_print.h"
#include "LayoutHelpers.h"
#include "library/LibraryJson.h"

using namespace zavora;
using namespace zavora::test;

namespace {

using Side = AnalysisLayout::Side;

// Reads the raw text under the views key, so a test can tell whether the store wrote and exactly
// what.
QString storedViews(Settings& s) { return s.text(QString::fromLatin1(AnalysisLayout::viewsKey)); }

QStringList names(const AnalysisLayout& l) {
    QStringList out;
    for (const auto& v : l.views()) out.append(v.name);
    return out;
}

// A layout whose view on screen has the given tree.
void setTree(AnalysisLayout& l, std::optional<LayoutNode> root) {
    // `views` is a copy, so the edit reaches the layout only through setViews. Tests that go on to
    // look for a write remove the stored key after this call.
    AnalysisViews views = l.views();
    views[l.viewIndex()].root = std::move(root);
    l.setViews(views);
}

// Builds a stored value by hand, so `current` can be out of range, of the wrong type, or left out
// altogether by passing Undefined.
QByteArray record(const QJsonArray& views, const QJsonValue& current) {
    QJsonObject o;
    o.insert("views", views);
    if (!current.isUndefined()) o.insert("current", current);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Goes through the view's own writer and parses the result back, which gives a valid object that a
// test can then damage one field at a time.
QJsonObject viewJson(const AnalysisViewLayout& v) {
    OrderedJson w;
    v.write(w);
    return QJsonDocument::fromJson(w.bytes()).object();
}

// Opening the layout must not store its defaults: neither key exists afterwards, so a later start
// still counts as a first one.
TEST(LayoutStore, FirstStartBuildsTheStandardViewAndWritesNothing) {
    TempSettings s;
    AnalysisLayout l(*s);
    ASSERT_EQ(l.views().size(), 1);
    EXPECT_EQ(l.view().name, QStringLiteral("Tempo-Distância"));
    EXPECT_EQ(l.view().root->children[0].card->channels,
              (QStringList{"gpsSpeed", "brakeG", "invRadius", "delta"}));
    EXPECT_EQ(l.current(), 0);
    EXPECT_FALSE(s->contains(AnalysisLayout::viewsKey));
    EXPECT_FALSE(s->contains(AnalysisLayout::legacyChannelsKey));
}

// The legacy text is cut at commas and empty pieces are dropped, but spaces stay part of a channel
// name. A key that exists with an empty text gives a chart without channels, not the standard
// four. Reading leaves the key in place.
TEST(LayoutStore, LegacyChannelListIsSplitWithoutTrimming) {
    const std::pair<const char*, QStringList> cases[] = {
        {"rpm,,speed,", {"rpm", "speed"}},
        {"", {}},
        {" rpm , speed", {" rpm ", " speed"}},
    };
    for (const auto& [text, channels] : cases) {
        TempSettings s;
        s->setValue(AnalysisLayout::legacyChannelsKey, QString::fromUtf8(text));
        AnalysisLayout l(*s);
        EXPECT_EQ(l.view().root->children[0].card->channels, channels) << text;
        EXPECT_TRUE(s->contains(AnalysisLayout::legacyChannelsKey));
    }
}

// An index out of range goes to the nearest view: with two views, 5 becomes 1 and -3 becomes 0.
TEST(LayoutStore, StoredCurrentIsClamped) {
    const QJsonArray two = {viewJson(AnalysisViewLayout::standard("A", {})),
                            viewJson(AnalysisViewLayout::standard("B", {}))};
    const std::pair<int, int> cases[] = {{5, 1}, {-3, 0}, {1, 1}};
    for (const auto& [stored, current] : cases) {
        TempSettings s;
        s->setValue(AnalysisLayout::viewsKey, QString::fromUtf8(record(two, stored)));
        AnalysisLayout l(*s);
        EXPECT_EQ(names(l), (QStringList{"A", "B"}));
        EXPECT_EQ(l.current(), current);
    }
}

// One bad part discards the whole record: the valid view "A" beside a view without id is not
// rescued. The layout then starts from the legacy channels, as if no views had been stored.
TEST(LayoutStore, DamagedStoredValuesFallBackToTheLegacyList) {
    const QJsonArray one = {viewJson(AnalysisViewLayout::standard("A", {}))};
    QJsonObject badView = viewJson(AnalysisViewLayout::standard("B", {}));
    badView.remove("id");
    QJsonObject badNode = viewJson(AnalysisViewLayout::standard("C", {}));
    QJsonObject root = badNode.value("root").toObject();
    // A string where the list of children belongs damages a node deep inside an otherwise valid
    // view.
    root.insert("children", "nenhum");
    badNode.insert("root", root);
    // The rows cover text that is not JSON, an empty view list, a missing or non-numeric
    // `current`, a damaged view, a damaged node, a wrong top-level type, a wrong type for `views`,
    // and nesting 100,000 levels deep that never closes.
    const QByteArray cases[] = {
        "isto não é json",
        record({}, 0),
        record(one, QJsonValue::Undefined),
        record(one, "zero"),
        record({one.at(0), badView}, 0),
        record({badNode}, 0),
        "[]",
        "{\"views\": 3, \"current\": 0}",
        QByteArray(100000, '['),
    };
    for (const QByteArray& stored : cases) {
        TempSettings s;
        s->setValue(AnalysisLayout::viewsKey, QString::fromUtf8(stored));
        s->setValue(AnalysisLayout::legacyChannelsKey, QStringLiteral("rpm"));
        AnalysisLayout l(*s);
        // Only the first 60 bytes go into the failure message, which keeps the 100,000-byte row
        // readable.
        EXPECT_EQ(names(l), QStringList{"Tempo-Distância"}) << stored.left(60).constData();
        EXPECT_EQ(l.view().root->children[0].card->channels, QStringList{"rpm"});
        // The damaged value stays until the first change.
        EXPECT_EQ(storedViews(*s), QString::fromUtf8(stored));
        // Any change would do here: it is the first write that replaces the damaged value.
        l.addView();
        EXPECT_NE(storedViews(*s), QString::fromUtf8(stored));
    }
}

// `record` returns a QByteArray, which is stored here without the conversion to QString that the
// other tests make.
TEST(LayoutStore, AStoredValueAsBytesIsReadToo) {
    TempSettings s;
    s->setValue(AnalysisLayout::viewsKey,
                record({viewJson(AnalysisViewLayout::standard("Bytes", {}))}, 0));
    AnalysisLayout l(*s);
    EXPECT_EQ(names(l), QStringList{"Bytes"});
}

// The written text has a fixed key order, `views` before `current`, and no line breaks. addView
// selects the new view, hence the 1 at the end.
TEST(LayoutStore, WrittenStateIsViewsThenCurrentAndReadsBack) {
    TempSettings s;
    AnalysisLayout l(*s);
    l.addView();
    const QString text = storedViews(*s);
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"views\":[")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("],\"current\":1}")));
    EXPECT_FALSE(text.contains(u'\n'));
    // A second layout on the same settings has only the stored text to start from, so equality
    // shows that nothing was lost in writing.
    AnalysisLayout again(*s);
    EXPECT_EQ(again.views(), l.views());
    EXPECT_EQ(again.current(), 1);
}

// The number starts at the count of views plus one and goes up while that name is taken: with
// "View 3" and "A" it starts at 3 and ends at 4. Names are compared as text, so "View 02" does not
// occupy "View 2".
TEST(LayoutStore, AddViewNumbering) {
    const std::pair<QStringList, QString> cases[] = {
        {{"Tempo-Distância"}, "View 2"},
        {{"Tempo-Distância", "View 2", "View 3"}, "View 4"},
        {{"View 3", "A"}, "View 4"},
        {{"View 02"}, "View 2"},
    };
    for (const auto& [existing, added] : cases) {
        TempSettings s;
        AnalysisLayout l(*s);
        AnalysisViews views;
        for (const QString& n : existing) views.append(AnalysisViewLayout::standard(n, {}));
        l.setViews(views);
        // A random id is enough to show that addView clears the active chart, since the id need
        // not belong to a card.
        l.setActiveChart(QUuid::createUuid());
        l.addView();
        EXPECT_EQ(l.views().last().name, added);
        EXPECT_EQ(l.current(), l.views().size() - 1);
        EXPECT_FALSE(l.activeChart());
        // An added view starts with two channels, unlike the four of the first start.
        EXPECT_EQ(l.views().last().root->children[0].card->channels,
                  (QStringList{"gpsSpeed", "delta"}));
    }
}

// Selecting the view already on screen still writes and clears the active chart, but sends no
// signal. An index outside the list does none of these.
TEST(LayoutStore, SelectWritesEvenWhenUnchangedAndIgnoresBadIndexes) {
    TempSettings s;
    AnalysisLayout l(*s);
    l.addView();
    // The key is removed so that its presence afterwards can only come from the call under test.
    s->remove(AnalysisLayout::viewsKey);
    l.setActiveChart(QUuid::createUuid());
    // The spy is created after addView, so the change of view made there is not counted.
    QSignalSpy current(&l, &AnalysisLayout::currentChanged);
    l.select(1);
    EXPECT_TRUE(s->contains(AnalysisLayout::viewsKey));
    EXPECT_EQ(current.count(), 0);
    EXPECT_FALSE(l.activeChart());
    s->remove(AnalysisLayout::viewsKey);
    const OptionalUuid active = QUuid::createUuid();
    l.setActiveChart(active);
    // With two views the valid indexes are 0 and 1, so these are the nearest bad ones on each
    // side.
    l.select(-1);
    l.select(2);
    EXPECT_FALSE(s->contains(AnalysisLayout::viewsKey));
    EXPECT_EQ(l.activeChart(), active);
    l.select(0);
    EXPECT_EQ(current.count(), 1);
}

// A name that is empty once trimmed is refused and the old one stays. The no-break space is
// trimmed as well, while line breaks remain. Two views may share a name, and an index past the end
// is ignored.
TEST(LayoutStore, RenameTrimsSpacesAndTabsOnly) {
    TempSettings s;
    AnalysisLayout l(*s);
    l.rename(0, QStringLiteral("   "));
    EXPECT_EQ(l.view().name, QStringLiteral("Tempo-Distância"));
    l.rename(0, QStringLiteral("\t Curvas\u00A0 "));
    EXPECT_EQ(l.view().name, QStringLiteral("Curvas"));
    l.rename(0, QStringLiteral("\nNova\n"));
    EXPECT_EQ(l.view().name, QStringLiteral("\nNova\n"));
    l.addView();
    l.rename(1, QStringLiteral("\nNova\n"));
    EXPECT_EQ(names(l), (QStringList{"\nNova\n", "\nNova\n"}));
    l.rename(5, QStringLiteral("X"));
    EXPECT_EQ(names(l), (QStringList{"\nNova\n", "\nNova\n"}));
}

// The last remaining view cannot be removed, and an empty list given to setViews is refused, so a
// layout has at least one view.
TEST(LayoutStore, RemoveView) {
    TempSettings s;
    AnalysisLayout l(*s);
    l.removeView(0);
    EXPECT_EQ(l.views().size(), 1);
    l.setViews({AnalysisViewLayout::standard("A", {}), AnalysisViewLayout::standard("B", {}),
                AnalysisViewLayout::standard("C", {})});
    l.select(2);
    // Removing the last view of the list while it is on screen moves the selection to the one
    // before it.
    l.removeView(2);
    EXPECT_EQ(l.view().name, QStringLiteral("B"));
    l.setViews({AnalysisViewLayout::standard("A", {}), AnalysisViewLayout::standard("B", {}),
                AnalysisViewLayout::standard("C", {})});
    l.select(1);
    // The index is kept, not the view: with "B" on screen at 1, removing "A" leaves 1 selected,
    // which is now "C".
    l.removeView(0);
    EXPECT_EQ(l.current(), 1);
    EXPECT_EQ(l.view().name, QStringLiteral("C"));
    // The two views left by the removal above survive this call.
    l.setViews({});
    EXPECT_EQ(l.views().size(), 2);
}

// With no tree there is nothing to edit, so neither a card update nor a drag may store the layout
// again.
TEST(LayoutStore, EditOfAViewWithoutTreeWritesNothing) {
    TempSettings s;
    AnalysisLayout l(*s);
    setTree(l, std::nullopt);
    s->remove(AnalysisLayout::viewsKey);
    l.toggleMinimized(QUuid::createUuid());
    l.drag(BoardPlacement::Divider{}, {}, 5);
    EXPECT_FALSE(s->contains(AnalysisLayout::viewsKey));
}

// Memory storage reads the user's views once and then keeps every change to itself. The operations
// work as usual on the copy (two views, three after adding, two after removing), while the stored
// text stays the same byte for byte.
TEST(LayoutStore, ACopysStoreStartsFromTheUsersViewsAndNeverWrites) {
    TempSettings s;
    AnalysisLayout own(*s);
    own.addView();
    own.rename(1, QStringLiteral("Minha"));
    const QString before = storedViews(*s);

    AnalysisLayout copy(*s, AnalysisLayout::Storage::memory);
    EXPECT_EQ(copy.views(), own.views());
    copy.addView();
    copy.rename(0, QStringLiteral("Do administrador"));
    copy.addCard(AnalysisCard::Kind::splits, std::nullopt);
    copy.removeView(1);
    EXPECT_EQ(copy.views().size(), 2);
    EXPECT_EQ(storedViews(*s), before);
    // A fresh layout with normal storage sees the user's own names, not those given in the copy.
    AnalysisLayout reopened(*s);
    EXPECT_EQ(names(reopened), (QStringList{"Tempo-Distância", "Minha"}));
}

// ---- Card operations --------------------------------------------------------------------------

struct Standard {
    TempSettings s;
    // `l` must stay declared after `s`: members are built in order and destroyed in reverse, so
    // the settings outlive the layout that uses them.
    AnalysisLayout l{*s};
    // Both ids are looked up in the tree at each call, so they hold only while the root still has
    // the chart and the map as its two direct leaves. Tests that change the shape save the ids
    // first.
    QUuid chartID() const { return l.view().root->children[0].card->id; }
    QUuid mapID() const { return l.view().root->children[1].card->id; }
};

// Without a tree the new card becomes the root itself, with no split around it, and a chart also
// becomes the active one.
TEST(CardOperations, AddingToAnEmptyViewStartsALeaf) {
    Standard st;
    setTree(st.l, std::nullopt);
    st.l.addCard(AnalysisCard::Kind::chart, std::nullopt);
    const auto& root = st.l.view().root;
    ASSERT_TRUE(root && root->card);
    EXPECT_EQ(root->weight, 1);
    EXPECT_EQ(root->card->channels, (QStringList{"gpsSpeed", "delta"}));
    EXPECT_EQ(st.l.activeChart(), root->card->id);
}

// Where a new card goes depends on its kind: maps and charts stack under the one of their own
// kind, splits take a row below everything, and a video gets a column of its own.
TEST(CardOperations, AddingByKindOnTheStandardView) {
    {
        Standard st;
        const QUuid map = st.mapID();
        st.l.addCard(AnalysisCard::Kind::map, std::nullopt);
        const auto& r = *st.l.view().root;
        ASSERT_EQ(r.children.size(), 2u);
        EXPECT_TRUE(r.children[1].vertical);
        EXPECT_EQ(r.children[1].children[0].card->id, map);
        EXPECT_EQ(r.children[1].children[1].card->kind, AnalysisCard::Kind::map);
        // Only an added chart becomes active, so a map leaves the active chart unset.
        EXPECT_FALSE(st.l.activeChart());
    }
    {
        Standard st;
        const QUuid chart = st.chartID();
        st.l.addCard(AnalysisCard::Kind::chart, 1);
        const auto& r = *st.l.view().root;
        EXPECT_TRUE(r.children[0].vertical);
        EXPECT_EQ(r.children[0].children[0].card->id, chart);
        // The card is copied out of the tree, so the checks below do not depend on its place.
        const AnalysisCard added = *r.children[0].children[1].card;
        EXPECT_EQ(added.session, 1);
        EXPECT_EQ(st.l.activeChart(), added.id);
    }
    {
        Standard st;
        st.l.addCard(AnalysisCard::Kind::splits, std::nullopt);
        const auto& r = *st.l.view().root;
        EXPECT_TRUE(r.vertical);
        // The old root is kept whole as the upper child with twice the weight of the new row, so
        // splits get a third of the height.
        EXPECT_FALSE(r.children[0].vertical);
        EXPECT_EQ(r.children[0].weight, 2);
        EXPECT_EQ(r.children[1].card->kind, AnalysisCard::Kind::splits);
        EXPECT_EQ(r.children[1].weight, 1);
    }
    {
        Standard st;
        st.l.addCard(AnalysisCard::Kind::video, std::nullopt);
        const auto& r = *st.l.view().root;
        EXPECT_FALSE(r.vertical);
        ASSERT_EQ(r.children.size(), 3u);
        // The existing columns, 2.3 and 1, are scaled to add up to 2 (about 1.39 and 0.61) and
        // keep their ratio. The new column with weight 1 then takes a third of the width.
        EXPECT_NEAR(r.children[0].weight, 2 * 2.3 / 3.3, 1e-9);
        EXPECT_NEAR(r.children[1].weight, 2 / 3.3, 1e-9);
        EXPECT_EQ(r.children[2].weight, 1);
        EXPECT_EQ(r.children[2].card->kind, AnalysisCard::Kind::video);
    }
}

// The first call adds one video card without a session. The second gives that card the first
// session and adds another card for the second one. Without a second session, both cards stay
// unbound.
TEST(CardOperations, AddOnboard) {
    Standard st;
    st.l.addOnboard(0, 1);
    QList<AnalysisCard> cards = st.l.view().root->cards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[2].kind, AnalysisCard::Kind::video);
    EXPECT_FALSE(cards[2].session);

    st.l.addOnboard(0, 1);
    // `cards` is a copy of the list, so it has to be fetched again after each change.
    cards = st.l.view().root->cards();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards[2].session, 0);
    EXPECT_EQ(cards[3].kind, AnalysisCard::Kind::video);
    EXPECT_EQ(cards[3].session, 1);

    Standard other;
    other.l.addOnboard(std::nullopt, std::nullopt);
    other.l.addOnboard(0, std::nullopt);
    cards = other.l.view().root->cards();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_FALSE(cards[2].session);
    EXPECT_FALSE(cards[3].session);
}

TEST(CardOperations, CloseClearsTheActiveChartAndCanEmptyTheView) {
    Standard st;
    // The ids are read before anything closes, because the root has no children to look them up in
    // once a single card is left.
    const QUuid chart = st.chartID(), map = st.mapID();
    st.l.setActiveChart(chart);
    st.l.close(chart);
    EXPECT_FALSE(st.l.activeChart());
    // A split left with one child is replaced by that child, so the map is now the root leaf.
    // Closing it as well leaves the view with no tree, to which cards can still be added.
    ASSERT_TRUE(st.l.view().root && st.l.view().root->card);
    st.l.close(map);
    EXPECT_FALSE(st.l.view().root);
    st.l.addCard(AnalysisCard::Kind::map, std::nullopt);
    EXPECT_TRUE(st.l.view().root && st.l.view().root->card);
}

TEST(CardOperations, UpdatesOfOneCard) {
    Standard st;
    st.l.toggleMinimized(st.chartID());  // the tree keeps its shape: the ids stay readable
    EXPECT_TRUE(st.l.card(st.chartID())->minimized);
    st.l.setSession(st.mapID(), 1);
    EXPECT_EQ(st.l.card(st.mapID())->session, 1);
    st.l.setStats(st.mapID(), {});
    EXPECT_EQ(st.l.card(st.mapID())->stats, QStringList());
    // An unknown id gives no card.
    EXPECT_FALSE(st.l.card(QUuid::createUuid()));
}

// The cards change places but the weights stay: the map now sits in the wide first place of 2.3.
TEST(CardOperations, DropOnTheCentreSwapsTwoCardsAndKeepsThePlaces) {
    Standard st;
    const QUuid chart = st.chartID(), map = st.mapID();
    st.l.move(chart, Side::center, map);
    const auto& r = *st.l.view().root;
    EXPECT_EQ(r.children[0].card->id, map);
    EXPECT_EQ(r.children[0].weight, 2.3);
    EXPECT_EQ(r.children[1].card->id, chart);
    EXPECT_EQ(r.children[1].card->kind, AnalysisCard::Kind::chart);
}

// The moved card first leaves the row, then the target's place becomes a column with the target
// above it. That column inherits the target's weight of 3, and the untouched neighbour keeps its
// 2.
TEST(CardOperations, DropBelowTheLastOfARow) {
    TempSettings s;
    AnalysisLayout l(*s);
    const AnalysisCard a = chart(), b = map(), c = chart();
    setTree(l, split(false, {leaf(a, 1), leaf(b, 2), leaf(c, 3)}));
    l.move(a.id, Side::below, c.id);
    const auto& r = *l.view().root;
    ASSERT_EQ(r.children.size(), 2u);
    EXPECT_EQ(r.children[0].card->id, b.id);
    EXPECT_EQ(r.children[0].weight, 2);
    EXPECT_TRUE(r.children[1].vertical);
    EXPECT_EQ(r.children[1].weight, 3);
    EXPECT_EQ(ids(r.children[1].cards()), (std::vector<QUuid>{c.id, a.id}));
    // `r` refers into the layout's own tree, so the comparison needs a copy taken before the
    // moves. Dropping a card on itself or on an unknown target changes nothing.
    const LayoutNode before = r;
    l.move(a.id, Side::left, a.id);
    l.move(a.id, Side::left, QUuid::createUuid());
    EXPECT_EQ(*l.view().root, before);
}

// A move without a target goes to the edge of the whole board. The cards that stay are scaled to a
// total of 2 and the moved one gets 1: weights 1 and 3 become 0.5 and 1.5.
TEST(CardOperations, MoveToAnEdge) {
    TempSettings s;
    AnalysisLayout l(*s);
    const AnalysisCard a = chart(), b = map(), c = chart();
    setTree(l, split(false, {leaf(a, 1), leaf(b, 1), leaf(c, 3)}));
    l.move(a.id, Side::right);
    const auto& r = *l.view().root;
    EXPECT_EQ(ids(r.cards()), (std::vector<QUuid>{b.id, c.id, a.id}));
    EXPECT_EQ(weights(r), (std::vector<double>{0.5, 1.5, 1}));

    setTree(l, split(false, {leaf(a), leaf(b)}));
    // With the first card gone, the other is alone, so the two are wrapped in a new column instead
    // of joining the old row.
    l.move(a.id, Side::below);
    const auto& col = *l.view().root;
    EXPECT_TRUE(col.vertical);
    EXPECT_EQ(col.children[0].card->id, b.id);
    EXPECT_EQ(weights(col), (std::vector<double>{2, 1}));

    // A single card has nowhere to move, so the tree stays as it is and nothing is written.
    setTree(l, leaf(a));
    s->remove(AnalysisLayout::viewsKey);
    l.move(a.id, Side::left);
    EXPECT_EQ(l.view().root->card, a);
    EXPECT_FALSE(s->contains(AnalysisLayout::viewsKey));
}

// Lengths and minimums of two neighbours, the movement of the divider between them, and the
// weights expected afterwards.
struct DragCase {
    std::vector<double> lengths;
    std::vector<double> minimums;
    double delta;
    std::vector<double> result;
};

// A drag stops where a neighbour reaches its minimum: 300 less 200 stops at 150. A card already
// below its minimum is not forced up to it; it may grow (120 to 170) but shrinks no further. The
// sum of the two lengths is kept, and the lengths become the weights.
TEST(CardOperations, DragBetweenTwoNeighbours) {
    const DragCase cases[] = {
        {{300, 500}, {150, 100}, -200, {150, 650}}, {{300, 500}, {150, 100}, 500, {700, 100}},
        {{120, 680}, {150, 100}, -10, {120, 680}},  {{120, 680}, {150, 100}, 50, {170, 630}},
        {{400, 80}, {150, 100}, -30, {370, 110}},   {{400, 80}, {150, 100}, 10, {400, 80}},
    };
    for (const DragCase& c : cases) {
        TempSettings s;
        AnalysisLayout l(*s);
        const LayoutNode root = split(false, {leaf(chart()), leaf(map())});
        setTree(l, root);
        // The divider is filled by hand, as the board would do: `node` is the split being resized
        // and `index` the child just before the divider.
        BoardPlacement::Divider d;
        d.node = root.id;
        d.index = 0;
        d.lengths = c.lengths;
        d.minimums = c.minimums;
        d.fixed = {false, false};
        l.drag(d, c.lengths, c.delta);
        EXPECT_EQ(weights(*l.view().root), c.result) << c.lengths[0] << " " << c.delta;
    }
}

// A fixed child, here the minimized one, keeps its weight of 0.7 while the others take their
// lengths as weights. Lists of different sizes or a negative index leave the weights alone.
TEST(CardOperations, DragKeepsFixedWeightsAndIgnoresMismatchedLists) {
    TempSettings s;
    AnalysisLayout l(*s);
    const LayoutNode root =
        split(false, {leaf(minimized(chart()), 0.7), leaf(map(), 1), leaf(chart(), 1)});
    setTree(l, root);
    BoardPlacement::Divider d;
    d.node = root.id;
    d.index = 1;
    d.minimums = {34, 150, 150};
    d.fixed = {true, false, false};
    l.drag(d, {34, 400, 400}, 50);
    EXPECT_EQ(weights(*l.view().root), (std::vector<double>{0.7, 450, 350}));
    l.drag(d, {34, 400, 400, 400}, 50);  // longer than the divider's lists: ignored
    EXPECT_EQ(weights(*l.view().root), (std::vector<double>{0.7, 450, 350}));
    d.index = -1;
    l.drag(d, {34, 400, 400}, 50);
    EXPECT_EQ(weights(*l.view().root), (std::vector<double>{0.7, 450, 350}));
    d.index = 2;  // no following child: the weights are rewritten from the lengths given
    l.drag(d, {34, 300, 500}, 50);
    EXPECT_EQ(weights(*l.view().root), (std::vector<double>{0.7, 300, 500}));
    d.lengths = {34, 300, 500};
    // Equalizing gives every child weight 1, including the fixed one that drags leave alone.
    l.equalize(d);
    EXPECT_EQ(weights(*l.view().root), (std::vector<double>{1, 1, 1}));
}

// Near the middle the drop means a swap, elsewhere the nearest edge wins. In a corner two edges
// tie: left wins over above, and right over below.
TEST(CardOperations, DropSides) {
    const std::pair<QPointF, Side> cases[] = {
        {{100, 50}, Side::center}, {{120, 60}, Side::center}, {{10, 50}, Side::left},
        {{100, 5}, Side::above},   {{150, 90}, Side::below},  {{190, 60}, Side::right},
        {{0, 0}, Side::left},      {{200, 100}, Side::right},
    };
    for (const auto& [point, side] : cases)
        EXPECT_EQ(AnalysisLayout::side(point, {200, 100}), side) << point.x() << "," << point.y();
    // An area without size must still give an answer, and that is left.
    EXPECT_EQ(AnalysisLayout::side({0.2, 0.4}, {0, 0}), Side::left);
}

// The sidebar works on the active card if it is a chart, otherwise on the first chart in tree
// order, skipping the map in front. Toggling appends a missing channel at the end and removes a
// present one.
TEST(CardOperations, ChartForSidebarAndToggleChannel) {
    TempSettings s;
    AnalysisLayout l(*s);
    const AnalysisCard one = chart({"gpsSpeed", "delta"}), two = chart({"rpm"}), m = map();
    setTree(l, split(false, {leaf(m), leaf(one), leaf(two)}));
    EXPECT_EQ(l.chartForSidebar()->id, one.id);
    l.setActiveChart(two.id);
    EXPECT_EQ(l.chartForSidebar()->id, two.id);
    l.setActiveChart(m.id);
    EXPECT_EQ(l.chartForSidebar()->id, one.id);
    l.setActiveChart(std::nullopt);
    l.toggleChannel("rpm");
    EXPECT_EQ(l.card(one.id)->channels, (QStringList{"gpsSpeed", "delta", "rpm"}));
    l.toggleChannel("delta");
    EXPECT_EQ(l.card(one.id)->channels, (QStringList{"gpsSpeed", "rpm"}));

    // With no chart in the view, the toggle has no target and must not write.
    setTree(l, leaf(m));
    EXPECT_FALSE(l.chartForSidebar());
    s->remove(AnalysisLayout::viewsKey);
    l.toggleChannel("rpm");
    EXPECT_FALSE(s->contains(AnalysisLayout::viewsKey));
}

// The channel is put just before the second one. An unknown second channel sends it to the end,
// while a channel moved before itself, or one the card does not have, leaves the list as it was.
TEST(CardOperations, MoveChannel) {
    const std::tuple<const char*, const char*, QStringList> cases[] = {
        {"a", "c", {"b", "a", "c"}},
        {"a", "z", {"b", "c", "a"}},
        {"a", "a", {"a", "b", "c"}},
        {"z", "a", {"a", "b", "c"}},
    };
    for (const auto& [channel, before, result] : cases) {
        TempSettings s;
        AnalysisLayout l(*s);
        const AnalysisCard c = chart({"a", "b", "c"});
        setTree(l, leaf(c));
        l.moveChannel(channel, before, c.id);
        EXPECT_EQ(l.card(c.id)->channels, result) << channel << " " << before;
    }
}

// Every occurrence is renamed, duplicates included, and the order is kept. Cards and views without
// the channel stay equal to what they were.
TEST(CardOperations, ReplaceChannelInEveryView) {
    TempSettings s;
    AnalysisLayout l(*s);
    l.addView();
    const AnalysisCard other = chart({"gpsSpeed"});
    AnalysisViews views = l.views();
    views[1].root = split(false, {leaf(chart({"math:Old", "rpm", "math:Old"})), leaf(other)});
    l.setViews(views);
    l.replaceChannel("math:Old", "math:New");
    EXPECT_EQ(l.views()[1].root->children[0].card->channels,
              (QStringList{"math:New", "rpm", "math:New"}));
    EXPECT_EQ(l.views()[1].root->children[1].card, other);
    EXPECT_EQ(l.views()[0].root->children[0].card->channels,
              (QStringList{"gpsSpeed", "brakeG", "invRadius", "delta"}));
    // Reading the settings again shows that the replacement was stored, not just applied in
    // memory.
    AnalysisLayout reread(*s);
    EXPECT_EQ(reread.views(), l.views());
}

}  // namespace
