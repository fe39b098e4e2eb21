// The brand: the mark's geometry and sectors, font registration (only lower-case .ttf files, the
// first folder that has some) and the embedded fonts and icon resources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QTemporaryDir>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Palette.h"

using namespace zavora;

// Lengths grow with the size, but small marks have proportions of their own: 24 gives 24 × 20/64 =
// 7.5 and 24 × 7/64 = 2.625, while 88 gives 88 × 21/64 = 28.875 and 88 × 10/64 = 13.75. The gap is
// in degrees, 18 for the small mark and 12 from at least 64 on.
TEST(Marca, GeometryOfSmallAndLargeMarks) {
    EXPECT_EQ(MarcaSimbolo::geometry(24), (MarcaSimbolo::Geometry{18, 7.5, 2.625}));
    EXPECT_EQ(MarcaSimbolo::geometry(88), (MarcaSimbolo::Geometry{12, 28.875, 13.75}));
    EXPECT_EQ(MarcaSimbolo::geometry(64).gap, 12);
    // Three sectors share the circle, 120° each, and each gives up half of the 12° gap at both
    // ends: 0 + 6 = 6 to 120 − 6 = 114, and the next two are the same turned by 120° and 240°.
    const auto s = MarcaSimbolo::setores(88);
    EXPECT_DOUBLE_EQ(s[0].inicio, 6);
    EXPECT_DOUBLE_EQ(s[0].fim, 114);
    EXPECT_DOUBLE_EQ(s[1].inicio, 126);
    EXPECT_DOUBLE_EQ(s[1].fim, 234);
    EXPECT_DOUBLE_EQ(s[2].inicio, 246);
    EXPECT_DOUBLE_EQ(s[2].fim, 354);
}

TEST(Marca, SectorsRunClockwiseFromTheTop) {
    // Angles count clockwise from the top and y grows downwards, so a point lies at centre + r·sin
    // in x and centre − r·cos in y; here the centre is 32 and the radius 21.
    const MarcaSimbolo::Setor first{6, 114, 21};
    const QPainterPath path = first.path(QRectF(0, 0, 64, 64));
    const QPointF start = path.pointAtPercent(0);
    const QPointF end = path.pointAtPercent(1);
    // The end points alone would also fit an arc drawn the long way round, whose middle lies at
    // 240°. The middle therefore decides the direction: (6 + 114) / 2 = 60°.
    const QPointF middle = path.pointAtPercent(0.5);
    EXPECT_NEAR(start.x(), 32 + 21 * std::sin(6 * M_PI / 180), 0.01);
    EXPECT_NEAR(start.y(), 32 - 21 * std::cos(6 * M_PI / 180), 0.01);
    EXPECT_NEAR(end.x(), 32 + 21 * std::sin(114 * M_PI / 180), 0.01);
    EXPECT_NEAR(end.y(), 32 - 21 * std::cos(114 * M_PI / 180), 0.01);
    // Through 60° clockwise from the top (upper right), not through the left-hand side.
    EXPECT_NEAR(middle.x(), 32 + 21 * std::sin(60 * M_PI / 180), 0.5);
    EXPECT_NEAR(middle.y(), 32 - 21 * std::cos(60 * M_PI / 180), 0.5);
}

TEST(Marca, NeutralSectorsAreInkOnLightAndChalkOnDark) {
    for (const bool dark : {false, true}) {
        QImage image(88, 88, QImage::Format_ARGB32);
        // Starts fully transparent, so the alpha of 0 read at the centre below means that nothing
        // was painted there.
        image.fill(Qt::transparent);
        QPainter p(&image);
        MarcaSimbolo::paint(p, QRectF(0, 0, 88, 88), dark);
        p.end();
        // Sector 0 on the right (90°), sector 1 at the bottom (180°), on the ring's centre line.
        EXPECT_EQ(image.pixelColor(44 + 29, 44), Palette::orange());
        EXPECT_EQ(image.pixelColor(44, 44 + 29), dark ? Marca::giz() : Marca::tinta());
        EXPECT_EQ(image.pixelColor(44, 44).alpha(), 0);  // the centre is empty
    }
    // The application's palette is the light one here, so the chalk colour can come only from the
    // forced setting. At 44 px the centre is 22 and the ring's radius about 14, which puts the
    // probe on the bottom sector.
    MarcaSimbolo forced(44);
    forced.setForcedDark(true);
    const QImage shot = forced.grab().toImage();
    EXPECT_EQ(shot.pixelColor(22, 22 + 14), Marca::giz());
}

TEST(Fonts, RegistersOnlyLowerCaseTtfFromTheFirstFolderThatHasThem) {
    // Kept for the whole run: a registered font whose file vanished would stand in for the
    // embedded one in later lookups.
    static QTemporaryDir dir;
    const QString otfOnly = dir.filePath(QStringLiteral("bundle"));
    const QString upper = dir.filePath(QStringLiteral("upper"));
    const QString dev = dir.filePath(QStringLiteral("dev"));
    for (const QString& d : {otfOnly, upper, dev}) QDir().mkpath(d);
    // The same valid font is copied under three names, so only the ending of the name can decide
    // which folder counts.
    const QString source = QStringLiteral(":/velmora/fonts/IBMPlexMono-Regular.ttf");
    ASSERT_TRUE(QFile::copy(source, otfOnly + QStringLiteral("/Plex.otf")));
    ASSERT_TRUE(QFile::copy(source, upper + QStringLiteral("/Plex.TTF")));
    ASSERT_TRUE(QFile::copy(source, dev + QStringLiteral("/Plex.ttf")));
    // A folder that does not exist, one with only an .otf and one with an upper-case .TTF are each
    // passed over, and false reports that nothing was registered. The next call gets past two of
    // them to the folder with the .ttf.
    EXPECT_FALSE(Fonts::registerFirst({dir.filePath(QStringLiteral("missing")), otfOnly, upper}));
    EXPECT_TRUE(Fonts::registerFirst({otfOnly, upper, dev}));
    EXPECT_FALSE(Fonts::registerFirst({}));
}

TEST(Fonts, TheEmbeddedFamiliesAreRegisteredWithTheirWeights) {
    for (const char* name : {"IBMPlexSans-Regular", "IBMPlexSans-Medium", "IBMPlexSans-SemiBold",
                             "IBMPlexMono-Regular", "IBMPlexMono-Medium", "IBMPlexMono-SemiBold"}) {
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/velmora/fonts/%1.ttf").arg(name))) << name;
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/velmora/marca/velmora.svg")));
    ASSERT_TRUE(Fonts::ensureRegistered());
    EXPECT_TRUE(QFontDatabase::hasFamily(Fonts::sansFamily));
    EXPECT_TRUE(QFontDatabase::hasFamily(Fonts::monoFamily));

    // QFontInfo describes the font Qt really found, not the one asked for, so a family that
    // silently fell back to another would show here.
    const QFontInfo title(Fonts::sans(Fonts::title, QFont::DemiBold));
    EXPECT_EQ(title.family(), Fonts::sansFamily);
    EXPECT_EQ(title.pixelSize(), 30);
    EXPECT_EQ(title.weight(), QFont::DemiBold);
    const QFontInfo figures(Fonts::mono(Fonts::body));
    EXPECT_EQ(figures.family(), Fonts::monoFamily);
    EXPECT_TRUE(figures.fixedPitch());
    const QFontMetrics fm(Fonts::mono(Fonts::body));
    // Equal widths for the narrowest and a wide digit keep columns of figures aligned.
    EXPECT_EQ(fm.horizontalAdvance(QStringLiteral("1")), fm.horizontalAdvance(QStringLiteral("8")));

    // Bold is asked for and DemiBold is found, the heaviest of the embedded weights listed above.
    const QFontInfo brand(Marca::sans(30, QFont::Bold));
    EXPECT_EQ(brand.family(), Fonts::sansFamily);
    EXPECT_EQ(brand.weight(), QFont::DemiBold);
    EXPECT_EQ(QFontInfo(Marca::mono(13)).family(), Fonts::monoFamily);
    // Nothing in this test sets the application's font or icon, so both must already be in place
    // from the set-up that ran before it.
    EXPECT_EQ(QApplication::font().family(), Fonts::sansFamily);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}
