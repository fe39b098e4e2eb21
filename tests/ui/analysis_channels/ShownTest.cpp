// The shown-channel setting, the "derived" rule, the sidebar list's decisions and the picker's
// search, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZavoraUI/analysis/channels/ChannelList.h"
#include "ZavoraUI/analysis/channels/ChannelPicker.h"
#include "ZavoraUI/channelgroups/ShownChannels.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {
namespace {

// Passes plain values to the functions behind the channel lists and compares what they return,
// without building a widget. The setting's text holds the ids whose state differs from the
// default, one to a line, so the same entry switches a default channel off and another one on.
// ShownChannels::isOn applies that to one channel, and ChosenChannels::held builds on the same
// setting, adding the channels on the chart.
TEST(ShownChannels, ToggleKeepsASortedDuplicateFreeText) {
    struct Case {
        const char* id;
        const char* raw;
        const char* want;
    };
    // The text is handled as a set: a listed id is taken out, an absent one added, and the rest
    // written sorted. "b\n\nc\n\nb\n" is {b, c}, so toggling c leaves "b" without blank lines or
    // the repeat.
    const Case cases[] = {
        {"b", "c\na", "a\nb\nc"},
        {"a", "a", ""},
        {"a", "", "a"},
        {"c", "b\n\nc\n\nb\n", "b"},
        {"Z", "a", "Z\na"},  // code-point order: capitals first
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownChannels::toggle(QString::fromUtf8(c.id), QString::fromUtf8(c.raw)),
                  QString::fromUtf8(c.want))
            << c.id << " in " << c.raw;
    // Twice gives the sorted first text back.
    EXPECT_EQ(ShownChannels::toggle("x", ShownChannels::toggle("x", "q\np")), "p\nq");
    EXPECT_EQ(ShownChannels::changed("a\n\nb\na\n"), (QSet<QString>{"a", "b"}));
}

TEST(ShownChannels, DefaultsAreCatalogDefaultsMathAndBasicChannels) {
    struct Case {
        AnalysisChannel channel;
        const char* raw;
        bool on;
    };
    // delta is on by default, so listing it turns it off; Lat Acc is off by default, so listing it
    // turns it on.
    const Case cases[] = {
        {{"delta", "Delta", "s"}, "", true},
        {{"delta", "Delta", "s"}, "delta", false},
        {{"math:Foo", "Foo", ""}, "", true},
        {{"rpm", "RPM", "rpm"}, "", true},
        {{"Water Temp", "Water Temp", "°C"}, "", true},
        {{"Lat Acc", "Lat Acc", "g"}, "", false},
        {{"Lat Acc", "Lat Acc", "g"}, "Lat Acc", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownChannels::isOn(c.channel, QString::fromUtf8(c.raw)), c.on)
            << c.channel.id.toStdString() << " / " << c.raw;
}

TEST(ShownChannels, ComputedMeansMathKnownDerivedOrCatalogFormulaOrComparison) {
    EXPECT_TRUE(isComputed({"math:x", "x", ""}));
    EXPECT_TRUE(isComputed({"brakeG", "Brake G", "g"}));
    EXPECT_TRUE(isComputed({"invRadius", "1/R", ""}));
    EXPECT_TRUE(isComputed({"delta", "Delta", "s"}));  // compares laps
    EXPECT_FALSE(isComputed({"Lat Acc", "Lat Acc", "g"}));
    // Being on by default does not make a channel computed: rpm is on with an empty setting, yet
    // false here.
    EXPECT_FALSE(isComputed({"rpm", "RPM", "rpm"}));
}

TEST(ChosenChannels, ValuesFitWhileNinetyPixelsRemain) {
    struct Case {
        int laps;
        double width;
        bool values;
    };
    // The limit is inclusive. Three laps take 76 + 138 = 214 pixels, so a width of 304 leaves
    // exactly 90 and passes, 303.5 leaves 89.5 and fails, and 290 leaves 76. With no laps there
    // are no values to show at any of these widths.
    const Case cases[] = {{0, 290, false}, {1, 290, true}, {2, 290, true}, {3, 290, false},
                          {3, 76 + 138 + 90, true}, {3, 76 + 138 + 89.5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(ChosenChannels::showsValues(c.laps, c.width), c.values)
            << c.laps << " laps at " << c.width;
}

TEST(ChosenChannels, HeldChannelsAreSwitchedOnOrOnTheChart) {
    const QList<AnalysisChannel> channels{{"delta", "Delta", "s"}, {"Lat Acc", "Lat Acc", "g"},
                                          {"rpm", "RPM", "rpm"}};
    auto held = [&](QStringList chosen, QString raw) {
        QStringList out;
        for (const auto& c : ChosenChannels::held(channels, chosen, raw)) out.append(c.id);
        return out;
    };
    EXPECT_EQ(held({}, ""), (QStringList{"delta", "rpm"}));
    EXPECT_EQ(held({}, "delta"), QStringList{"rpm"});
    // The setting switches delta off, but being on the chart keeps it in the list.
    EXPECT_EQ(held({"delta"}, "delta"), (QStringList{"delta", "rpm"}));
    // The order is that of `channels`, so a channel switched on later takes its place in the
    // middle.
    EXPECT_EQ(held({}, "Lat Acc"), (QStringList{"delta", "Lat Acc", "rpm"}));
    // Results are drawn from `channels`, so a chosen id that is not among them adds nothing.
    EXPECT_EQ(held({"ghost"}, ""), (QStringList{"delta", "rpm"}));
}

TEST(ChosenChannels, CellsShowADashForMissingOrOddValues) {
    const AnalysisChannel c{"rpm", "RPM", "rpm"};
    const QColor lap(10, 20, 30);
    // Index 0 is the one usable value; 1 is missing, 2 is not a number and 3 is infinite.
    const std::vector<std::optional<double>> v{1000.0, std::nullopt,
                                               std::numeric_limits<double>::quiet_NaN(),
                                               std::numeric_limits<double>::infinity()};
    EXPECT_EQ(ChosenChannels::cell(v, std::nullopt, c, lap).text, QStringLiteral("\u2014"));
    EXPECT_FALSE(ChosenChannels::cell(v, std::nullopt, c, lap).color);
    // 4 is one past the end and -1 before the start, so the index must be checked before it is
    // used.
    for (qsizetype i : {1, 2, 3, 4, -1})
        EXPECT_EQ(ChosenChannels::cell(v, i, c, lap).text, QStringLiteral("\u2014")) << i;
    const auto ok = ChosenChannels::cell(v, 0, c, lap);
    EXPECT_NE(ok.text, QStringLiteral("\u2014"));
    // The lap's color goes with a real value; the dash without an index has none.
    EXPECT_EQ(ok.color, lap);
    // Hex 0A, 14 and 1E are 10, 20 and 30. Without the leading "#" the text is not taken as a
    // color and the palette's orange stands in.
    EXPECT_EQ(ChosenChannels::lapColor("#0A141E"), QColor(10, 20, 30));
    EXPECT_EQ(ChosenChannels::lapColor("0A141E"), Palette::orange());
}

TEST(PickerSearch, CaseAndAccentBlindOverNamesOnly) {
    const QList<AnalysisChannel> all{{"a", "Temperatura Água", "°C"},
                                     {"b", "RPM", "rpm"},
                                     {"speed", "Velocidade", "km/h"}};
    auto found = [&](const QString& s) {
        QStringList out;
        for (const auto& c : pickerMatches(all, s)) out.append(c.id);
        return out;
    };
    // An empty search keeps the whole list in its given order.
    EXPECT_EQ(found(""), (QStringList{"a", "b", "speed"}));
    EXPECT_EQ(found("agua"), QStringList{"a"});
    // Both sides are folded: here the search has the capitals and the accent, while above it
    // lacked the accent the name has. Part of a name is enough, even across a blank.
    EXPECT_EQ(found("TEMPERATURA ÁG"), QStringList{"a"});
    EXPECT_EQ(found("km/h"), QStringList{});  // units are not searched
    EXPECT_EQ(found("speed"), QStringList{});  // nor ids
    EXPECT_EQ(found(" rpm"), QStringList{});   // the text as typed, blank included
}

}  // namespace
}  // namespace zavora
