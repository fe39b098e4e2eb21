// The application side of the math engine and the channel catalog: ".ajmc" import, the JSON and
// wire forms of a math channel, and the thin calls into the core.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <cmath>
#include <cstring>

#include "math/ChannelCatalog.h"
#include "math/MathChannel.h"
#include "math/MathEngine.h"
#include "math/MathError.h"

namespace {

using namespace zavora;

QList<MathChannel> import(const char* json) { return MathEngine::importAJMC(QByteArray(json)); }

TEST(MathImport, EmptyArrayImportsNothingAndAnObjectThrows) {
    EXPECT_TRUE(import("[]").isEmpty());
    EXPECT_THROW(import("{}"), MathError);
    EXPECT_THROW(import("not json"), MathError);
    EXPECT_THROW(import("[1]"), MathError);
}

TEST(MathImport, AnItemWithoutFormulaOrWithAWrongTypeRefusesTheWholeFile) {
    EXPECT_THROW(import(R"([{"name":"A","formula":"1"},{"name":"B","unit":"m"}])"), MathError);
    EXPECT_THROW(import(R"([{"name":"A","formula":2}])"), MathError);
    EXPECT_THROW(import(R"([{"name":"A","formula":"1","frequency":"10"}])"), MathError);
    EXPECT_THROW(import(R"([{"name":"A","formula":"1","area":[]}])"), MathError);
    // The first item alone would be dropped for its empty name, yet the wrong type in the second
    // still refuses the file: dropping is per item, refusal is for the whole.
    EXPECT_THROW(import(R"([{"name":"","formula":"1"},{"name":"B","formula":"1","unit":3}])"),
                 MathError);
}

TEST(MathImport, NameIsTrimmedAndDefaultsFillTheRest) {
    auto got = import(R"([{"name":" \t Speed x\u00A0 ","formula":"\"Speed\" * 2"}])");
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0], MathChannel("Speed x", "\"Speed\" * 2", "", 10.0, "", ""));
    auto kept = import(R"([{"name":"\nLine","formula":"1"}])");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].name, "\nLine");  // line breaks are not trimmed
}

TEST(MathImport, GeneratedNameWinsEvenWhenBlank) {
    // A generated name that is present as text is used even if blank, and a blank name drops the
    // item; there is no falling back to "name". A null counts as absent, here and in the optional
    // fields, which then take their defaults.
    EXPECT_TRUE(import(R"([{"generated_channel_name":"","name":"A","formula":"1"}])").isEmpty());
    EXPECT_TRUE(import(R"([{"generated_channel_name":"   ","name":"A","formula":"1"}])").isEmpty());
    auto got = import(R"([{"generated_channel_name":"G","name":"A","formula":"1",
                          "unit":"m","frequency":25,"area":"Motor","comment":"c"}])");
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0], MathChannel("G", "1", "m", 25, "Motor", "c"));
    auto nulls = import(R"([{"generated_channel_name":null,"name":"N","formula":"1",
                            "unit":null,"frequency":null,"area":null,"comment":null}])");
    ASSERT_EQ(nulls.size(), 1);
    EXPECT_EQ(nulls[0], MathChannel("N", "1", "", 10, "", ""));
}

TEST(MathImport, RepeatsOfNameAndFormulaAreDroppedLetterCaseIgnored) {
    // The key is name plus formula, with letter case folded beyond ASCII too (Água, ÁGUA); the
    // first spelling is kept. The same name with different formulas makes two channels.
    auto same = import(R"([{"name":"Água","formula":"1"},{"name":"ÁGUA","formula":"1"}])");
    ASSERT_EQ(same.size(), 1);
    EXPECT_EQ(same[0].name, "Água");
    auto different = import(R"([{"name":"a","formula":"1"},{"name":"A","formula":"2"}])");
    EXPECT_EQ(different.size(), 2);
}

TEST(MathImport, FrequencyOfZeroOrBelowIsKeptAsWritten) {
    auto got = import(R"([{"name":"z","formula":"1","frequency":0},
                          {"name":"n","formula":"1","frequency":-5}])");
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].frequency, 0);
    EXPECT_EQ(got[1].frequency, -5);
    // Import does not parse the formula, so an unfinished one is accepted, and an unknown key is
    // ignored.
    EXPECT_EQ(import(R"([{"name":"f","formula":"1 +","extra":true}])").size(), 1);
}

TEST(MathChannelRecord, WireFormOfAnEmptyChannelAtTenHertz) {
    WireWriter w;
    writeMaths(w, {MathChannel("", "", "", 10, "", "")});
    // The layout is a 4-byte count, low byte first, then the fields in order: three empty strings
    // of 4 zero bytes each (name, formula, unit), the frequency as 8 bytes and two more empty
    // strings, 32 bytes in all.
    QByteArray want(4, '\0');
    want[0] = 1;
    want += QByteArray(12, '\0');
    const double ten = 10;
    want += QByteArray(reinterpret_cast<const char*>(&ten), 8);
    want += QByteArray(8, '\0');
    EXPECT_EQ(w.bytes(), want);
}

TEST(MathChannelRecord, JsonRoundTripAndStrictDecoding) {
    MathChannel m("Nome", "\"a\"+1", "m", 12.5, "Grupo", "Comentário");
    const QJsonObject o = m.toJson();
    EXPECT_EQ(o.keys().size(), 6);
    EXPECT_EQ(MathChannel::fromJson(o), m);
    // Unlike the import, fromJson fills in no defaults: a missing key or a number written as text
    // gives no channel.
    QJsonObject missing = o;
    missing.remove("comment");
    EXPECT_FALSE(MathChannel::fromJson(missing));
    QJsonObject wrong = o;
    wrong.insert("frequency", "12.5");
    EXPECT_FALSE(MathChannel::fromJson(wrong));
    MathChannel nan("x", "1", "", NAN, "", "");
    EXPECT_FALSE(nan == nan);
    EXPECT_EQ(MathError("a"), MathError("a"));
}

TEST(MathEngineCalls, CheckAndReferencesGoThroughTheCore) {
    EXPECT_EQ(MathEngine::check("RPM * 2"), QString("Esperava \"(\" depois de RPM"));
    EXPECT_EQ(MathEngine::check("\"RPM\" * 2"), std::nullopt);
    // Names come back sorted and once each; lap, unquoted, is not listed as a channel. A formula
    // that cannot be parsed gives nullopt, not an empty list.
    EXPECT_EQ(MathEngine::references("\"b\" + \"a\" + IF(\"a\", lap, 0)"), QStringList({"a", "b"}));
    EXPECT_EQ(MathEngine::references("("), std::nullopt);
}

TEST(ChannelCatalogApp, TableLookupsAndIds) {
    namespace cc = ChannelCatalog;
    ASSERT_EQ(cc::all().size(), 32);
    EXPECT_EQ(cc::all()[4].id(), "phase");
    EXPECT_TRUE(cc::all()[4].stepped);
    EXPECT_EQ(cc::all()[16].category(), ChannelCategory::grip);
    // As many entries as the table has rows, so no two channels share an id.
    EXPECT_EQ(cc::byID().size(), 32);
    EXPECT_EQ(cc::channelNamed("combined g")->id(), "gComb");
    EXPECT_FALSE(cc::channel("GCOMB"));
    // A math channel takes a catalog id when its name matches one ignoring letter case; the other
    // names get the "math:" prefix with their spelling kept.
    EXPECT_EQ(cc::id(MathChannel("DISTANCE", "1", "", 10, "", "")), "distance");
    EXPECT_EQ(cc::id(MathChannel("Slip", "1", "", 10, "", "")), "slip");
    EXPECT_EQ(cc::id(MathChannel("GPS LonAcc", "1", "", 10, "", "")), "math:GPS LonAcc");
    EXPECT_EQ(cc::id(MathChannel("Minha", "1", "", 10, "", "")), "math:Minha");
    EXPECT_EQ(cc::defaults().size(), 8);
    EXPECT_EQ(cc::brakeLimit, -0.2);
}

TEST(ChannelCatalogApp, CategoriesAndCoreQuestions) {
    namespace cc = ChannelCatalog;
    EXPECT_EQ(allChannelCategories().size(), 7);
    EXPECT_EQ(rawValue(ChannelCategory::grip), "Aderência e suavidade");
    EXPECT_EQ(question(ChannelCategory::other), "Para conferir a gravação");
    EXPECT_EQ(channelCategory("Motor"), ChannelCategory::engine);
    EXPECT_FALSE(channelCategory("motor"));
    // The catalog id settles the category here although the name is "x"; for ids outside the
    // catalog the name decides, as with Water and math:Distance.
    EXPECT_EQ(cc::category("gComb", "x", ""), ChannelCategory::grip);
    EXPECT_EQ(cc::category("w", "Water", "°C"), ChannelCategory::temperature);
    EXPECT_EQ(cc::category("math:Distance", "Distance", "m"), ChannelCategory::time);
    EXPECT_TRUE(cc::isBasic("w", "Water", "°C"));
    EXPECT_FALSE(cc::isBasic("delta", "Time Compare", "s"));
    EXPECT_FALSE(cc::isBasic("math:RPM", "RPM", ""));
    EXPECT_EQ(cc::missing(*cc::channel("waterRate"), QStringList{"RPM"}),
              "Esta sessão não tem temperatura da água.");
}

TEST(ChannelCatalogApp, DifferenceAndSectorDelta) {
    namespace cc = ChannelCatalog;
    using C = cc::Column;
    // The second column is interpolated at the first one's positions: 10 at 5 and 15 at 15, so 10
    // - 10 = 0 and 20 - 15 = 5.
    EXPECT_EQ(cc::difference(C{10, 20}, {5, 15}, C{8, 12, 18}, {0, 10, 20}), (C{0, 5}));
    // Rows inside the sector get its total change, 0.8 - 0.5 = 0.3. The end is exclusive, so the
    // row at 200 belongs to no sector and stays empty.
    const C got = cc::sectorDelta(C{0.5, 0.6, 0.8}, {100, 150, 200}, {{{100, 200}}});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(*got[0], 0.3, 1e-12);
    EXPECT_NEAR(*got[1], 0.3, 1e-12);
    EXPECT_FALSE(got[2]);
}

}  // namespace
