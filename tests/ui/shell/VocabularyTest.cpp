// The tables of tabs, appearances and sections: raw values, titles, fallbacks.
#include <gtest/gtest.h>

#include "ZavoraUI/nav/MainTab.h"
#include "ZavoraUI/nav/Sections.h"
#include "ZavoraUI/shell/Aparencia.h"

using namespace zavora;

// Pins the tab, appearance and section tables to literal values, so a renamed, added or reordered
// entry fails here. Each enum is walked through its all() list and turned into text, and tabs and
// config sections are also read back with fromRaw. Unknown text is handled in two ways: fromRaw
// answers nullopt for tabs and sections, while Aparencias::resolve falls back to sistema.
TEST(MainTabs, RawValuesAreExactAndTheVisibleListDropsSetupAndAdmin) {
    EXPECT_EQ(MainTabs::fromRaw("Download"), std::nullopt);
    EXPECT_EQ(MainTabs::fromRaw("analise"), MainTab::analise);
    EXPECT_EQ(MainTabs::title(MainTab::analise), QStringLiteral("Análise"));
    EXPECT_EQ(MainTabs::visible(), (QList<MainTab>{MainTab::download, MainTab::database,
                                                   MainTab::analise, MainTab::config}));
    EXPECT_EQ(MainTabs::all().size(), 6);
    for (const MainTab tab : MainTabs::all()) {
        // The round trip also catches two tabs sharing one raw value, since fromRaw could give
        // back only one of them.
        EXPECT_EQ(MainTabs::fromRaw(MainTabs::rawValue(tab)), tab);
        EXPECT_EQ(MainTabs::emBreve(tab), tab == MainTab::setup);
    }
    EXPECT_EQ(MainTabs::storageKey, QStringLiteral("abaSelecionada"));
    EXPECT_EQ(MainTabs::systemImage(MainTab::admin), QStringLiteral("shield.lefthalf.filled"));
}

TEST(Aparencias, TitlesInOrderAndAnythingElseIsSistema) {
    QStringList titles;
    for (const Aparencia a : Aparencias::all()) titles << Aparencias::title(a);
    EXPECT_EQ(titles, QStringList({"Sistema", "Claro", "Escuro"}));
    struct Case {
        const char* stored;
        Aparencia resolved;
        bool darkWithLightSystem;
        bool darkWithDarkSystem;
    };
    // Matching is exact: "Escuro" is the title, not the raw value "escuro", so it resolves to
    // sistema and is dark only when the system is.
    const Case cases[] = {
        {"sistema", Aparencia::sistema, false, true}, {"claro", Aparencia::claro, false, false},
        {"escuro", Aparencia::escuro, true, true},    {"Escuro", Aparencia::sistema, false, true},
        {"", Aparencia::sistema, false, true},        {"noite", Aparencia::sistema, false, true},
    };
    for (const Case& c : cases) {
        const Aparencia a = Aparencias::resolve(QString::fromUtf8(c.stored));
        EXPECT_EQ(a, c.resolved) << c.stored;
        EXPECT_EQ(Aparencias::isDark(a, false), c.darkWithLightSystem) << c.stored;
        EXPECT_EQ(Aparencias::isDark(a, true), c.darkWithDarkSystem) << c.stored;
    }
    // With the system's scheme unknown, sistema counts as light.
    EXPECT_FALSE(Aparencias::isDark(Aparencia::sistema, std::nullopt));
}

TEST(PortalColorScheme, PortalValuesOneIsDarkTwoIsLightOthersNone) {
    EXPECT_EQ(PortalColorScheme::fromPortalValue(1), true);
    // The result is an optional bool, so 2 must give a real false, which differs from the nullopt
    // expected for 0 and 7.
    EXPECT_EQ(PortalColorScheme::fromPortalValue(2), false);
    EXPECT_EQ(PortalColorScheme::fromPortalValue(0), std::nullopt);
    EXPECT_EQ(PortalColorScheme::fromPortalValue(7), std::nullopt);
}

TEST(Sections, RawValuesRoundTripAndUnknownTextsAreNone) {
    QStringList raws;
    for (const ConfigSection s : ConfigSections::all()) {
        raws << ConfigSections::rawValue(s);
        EXPECT_EQ(ConfigSections::fromRaw(ConfigSections::rawValue(s)), s);
    }
    EXPECT_EQ(raws, QStringList({"appearance", "account", "download", "files", "about"}));
    EXPECT_EQ(ConfigSections::title(ConfigSection::files), QStringLiteral("Arquivos"));
    EXPECT_EQ(ConfigSections::fromRaw("Appearance"), std::nullopt);
    QStringList db;
    for (const DatabaseSection s : DatabaseSections::all()) db << DatabaseSections::rawValue(s);
    EXPECT_EQ(db, QStringList({"sessions", "drivers", "tracks", "championships", "mathChannels"}));
    // One letter's case is enough to miss: the stored text is "mathChannels".
    EXPECT_EQ(DatabaseSections::fromRaw("mathchannels"), std::nullopt);
}
