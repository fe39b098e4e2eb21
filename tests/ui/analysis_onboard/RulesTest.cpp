// The onboard card's decisions and the overlay's numbers, by table: the clock and lap time texts,
// the body, "outside", where playback starts, the gauges shown and stored, the offset a new file
// keeps, a path that is no regular file, where the chooser starts, the space bar, and the
// overlay's factor, texts, colours, bars, dot and outline.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>

#include "ZavoraUI/analysis/onboard/OnboardOverlay.h"
#include "ZavoraUI/analysis/onboard/OnboardRules.h"
#include "ZavoraUI/analysis/onboard/VideoChooser.h"
#include "ZavoraUI/analysis/onboard/VideoProbe.h"
#include "analysis/LapTrace.h"

using namespace zavora;
namespace R = zavora::OnboardRules;
namespace O = zavora::OnboardOverlay;

namespace {

// The time is rounded to whole hundredths before it is split, so a carry runs through every field:
// 3599.999 becomes 60:00,00 and not 59:60,00. Minutes don't roll over into hours, as 6000 s reads
// 100:00,00. Negative, NaN and infinite times read as zero, so the label stays well formed before
// a position is known.
TEST(OnboardClock, MinutesSecondsAndHundredths) {
    const struct {
        double t;
        const char* text;
    } rows[] = {{75.456, "01:15,46"},  {0.125, "00:00,13"}, {3599.999, "60:00,00"},
                {6000, "100:00,00"},   {-3, "00:00,00"},    {std::nan(""), "00:00,00"},
                {INFINITY, "00:00,00"}, {59.994, "00:59,99"}, {0.5, "00:00,50"}};
    for (const auto& r : rows) EXPECT_EQ(R::clock(r.t), QString::fromLatin1(r.text)) << r.t;
}

// The offset is what turns a video position into session time: offset + v, less the lap's start,
// held within 0 and the lap's length. With 104.5 + 45.5 = 150 and a start of 120, the result is
// 30. Position 10 falls before the lap and gives 0; position 200 falls after it and gives the full
// 61.5. A NaN position also gives 0.
TEST(OnboardControls, LapTimeOfTheFrameWithinTheLap) {
    const LapSpan span{120, 181.5};
    const struct {
        double offset, v, elapsed;
    } rows[] = {{104.5, 15.5, 0}, {104.5, 10, 0},      {104.5, 45.5, 30},
                {104.5, 200, 61.5}, {-10, 140, 10},    {104.5, std::nan(""), 0}};
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(R::elapsed(span, r.offset, r.v), r.elapsed) << r.offset << " " << r.v;
}

// The stored angle has the opposite sign to the one shown: -90 becomes 90, and 270 becomes -270,
// which is 90 again once brought into 0 to 270. Angles slightly off, like -89.6, snap to the
// nearest quarter turn, and non-finite ones count as no turn.
TEST(VideoRotation, TheStoredTurnAsClockwiseQuarterTurns) {
    const struct {
        double stored;
        int shown;
    } rows[] = {{0, 0}, {-90, 90}, {90, 270}, {180, 180}, {-180, 180}, {-89.6, 90},
                {270, 90}, {std::nan(""), 0}, {INFINITY, 0}};
    for (const auto& r : rows) EXPECT_EQ(VideoProbe::shownRotation(r.stored), r.shown) << r.stored;
    VideoProbe p;
    p.width = 1080;
    p.height = 1920;
    EXPECT_DOUBLE_EQ(p.aspect(), 0.5625);
    // A size without a width has no ratio, so the aspect falls back to 16:9 and a layout built on
    // it gets a usable, non-zero number.
    p.width = 0;
    EXPECT_DOUBLE_EQ(p.aspect(), 16.0 / 9.0);
}

// The absence of a video is decided first: the first row passes a failed player together with no
// video and still expects the prompt. The two later flags pick between unplayable and missing.
TEST(OnboardBody, PromptWithoutVideoElseByThePlayersStatus) {
    EXPECT_EQ(R::body(false, true, false), R::Body::prompt);
    EXPECT_EQ(R::body(true, true, false), R::Body::unplayable);
    EXPECT_EQ(R::body(true, false, true), R::Body::missing);
    EXPECT_EQ(R::body(true, false, false), R::Body::picture);
    // The missing text carries the full path on its own line, so the user can see where the file
    // was expected, while the refused text carries the bare name.
    EXPECT_EQ(R::missing(QStringLiteral("/v/a.mp4")), QStringLiteral("O vídeo não está mais em:\n/v/a.mp4"));
    EXPECT_EQ(R::refused(QStringLiteral("volta3.txt")),
              QStringLiteral("O computador não conseguiu abrir volta3.txt como vídeo."));
}

TEST(OnboardOutside, BeyondFiveHundredthsOfASecondOfEitherEnd) {
    const struct {
        double duration;
        std::optional<double> target;
        bool outside;
    } rows[] = {{10, -0.05, false}, {10, -0.06, true},  {10, 10.05, false}, {10, 10.06, true},
                {0, -5, false},     {0, 50, false},     {10, std::nullopt, false}, {10, 5, false}};
    for (const auto& r : rows)
        EXPECT_EQ(R::outside(r.duration, r.target), r.outside)
            << r.duration << " " << r.target.value_or(-99);
}

// In video time the lap runs from 812.4 - 800 = 12.4 to 873.65 - 800 = 73.65. A target of 73.6 is
// so close to the end that playback goes back to the start, while 73.5 is kept. A target past the
// end, or none, also starts at 12.4.
TEST(OnboardPlayStart, TheTargetOrBackAtTheLapsStart) {
    const LapSpan span{812.4, 873.65};
    const struct {
        std::optional<double> target;
        double start;
    } rows[] = {{std::nullopt, 12.4}, {73.6, 12.4}, {73.5, 73.5}, {20, 20}, {80, 12.4}};
    // Compared with a tolerance because 812.4 - 800 is not exactly 12.4 in binary floating point.
    for (const auto& r : rows)
        EXPECT_NEAR(R::playStart(r.target, span, 800), r.start, 1e-9) << r.target.value_or(-1);
}

// No stored list and an empty stored list mean different things: the first gives the standard
// gauges, the second shows none because all were switched off. Names that match no gauge are
// dropped when the list is read.
TEST(OnboardStatsShown, StandardWhileNoneIsStoredAndSwitchesStoreTheWholeList) {
    EXPECT_EQ(R::shownStats(std::nullopt).raw(), (QStringList{"speed", "rpm", "g", "map", "lap"}));
    EXPECT_TRUE(R::shownStats(QStringList{}).isEmpty());
    EXPECT_EQ(R::shownStats(QStringList{"nada", "delta"}).raw(), QStringList{"delta"});
    const OnboardStatSet standard = R::shownStats(std::nullopt);
    // The stored list follows the gauges' fixed order, not the order of switching: brake lands
    // between rpm and g instead of at the end.
    EXPECT_EQ(R::switched(standard, OnboardStat::brake, true),
              (QStringList{"speed", "rpm", "brake", "g", "map", "lap"}));
    EXPECT_EQ(R::switched(standard, OnboardStat::rpm, false),
              (QStringList{"speed", "g", "map", "lap"}));
    // Switching off the last gauge must give an empty list, not an absent one; otherwise the next
    // read would bring the standard set back.
    OnboardStatSet one;
    one.insert(OnboardStat::map);
    EXPECT_EQ(R::switched(one, OnboardStat::map, false), QStringList{});
    EXPECT_EQ(R::statTitle(OnboardStat::delta), QStringLiteral("Diferença para a referência"));
}

// The first argument is a precondition: when it is false, neither a video nor a second session
// brings the label out.
TEST(OnboardHeaderRule, LapLabelWithAVideoOrTwoSessions) {
    EXPECT_FALSE(R::showsLapLabel(true, false, 1));
    EXPECT_TRUE(R::showsLapLabel(true, true, 1));
    EXPECT_TRUE(R::showsLapLabel(true, false, 2));
    EXPECT_FALSE(R::showsLapLabel(false, true, 2));
    EXPECT_EQ(R::sessionEntry("Ana", "16/12/2026", "14:05"), QStringLiteral("Ana · 16/12/2026 · 14:05"));
    // Lap entries use a colon and thousandths, unlike the playback clock's comma and hundredths,
    // so the two formats can't share one function.
    EXPECT_EQ(R::lapEntry(3, 62.345), QStringLiteral("Volta 3 · 01:02:345"));
}

// The facts are whether the file exists and its size, with -1 as the size of one that is gone. The
// name comparison is case sensitive and ignores the folder. A same-named file of another size
// beside a still existing old one is taken for a different recording, so its offset is not
// inherited.
TEST(OnboardOffsetCarry, OnlyToTheSameNameWhenTheOldFileIsGoneOrTheSizesAgree) {
    using F = R::FileFacts;
    const QString old = QStringLiteral("/a/GX010001.MP4");
    const struct {
        QString newPath;
        F oldFile, newFile;
        std::optional<double> carried;
    } rows[] = {
        {QStringLiteral("/b/GX010001.MP4"), {false, -1}, {true, 900}, 12.5},   // moved: Localizar
        {QStringLiteral("/b/GX010001.MP4"), {true, 900}, {true, 900}, 12.5},   // a copy
        {QStringLiteral("/b/GX010001.MP4"), {true, 900}, {true, 901}, std::nullopt},  // reused name
        {QStringLiteral("/b/GX010002.MP4"), {false, -1}, {true, 900}, std::nullopt},  // other name
        {QStringLiteral("/b/gx010001.mp4"), {false, -1}, {true, 900}, std::nullopt},  // case differs
    };
    for (const auto& r : rows)
        EXPECT_EQ(R::carriedOffset(old, 12.5, r.oldFile, r.newPath, r.newFile), r.carried)
            << r.newPath.toStdString();
    // Name and facts would allow the carry here, but without an old offset there is nothing to
    // hand on.
    EXPECT_EQ(R::carriedOffset(old, std::nullopt, F{false, -1}, QStringLiteral("/c/GX010001.MP4"),
                               F{true, 1}),
              std::nullopt);

    // From the disk: two files of one name in two folders, equal and then different sizes.
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("GX010001.MP4"));
    QDir(dir.path()).mkdir(QStringLiteral("b"));
    const QString b = dir.filePath(QStringLiteral("b/GX010001.MP4"));
    // Each QFile closes at the end of its turn, so all five bytes are on disk before the overload
    // that reads the facts itself looks at the sizes.
    for (const QString& p : {a, b}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345");
    }
    EXPECT_EQ(R::carriedOffset(a, 3.0, b), 3.0);
    {
        QFile f(b);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("6");
    }
    EXPECT_EQ(R::carriedOffset(a, 3.0, b), std::nullopt);
    // The sizes still differ, 5 bytes against 6, but once the old file is gone they are no longer
    // compared and the same name is enough.
    QFile::remove(a);
    EXPECT_EQ(R::carriedOffset(a, 3.0, b), 3.0);
}

// The facts are, in order: exists, is a folder, is a regular file. A regular file gives no text at
// all. The root folder has no last path component, so its message names the whole path instead of
// starting with a blank.
TEST(OnboardNotAFile, EachKindOfPathThatIsNoRegularFileSaysWhatItIs) {
    const struct {
        const char* path;
        R::PathFacts facts;
        std::optional<QString> text;
    } rows[] = {
        {"/home/ana/Vídeos/volta.mp4", {true, false, true}, std::nullopt},
        {"/home/ana/Vídeos/GoPro", {true, true, false},
         QStringLiteral("GoPro é uma pasta. Escolha um arquivo de vídeo dentro dela.")},
        {"/", {true, true, false},
         QStringLiteral("/ é uma pasta. Escolha um arquivo de vídeo dentro dela.")},
        {"/dev/video0", {true, false, false},
         QStringLiteral("video0 não é um arquivo comum (é um dispositivo, um canal ou um soquete). "
                        "Escolha um arquivo de vídeo.")},
        {"/tmp/sumiu.mp4", {false, false, false},
         QStringLiteral("sumiu.mp4 não existe mais. Escolha outro arquivo.")},
    };
    // The paths hold accented letters, so they are decoded as UTF-8; Latin-1 would garble them.
    for (const auto& r : rows)
        EXPECT_EQ(R::notAFile(QString::fromUtf8(r.path), r.facts), r.text) << r.path;
}

// Candidates are tried in order and must be existing folders: a missing path, a plain file and a
// null string are each passed over. When none is left, or the list is empty, the chooser starts in
// the home folder.
TEST(VideoChooserStart, TheFirstVideosFolderThatExistsElseHome) {
    QTemporaryDir dir;
    const QString videos = dir.filePath(QStringLiteral("Vídeos"));
    const QString file = dir.filePath(QStringLiteral("Filmes"));
    ASSERT_TRUE(QDir().mkpath(videos));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));  // a file of that name is no folder
    f.close();
    const QString gone = dir.filePath(QStringLiteral("Movies"));
    const struct {
        QStringList candidates;
        QString start;
    } rows[] = {
        {{gone, file, videos}, videos},
        {{QString(), videos}, videos},
        {{gone, file}, QDir::homePath()},
        {{}, QDir::homePath()},
    };
    for (const auto& r : rows)
        EXPECT_EQ(SystemVideoChooser::startFolder(r.candidates), r.start)
            << r.candidates.join(u',').toStdString();
}

TEST(OnboardSpace, OnlyTheHoldingCardInTheMainWindowWithNothingElseTakingTheKey) {
    // This is the one press that toggles playback. The facts left unset here must default to
    // false, since a modifier, a repeat, a popup or a text field would change the answer.
    R::KeyFacts space;
    space.space = true;
    space.mainWindow = true;
    space.unused = true;
    EXPECT_EQ(R::spaceKey(true, true, space), R::SpaceKey::toggle);
    EXPECT_EQ(R::spaceKey(false, true, space), R::SpaceKey::pass);   // another card holds it
    EXPECT_EQ(R::spaceKey(true, false, space), R::SpaceKey::pass);   // no video
    // Works on a copy of the good press with one change applied, so each expectation below shows
    // the effect of that change alone.
    auto with = [&](auto change) {
        R::KeyFacts k = space;
        change(k);
        return R::spaceKey(true, true, k);
    };
    // A held key is eaten, not passed on: playback would otherwise flicker with each repeat, or
    // the key would reach some other handler.
    EXPECT_EQ(with([](R::KeyFacts& k) { k.repeat = true; }), R::SpaceKey::swallow);
    EXPECT_EQ(with([](R::KeyFacts& k) { k.modified = true; }), R::SpaceKey::pass);
    EXPECT_EQ(with([](R::KeyFacts& k) { k.space = false; }), R::SpaceKey::pass);
    EXPECT_EQ(with([](R::KeyFacts& k) { k.mainWindow = false; }), R::SpaceKey::pass);
    EXPECT_EQ(with([](R::KeyFacts& k) { k.modalOrPopup = true; }), R::SpaceKey::pass);
    EXPECT_EQ(with([](R::KeyFacts& k) { k.textInput = true; }), R::SpaceKey::pass);
    // The focused control (or one around it) used the press: it toggles nothing, held or not.
    EXPECT_EQ(with([](R::KeyFacts& k) { k.unused = false; }), R::SpaceKey::pass);
    EXPECT_EQ(with([](R::KeyFacts& k) {
                  k.unused = false;
                  k.repeat = true;
              }),
              R::SpaceKey::pass);
    // The reasons to pass are weighed before the repeat, so holding space in a text field keeps
    // typing spaces instead of being swallowed.
    EXPECT_EQ(with([](R::KeyFacts& k) {
                  k.textInput = true;
                  k.repeat = true;
              }),
              R::SpaceKey::pass);
}

// The factor is width / 300, held between 0.72 and 1.9: 200 would give 0.67 and 600 would give 2,
// so both are clamped, while 450 gives 1.5 unchanged.
TEST(OverlayNumbers, FactorTextsAndColours) {
    EXPECT_DOUBLE_EQ(O::factor(200), 0.72);
    EXPECT_DOUBLE_EQ(O::factor(300), 1);
    EXPECT_DOUBLE_EQ(O::factor(600), 1.9);
    EXPECT_DOUBLE_EQ(O::factor(450), 1.5);
    EXPECT_EQ(O::speedText(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(O::speedText(87.5), QStringLiteral("88"));
    EXPECT_EQ(O::speedText(87.49), QStringLiteral("87"));
    EXPECT_EQ(O::deltaText(0.456), QStringLiteral("+0,46"));
    EXPECT_EQ(O::deltaColor(0.456), O::lightRed());
    EXPECT_EQ(O::deltaText(-0.123), QStringLiteral("-0,12"));
    EXPECT_EQ(O::deltaColor(-0.123), O::green());
    // Zero takes the plus sign but the green colour, so the sign and the colour have different
    // boundaries: red needs a value above zero.
    EXPECT_EQ(O::deltaText(0), QStringLiteral("+0,00"));
    EXPECT_EQ(O::deltaColor(0), O::green());
    // The figure is the length of the two accelerations together: the root of 1.44 + 0.25 is 1.3.
    // Missing parts count as zero.
    EXPECT_EQ(O::gText(1.2, -0.5), QStringLiteral("1,3"));
    EXPECT_EQ(O::gText(std::nullopt, std::nullopt), QStringLiteral("0,0"));
    EXPECT_DOUBLE_EQ(O::rpmFraction(9000, 8000), 1);
    EXPECT_DOUBLE_EQ(O::rpmFraction(4000, 8000), 0.5);
}

TEST(OverlayNumbers, PedalsAndTheAccelerationDot) {
    const struct {
        std::optional<double> lon;
        double scale, fill;
    } brakes[] = {{-0.6, 1.0, 0.5},  {-0.1, 1.0, 0},   {-0.25, 0.25, 0.5}, {std::nullopt, 1, 0},
                  {-3, 1.0, 1},      {0.4, 1.0, 0}};
    for (const auto& b : brakes)
        EXPECT_NEAR(O::brakeFraction(b.lon, b.scale), b.fill, 1e-12) << b.lon.value_or(99);
    EXPECT_FALSE(O::throttleOn(0.05));
    EXPECT_TRUE(O::throttleOn(0.06));
    EXPECT_FALSE(O::throttleOn(std::nullopt));
    // Both parts are fractions of the meter's radius: x is -1.2 / 2 = -0.6 and y is -0.5 / 2 =
    // -0.25. Screen y grows downwards, so braking moves the dot up. Each axis is clamped by
    // itself, which is why -9 and 9 end at the corner (1, 1).
    const QPointF dot = O::dotOffset(1.2, -0.5, 2);
    EXPECT_DOUBLE_EQ(dot.x() * 12, -7.2);  // left of the centre
    EXPECT_DOUBLE_EQ(dot.y() * 12, -3);    // above it
    EXPECT_EQ(O::dotOffset(-9, 9, 2), QPointF(1, 1));
    EXPECT_EQ(O::dotOffset(std::nullopt, std::nullopt, 3), QPointF(0, 0));
}

TEST(OverlayShades, WhichRowsAreShaded) {
    OnboardStatSet map;
    map.insert(OnboardStat::map);
    EXPECT_FALSE(O::lowerShade(map));
    EXPECT_FALSE(O::upperShade(map));
    OnboardStatSet lap;
    lap.insert(OnboardStat::lap);
    EXPECT_TRUE(O::upperShade(lap));
    EXPECT_FALSE(O::lowerShade(lap));
    OnboardStatSet throttle;
    throttle.insert(OnboardStat::throttle);
    EXPECT_TRUE(O::lowerShade(throttle));
}

// The lap clock over a white picture (a bright sky): on its dark backing at every width, its
// figures growing with the picture and never below 11 px.
TEST(OverlayClock, ReadableOnABrightPictureAndScaledWithIt) {
    OnboardOverlay::Input in;
    in.stats.insert(OnboardStat::lap);
    in.values.lapTime = 23.456;
    double last = 0;
    for (const int width : {200, 300, 600, 900}) {
        SCOPED_TRACE(width);
        const double f = O::factor(width);
        const double size = O::topSize(f);
        EXPECT_GE(size, 11);
        // Equal sizes are allowed because the factor stops growing at its upper limit, so the
        // widest pictures may share one size.
        EXPECT_GE(size, last);
        last = size;
        QImage picture(width, width * 9 / 16, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        {
            // The painter lives in its own block so that it has finished with the image before
            // pixels are read from it.
            QPainter p(&picture);
            O::paint(p, QRectF(picture.rect()), in);
        }
        // Left of the figures, inside the backing, half way down the figures.
        const QPoint inside(int(std::lround(7 * f - 2 * f)), int(std::lround(5 * f + size / 2)));
        EXPECT_LT(qGray(picture.pixel(inside)), 100) << inside.x() << "," << inside.y();
        // Beyond the backing the picture shows through the shade alone.
        const QPoint beyond(width / 2, int(std::lround(5 * f + size / 2)));
        EXPECT_GT(qGray(picture.pixel(beyond)), 120);
    }
}

// Speed, engine speed and the acceleration over a white picture (a white kerb): each on a dark
// backing at every width, their units never under 10 px.
TEST(OverlayReadouts, ReadableOnABrightPicture) {
    OnboardOverlay::Input in;
    for (const OnboardStat s : {OnboardStat::speed, OnboardStat::rpm, OnboardStat::g})
        in.stats.insert(s);
    in.values.speed = 82;
    in.values.rpm = 13764;
    in.values.lat = 0.4;
    in.values.lon = 0.1;
    in.scale.rpm = 15000;
    in.scale.g = 2;
    for (const int width : {200, 300, 600, 900}) {
        SCOPED_TRACE(width);
        const double f = O::factor(width);
        // At width 200 the factor is 0.72, so 11 * f is only 7.92; the floor of 10 has to take
        // over there.
        EXPECT_GE(O::unitSize(11 * f), 10);
        EXPECT_GE(O::unitSize(10 * f), 10);
        const int height = width * 9 / 16;
        QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        {
            QPainter p(&picture);
            O::paint(p, QRectF(picture.rect()), in);
        }
        // The share of dark pixels in a strip along the bottom: under the speed and engine speed
        // (the left half), and left of the acceleration meter.
        const auto darkShare = [&](int x0, int x1, double top, double bottom) {
            const int y0 = height - int(std::lround(top * f));
            const int y1 = height - int(std::lround(bottom * f));
            int dark = 0, all = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++all)
                    if (qGray(picture.pixel(x, y)) < 110) ++dark;
            // An empty strip reports 0, which fails the checks below instead of dividing by zero.
            return all ? double(dark) / all : 0.0;
        };
        EXPECT_GT(darkShare(int(8 * f), int(60 * f), 22, 6), 0.4);
        const int meter = width - int(std::lround((7 + 24 + 4) * f));
        EXPECT_GT(darkShare(meter - int(std::lround(14 * f)), meter, 22, 15), 0.4);
    }
}

// With 300 points they lie one metre apart, and index, time and distance are the same number. The
// lap stops one step short of its start, so no point is doubled.
LapTrace square(int points) {
    LapTrace t;
    // A square 100 m wide, 50 m high, walked anticlockwise from the bottom left.
    for (int i = 0; i < points; ++i) {
        const double s = 300.0 * i / points;
        double x = 0, y = 0;
        if (s < 100) x = s;
        else if (s < 150) x = 100, y = s - 100;
        else if (s < 250) x = 250 - s, y = 50;
        else y = 300 - s;
        t.x.push_back(x);
        t.y.push_back(y);
        t.time.push_back(i);
        t.distance.push_back(s);
    }
    return t;
}

TEST(OverlayOutline, FittedAgainstTheRightEdgeAndCentredVertically) {
    const LapTrace t = square(300);
    // The box is 40 wide with 2.5 kept free on each side, leaving 35 for the 100 m width. The 50 m
    // height then becomes 17.5, centred on 20.
    const O::Outline o = O::outline(t, 0, QSizeF(40, 40), 0);
    ASSERT_EQ(o.path.size(), 75);  // every fourth point
    const QRectF box = o.path.boundingRect();
    EXPECT_NEAR(box.right(), 37.5, 1e-9);         // 2.5 inside the right edge
    EXPECT_NEAR(box.width(), 35, 0.5);             // k = 35 / 100
    EXPECT_NEAR(box.center().y(), 20, 1e-9);
    // y up on screen: the start (bottom left of the plane) is drawn at the bottom left.
    EXPECT_NEAR(o.marker->x(), box.left(), 1e-9);
    EXPECT_NEAR(o.marker->y(), box.bottom(), 1e-9);
    // Beyond the last point: the last point. Turned by 90°: taller than wide.
    const O::Outline last = O::outline(t, 0, QSizeF(40, 40), 5000);
    EXPECT_NEAR(last.marker->x(), O::outline(t, 0, QSizeF(40, 40), 299).marker->x(), 1e-9);
    const QRectF turned = O::outline(t, 90, QSizeF(40, 40), 0).path.boundingRect();
    EXPECT_GT(turned.height(), turned.width());
    // Two points enclose nothing, so no outline is drawn for them.
    EXPECT_TRUE(O::outline(square(2), 0, QSizeF(40, 40), 0).path.isEmpty());
}

}  // namespace
