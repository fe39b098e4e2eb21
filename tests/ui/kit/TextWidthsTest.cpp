// Text widths: a text added up from its characters and pairs is exactly as wide as Qt shapes it,
// in each face the tables use, for the texts tables hold (file names, dates, lap times, names
// with accents), for texts the faces kern or join, and for every run of three characters.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QRandomGenerator>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/TextWidths.h"

using namespace zavora;

namespace {

// The faces of the session and registry tables' cells.
QList<QFont> tableFaces() {
    return {Fonts::sans(Fonts::body), Fonts::sans(Fonts::body, QFont::DemiBold),
            Fonts::mono(Fonts::body)};
}

std::string describe(const QFont& font, const QString& text) {
    return QStringLiteral("%1 %2 «%3»")
        .arg(font.family())
        .arg(font.weight())
        .arg(text)
        .toStdString();
}

}  // namespace

TEST(TextWidths, TextsAreAsWideAsQtShapesThem) {
    ASSERT_TRUE(Fonts::known(Fonts::sansFamily));
    ASSERT_TRUE(Fonts::known(Fonts::monoFamily));
    const QString texts[] = {
        QString(),
        QStringLiteral("a_00825.xrz"),  // kerned: "r" before "z"
        QStringLiteral("12/03/2024  10:45"),
        QStringLiteral("1:02.345"),
        QStringLiteral("AVATAR"),
        QStringLiteral("Tyre Yoke To P. Wave"),
        QStringLiteral("fi"),  // ligatures
        QStringLiteral("office ffl flat"),
        QStringLiteral("Kartódromo Beto Carrero"),
        QStringLiteral("João Silva · Júlia Prado"),
        QStringLiteral("Ação Straße ÀÉÎÕÜ çñ ¿¡ «»"),
        QStringLiteral("  two  spaces  "),
        QStringLiteral("\u00a0no-break\u00a0space"),
        QStringLiteral("soft\u00adhyphen"),
        QStringLiteral("e\u0301 combining"),  // beyond Latin-1: shaped
        QStringLiteral("Ω and 𝐀 and ﬁ"),
        QStringLiteral("tab\there"),
        QStringLiteral("Copa São Paulo Light / Sênior — 55,342 s"),
    };
    for (const QFont& font : tableFaces()) {
        TextWidths widths(font);
        const QFontMetricsF metrics(font);
        for (const QString& t : texts) {
            EXPECT_EQ(widths.width(t), metrics.horizontalAdvance(t)) << describe(font, t);
            // A second time, from what was kept.
            EXPECT_EQ(widths.width(t), metrics.horizontalAdvance(t)) << describe(font, t);
        }
    }
}

// Kerning and ligatures act on neighbours: every run of three characters of file names, names
// and figures, and random Latin-1 texts of up to thirty characters.
TEST(TextWidths, EveryRunOfThreeCharactersAndRandomTextsAddUp) {
    const QString alphabet = QStringLiteral("abcdefijklmnorstvwxyzAFLPTVWY0147 ._-/:,'()\"ãçéóú");
    QStringList randoms;
    QRandomGenerator random(20261218);
    for (int i = 0; i < 3000; ++i) {
        QString t;
        const int n = 2 + random.bounded(29);
        for (int j = 0; j < n; ++j) {
            const char16_t c = char16_t(random.bounded(0x20, 0x100));
            t += QChar(c < 0x7f || c >= 0xa0 ? c : u'k');
        }
        randoms.append(t);
    }
    for (const QFont& font : tableFaces()) {
        TextWidths widths(font);
        const QFontMetricsF metrics(font);
        int wrong = 0;
        for (QChar a : alphabet)
            for (QChar b : alphabet)
                for (QChar c : alphabet) {
                    const QString t = QString(a) + b + c;
                    if (widths.width(t) != metrics.horizontalAdvance(t) && ++wrong <= 5)
                        ADD_FAILURE() << describe(font, t);
                }
        for (const QString& t : randoms)
            if (widths.width(t) != metrics.horizontalAdvance(t) && ++wrong <= 10)
                ADD_FAILURE() << describe(font, t);
        EXPECT_EQ(wrong, 0) << font.family().toStdString();
    }
}

// A face that is not the program's own is shaped text by text, whatever its characters.
TEST(TextWidths, OtherFacesAreShaped) {
    QFont other(QStringLiteral("DejaVu Serif"));
    other.setPixelSize(15);
    QFont spaced = Fonts::sans(Fonts::body);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    QFont capitals = Fonts::sans(Fonts::body);
    capitals.setCapitalization(QFont::SmallCaps);
    for (const QFont& font : {other, spaced, capitals}) {
        TextWidths widths(font);
        const QFontMetricsF metrics(font);
        for (const QString& t : {QStringLiteral("a_00825.xrz"), QStringLiteral("AVATAR office"),
                                 QStringLiteral("Kartódromo")})
            EXPECT_EQ(widths.width(t), metrics.horizontalAdvance(t)) << describe(font, t);
    }
}
