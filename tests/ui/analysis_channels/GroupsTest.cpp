// The channel categories as values: reading and writing the setting, the home rule, and the
// operations that move, rename and delete, each against the texts the setting must hold.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "ZavoraUI/channelgroups/ChannelGroups.h"

namespace zavora {
namespace {

// Builds ChannelGroups values from JSON text, or from the default categories when the text is
// empty, applies operations and compares what comes out as plain id lists or as the raw text.
// Unlisted channels are placed only when a category is asked for its channels, so the calls that
// depend on what is shown take the whole channel list `all` too. A channel made by ch without a
// name is named by its id. Every test and table row starts from a fresh value, so nothing carries
// over.
AnalysisChannel ch(const QString& id, const QString& name = {}, const QString& unit = {}) {
    return {id, name.isEmpty() ? id : name, unit};
}

QStringList ids(const QList<AnalysisChannel>& list) {
    QStringList out;
    for (const auto& c : list) out.append(c.id);
    return out;
}

QStringList groupIDs(const ChannelGroups& g) {
    QStringList out;
    for (const auto& c : g.list) out.append(c.id);
    return out;
}

// Reading is all or nothing: one bad member anywhere gives up the whole text for the defaults, and
// no entry is skipped on its own. A readable array without "none" gets it appended, while one that
// has it keeps it where it stands, as in {"none", "a"}.
TEST(ChannelGroupsRead, UnreadableTextsGiveTheDefaultsAndEmptyArrayOnlyTheCatchAll) {
    struct Case {
        const char* raw;
        QStringList want;
    };
    // The comparison is order-sensitive, so this also fixes the order of the default categories.
    const QStringList defaults{"time", "pedals", "corner", "grip", "engine", "temperature",
                               "other", "none"};
    const Case cases[] = {
        {"", defaults},
        {"not json", defaults},
        {"{\"id\":\"x\"}", defaults},
        {"[{\"id\":\"a\",\"name\":\"A\"}]", defaults},                    // no "channels"
        {"[{\"id\":\"a\",\"name\":\"A\",\"channels\":[1]}]", defaults},   // a number as channel
        {"[{\"id\":\"a\",\"name\":3,\"channels\":[]}]", defaults},        // a number as name
        {"[]", {"none"}},
        {"[{\"id\":\"a\",\"name\":\"A\",\"channels\":[]}]", {"a", "none"}},
        {"[{\"id\":\"none\",\"name\":\"X\",\"channels\":[]},{\"id\":\"a\",\"name\":\"A\","
         "\"channels\":[],\"extra\":1}]",
         {"none", "a"}},
        {"[{\"channels\":[\"c\"],\"name\":\"A\",\"id\":\"a\"}]", {"a", "none"}},  // any order
    };
    for (const Case& c : cases) {
        const ChannelGroups g(QString::fromUtf8(c.raw));
        EXPECT_EQ(groupIDs(g), c.want) << c.raw;
    }
    // Braces are needed here: with parentheses, d(QString()) would declare a function. The names
    // below are read by position, 0 being "time" and 7 "none".
    const ChannelGroups d{QString()};
    EXPECT_EQ(d.list.at(0).name, QStringLiteral("Tempo e velocidade"));
    EXPECT_EQ(d.list.at(7).name, QStringLiteral("Sem categoria"));
    // Defaults store no channels at all; the home rule fills them when they are shown.
    for (const auto& g : d.list) EXPECT_TRUE(g.channels.isEmpty());
}

TEST(ChannelGroupsWrite, CompactOrderedMembersWithEscapedSolidusAndPlainAccents) {
    // "[]" leaves just the catch-all, so after the prepend the text holds exactly two categories.
    ChannelGroups g(QStringLiteral("[]"));
    g.list.prepend({QStringLiteral("a/b"), QStringLiteral("Freio/Acel. ç"),
                    {QStringLiteral("math:Vel/2"), QStringLiteral("rpm")}});
    const QString raw = g.raw();
    // Compared character by character: keys in the order id, name, channels, no spaces, "/"
    // written as "\/" and "ç" left as it is. A QJsonObject would write its keys sorted, with
    // channels first, and fail here.
    EXPECT_EQ(raw, QStringLiteral("[{\"id\":\"a\\/b\",\"name\":\"Freio\\/Acel. ç\",\"channels\":"
                                  "[\"math:Vel\\/2\",\"rpm\"]},{\"id\":\"none\",\"name\":\"Sem "
                                  "categoria\",\"channels\":[]}]"));
    // It reads back to the same list, member order and all.
    const ChannelGroups back(raw);
    EXPECT_EQ(back.list, g.list);
    // Parsed apart from ChannelGroups, so a text that only its own reader accepted would still
    // fail.
    EXPECT_TRUE(QJsonDocument::fromJson(raw.toUtf8()).isArray());
}

TEST(ChannelGroupsShow, HomeRulePlacesUnlistedChannelsAndListedOnesStayWhereListed) {
    const QList<AnalysisChannel> all{ch("gpsSpeed", "GPS Speed", "km/h"),
                                     ch("Water Temp", "Water Temp", "°C"),
                                     ch("math:Foo", "Foo", "x"), ch("rpm", "RPM", "rpm")};
    ChannelGroups g{QString()};
    // Nothing is listed yet, so both answers come from the home rule alone.
    EXPECT_EQ(ids(g.channels(QStringLiteral("temperature"), all)), QStringList{"Water Temp"});
    EXPECT_EQ(ids(g.channels(QStringLiteral("none"), all)), QStringList{"math:Foo"});
    // Listed: shown only there, in listed order; an unknown id stays stored, unshown.
    g.list[0].channels = QStringList{"ghost", "rpm", "math:Foo"};
    // Only the first two are compared, since channels the home rule places here may follow the
    // listed ones.
    EXPECT_EQ(ids(g.channels(QStringLiteral("time"), all)).mid(0, 2),
              (QStringList{"rpm", "math:Foo"}));
    // math:Foo was shown here a moment ago; being listed in "time" takes it away.
    EXPECT_TRUE(ids(g.channels(QStringLiteral("none"), all)).isEmpty());
    EXPECT_TRUE(g.list[0].channels.contains("ghost"));
    // A deleted home sends the channel to the catch-all.
    g.list.removeAt(g.indexOf(QStringLiteral("temperature")));
    EXPECT_TRUE(ids(g.channels(QStringLiteral("none"), all)).contains("Water Temp"));
}

// Which side of the anchor a channel lands on depends on the direction. Moving a down onto c puts
// it after c (b, c, a); moving c up onto a puts it before a (c, a, b). Without an anchor it goes
// to the end.
TEST(ChannelGroupsMove, ChannelsTakeTheAnchorsPlace) {
    struct Case {
        const char* moved;
        std::optional<QString> anchor;
        QStringList want;
    };
    const Case cases[] = {
        {"a", QStringLiteral("c"), {"b", "c", "a"}},
        {"c", QStringLiteral("a"), {"c", "a", "b"}},
        {"b", std::nullopt, {"a", "c", "b"}},
        {"b", QStringLiteral("b"), {"a", "b", "c"}},  // onto itself: nothing
    };
    const QList<AnalysisChannel> all{ch("math:a"), ch("math:b"), ch("math:c")};
    for (const Case& c : cases) {
        ChannelGroups g(QStringLiteral(
            "[{\"id\":\"g\",\"name\":\"G\",\"channels\":[\"math:a\",\"math:b\",\"math:c\"]}]"));
        // An absent anchor must stay absent, not become the bare prefix, or the append case would
        // not be tested.
        const std::optional<QString> anchor =
            c.anchor ? std::optional<QString>(QStringLiteral("math:") + *c.anchor) : std::nullopt;
        g.move(QStringLiteral("math:") + c.moved, QStringLiteral("g"), anchor, all);
        QStringList want;
        for (const QString& w : c.want) want.append(QStringLiteral("math:") + w);
        EXPECT_EQ(g.list.at(0).channels, want) << c.moved;
    }
}

TEST(ChannelGroupsMove, FreezesWhatTheHomeRulePlacedAndIgnoresUnknownTargets) {
    const QList<AnalysisChannel> all{ch("Water Temp", "Water Temp", "°C"),
                                     ch("Exhaust Temp", "Exhaust Temp", "°C"), ch("math:x")};
    ChannelGroups g{QString()};
    const QString before = g.raw();
    // The lists are still empty here, so a move that wrote the shown channels down before checking
    // its target would change the text.
    g.move(QStringLiteral("math:x"), QStringLiteral("nowhere"), std::nullopt, all);
    EXPECT_EQ(g.raw(), before);
    g.move(QStringLiteral("math:x"), QStringLiteral("math:x"), QStringLiteral("math:x"), all);
    EXPECT_EQ(g.raw(), before);
    // Dropped on Exhaust Temp's row: math:x takes its place; the temperatures stay listed there.
    g.move(QStringLiteral("math:x"), QStringLiteral("temperature"), QStringLiteral("Exhaust Temp"),
           all);
    // The stored list was empty and showed Water Temp, Exhaust Temp. The move writes those two
    // down, then inserts math:x at Exhaust Temp's index 1. Coming from another category, it lands
    // before the anchor.
    EXPECT_EQ(g.list.at(g.indexOf("temperature")).channels,
              (QStringList{"Water Temp", "math:x", "Exhaust Temp"}));
    // math:x was shown here by the home rule only, so moving it out leaves no entry behind.
    EXPECT_TRUE(g.list.at(g.indexOf("none")).channels.isEmpty());
}

TEST(ChannelGroupsMove, CategoriesTakeTheTargetsPlace) {
    const char* raw =
        "[{\"id\":\"X\",\"name\":\"X\",\"channels\":[]},{\"id\":\"Y\",\"name\":\"Y\",\"channels\":"
        "[]},{\"id\":\"Z\",\"name\":\"Z\",\"channels\":[]}]";
    struct Case {
        const char* from;
        const char* to;
        QStringList want;
    };
    // Same direction rule as for channels: X down onto Z lands after it, Z up onto X lands before
    // it. An unknown id changes nothing, and the catch-all, appended last on reading, can be moved
    // like the others.
    const Case cases[] = {{"X", "Z", {"Y", "Z", "X", "none"}},
                          {"Z", "X", {"Z", "X", "Y", "none"}},
                          {"Y", "Y", {"X", "Y", "Z", "none"}},
                          {"Q", "X", {"X", "Y", "Z", "none"}},
                          {"none", "X", {"none", "X", "Y", "Z"}}};
    for (const Case& c : cases) {
        ChannelGroups g(QString::fromUtf8(raw));
        g.moveGroup(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        EXPECT_EQ(groupIDs(g), c.want) << c.from << "->" << c.to;
    }
}

TEST(ChannelGroupsEdit, RenameTrimsAndKeepsTheQuestionOnlyForTheDefaultName) {
    ChannelGroups g{QString()};
    // The index stays good through the renames, which change a name but not the order.
    const int corner = g.indexOf(QStringLiteral("corner"));
    ASSERT_TRUE(g.list.at(corner).question());
    // Nothing is left after trimming, so the old name stays.
    g.rename(QStringLiteral("corner"), QStringLiteral("   \n"));
    EXPECT_EQ(g.list.at(corner).name, QStringLiteral("Curvas"));
    g.rename(QStringLiteral("corner"), QStringLiteral("Curvas "));
    // The trailing blank is trimmed before the name is compared with the default, so the question
    // survives.
    EXPECT_EQ(g.list.at(corner).question(), QStringLiteral("Como estou fazendo as curvas?"));
    g.rename(QStringLiteral("corner"), QStringLiteral("  Minhas curvas\n"));
    EXPECT_EQ(g.list.at(corner).name, QStringLiteral("Minhas curvas"));
    EXPECT_FALSE(g.list.at(corner).question());
    // The catch-all has no question even under its default name.
    EXPECT_FALSE(g.list.at(g.indexOf("none")).question());
}

TEST(ChannelGroupsEdit, DeletingMovesShownChannelsToTheCatchAllAndTheCatchAllStays) {
    const QList<AnalysisChannel> all{ch("rpm", "RPM", "rpm"), ch("math:a")};
    ChannelGroups g{QString()};
    // Taken before the removal, because afterwards there is no engine category to ask.
    const QStringList engine = ids(g.channels(QStringLiteral("engine"), all));
    // With an empty list the tail comparison below would match empty against empty and prove
    // nothing.
    ASSERT_FALSE(engine.isEmpty());
    g.remove(QStringLiteral("engine"), all);
    EXPECT_EQ(g.indexOf(QStringLiteral("engine")), -1);
    const QStringList none = g.list.at(g.indexOf("none")).channels;
    // The moved channels must be the tail of the catch-all, in their shown order; whatever it held
    // before may precede them. With one moved channel, mid(size - 1) is the last entry.
    EXPECT_EQ(none.mid(none.size() - engine.size()), engine);
    const QString before = g.raw();
    g.remove(QStringLiteral("none"), all);
    EXPECT_EQ(g.raw(), before);
}

TEST(ChannelGroupsEdit, ReplaceRenamesEveryOccurrenceInPlaceAndNewCategoriesComeFirst) {
    ChannelGroups g(QStringLiteral(
        "[{\"id\":\"a\",\"name\":\"A\",\"channels\":[\"x\",\"math:old\",\"y\"]},"
        "{\"id\":\"b\",\"name\":\"B\",\"channels\":[\"math:old\"]}]"));
    // The id sits in both categories, and in the first one between two others, so a replace that
    // stopped at the first hit or appended the new id would show.
    g.replace(QStringLiteral("math:old"), QStringLiteral("math:new"));
    EXPECT_EQ(g.list.at(0).channels, (QStringList{"x", "math:new", "y"}));
    EXPECT_EQ(g.list.at(1).channels, QStringList{"math:new"});
    const QString first = g.insertNew();
    const QString second = g.insertNew();
    // insertNew puts the category at the front and returns its id, so the later one is at 0 and
    // the earlier one pushed to 1.
    EXPECT_EQ(g.list.at(0).id, second);
    EXPECT_EQ(g.list.at(1).id, first);
    EXPECT_NE(first, second);
    EXPECT_EQ(second.size(), 36);
    EXPECT_EQ(second, second.toUpper());
    EXPECT_EQ(g.list.at(0).name, QStringLiteral("Nova categoria"));
}

}  // namespace
}  // namespace zavora
