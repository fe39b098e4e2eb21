// Preferences: typed reads with fallbacks, one change signal per real change, values kept on disk.
#include "support/Settings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

using zavora::Settings;

// The inner scope destroys the first Settings before a second one opens the same path, so the
// reads below can't be answered from the first object's own members.
TEST(Settings, ReadsBackEachTypeAfterReopeningTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora.conf"));
    {
        Settings s(path);
        s.setValue(QStringLiteral("aparencia"), QStringLiteral("escuro"));
        s.setValue(QStringLiteral("sidebarVisivel"), false);
        s.setValue(QStringLiteral("larguraSidebar"), 312.5);
        s.setValue(QStringLiteral("contagem"), qint64(7));
        s.setValue(QStringLiteral("analiseViews"), QStringLiteral("{\"a\":[1,2]}"));
    }
    Settings s(path);
    EXPECT_EQ(s.text(QStringLiteral("aparencia")), QStringLiteral("escuro"));
    // Comparing with a filled optional tells a stored false from a missing value, which a plain
    // truth check would not.
    EXPECT_EQ(s.flag(QStringLiteral("sidebarVisivel")), std::optional<bool>(false));
    EXPECT_EQ(s.number(QStringLiteral("larguraSidebar")), std::optional<double>(312.5));
    EXPECT_EQ(s.integer(QStringLiteral("contagem")), std::optional<qint64>(7));
    EXPECT_EQ(s.text(QStringLiteral("analiseViews")), QStringLiteral("{\"a\":[1,2]}"));
}

TEST(Settings, AValueOfAnotherTypeReadsAsTheFallback) {
    QTemporaryDir dir;
    Settings s(dir.filePath(QStringLiteral("velmora.conf")));
    s.setValue(QStringLiteral("larguraSidebar"), QStringLiteral("largo"));
    s.setValue(QStringLiteral("sidebarVisivel"), QStringLiteral("talvez"));
    // A failed text-to-double conversion in Qt gives 0, so a fallback of 290.0 shows that the
    // fallback was returned and not that zero.
    EXPECT_EQ(s.number(QStringLiteral("larguraSidebar"), 290.0), 290.0);
    EXPECT_TRUE(s.flag(QStringLiteral("sidebarVisivel"), true));
    EXPECT_EQ(s.text(QStringLiteral("ausente"), QStringLiteral("sistema")),
              QStringLiteral("sistema"));
}

TEST(Settings, SignalsOncePerRealChange) {
    QTemporaryDir dir;
    Settings s(dir.filePath(QStringLiteral("velmora.conf")));
    // The spy is attached before the first write, so storing a key that did not exist yet counts
    // as a change.
    QSignalSpy spy(&s, &Settings::changed);
    s.setValue(QStringLiteral("aparencia"), QStringLiteral("claro"));
    s.setValue(QStringLiteral("aparencia"), QStringLiteral("claro"));
    s.setValue(QStringLiteral("aparencia"), QStringLiteral("escuro"));
    s.remove(QStringLiteral("aparencia"));
    s.remove(QStringLiteral("aparencia"));
    // Five calls make three changes: storing claro, replacing it with escuro, and the first
    // remove. Repeating claro and removing an absent key stay silent. The signal carries the key,
    // also for a removal.
    ASSERT_EQ(spy.count(), 3);
    for (const auto& args : spy) EXPECT_EQ(args.at(0).toString(), QStringLiteral("aparencia"));
    EXPECT_FALSE(s.contains(QStringLiteral("aparencia")));
}
