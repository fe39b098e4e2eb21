// Components in their states: the palette and theme, progress bars with fractions out of range,
// the switch and its accessible value, pills, the main button's clicks and Return, banners that
// wrap, fields, password rules, the code boxes (only ASCII digits), icons and the accessible
// names of icon-only controls.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <limits>

#include "ZavoraUI/kit/Banner.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Field.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/OrangeSwitch.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PasswordChecks.h"
#include "ZavoraUI/kit/Pill.h"
#include "ZavoraUI/kit/ProgressBar.h"
#include "ZavoraUI/kit/Theme.h"

using namespace zavora;

namespace {
// NaN fails every ordered comparison, so a clamp made of two range checks can let it through; the
// progress cases use it to pin that down.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// grab() paints the widget without it having to be shown first, and the fixed ARGB32 format gives
// the pixel checks one layout to read. Sample points in the tests are image pixels, which equal
// widget coordinates at a device pixel ratio of 1.
QImage shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// Each channel is compared on its own: against a red of 242, a red of 236 passes at the default
// tolerance and 235 fails. Alpha is left out, so a transparent black pixel also counts as black.
bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Uses the default tolerance of 6, so edge pixels blended further towards the background are not
// counted. Callers therefore compare a count with zero or with another count, not with an exact
// area.
int countColour(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) n += near(image.pixelColor(x, y), colour) ? 1 : 0;
    }
    return n;
}

// A widget shown in a window of its own on the offscreen platform, with focus.
void showActive(QWidget& w) {
    w.show();
    // Key events and hasFocus() depend on the window being active, so activation is requested
    // after show() and waited for before a test sends keys.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
}
}  // namespace

// Six states share four colours in each look: connected and done are one green, searching and
// connecting one orange, and downloading keeps the same orange in light and dark.
TEST(Palette, DeviceStateColours) {
    struct Case {
        DeviceState state;
        QColor light;
        QColor dark;
    };
    const Case cases[] = {
        {DeviceState::connected, QColor(0x14, 0x8C, 0x3D), QColor(0x4D, 0xD9, 0x73)},
        {DeviceState::done, QColor(0x14, 0x8C, 0x3D), QColor(0x4D, 0xD9, 0x73)},
        {DeviceState::downloading, QColor(0xF2, 0x6B, 0x1D), QColor(0xF2, 0x6B, 0x1D)},
        {DeviceState::offline, QColor(0x7A, 0x7A, 0x7A), QColor(0x9E, 0x9E, 0x9E)},
        {DeviceState::searching, QColor(0xCC, 0x57, 0x00), QColor(0xFF, 0x9E, 0x4D)},
        {DeviceState::connecting, QColor(0xCC, 0x57, 0x00), QColor(0xFF, 0x9E, 0x4D)},
    };
    for (const Case& c : cases) {
        // The title is streamed because the checks run in a loop; without it a failure would not
        // say which state it belongs to.
        EXPECT_EQ(Palette{false}.color(c.state), c.light) << c.state.title().toStdString();
        EXPECT_EQ(Palette{true}.color(c.state), c.dark) << c.state.title().toStdString();
    }
    EXPECT_EQ(Palette::orangeDeep(), QColor(0x9E, 0x40, 0x0A));
}

// The theme is one instance shared by the whole test program. The first count of 1 needs it to be
// light on entry, and the test leaves it light again, which later tests that look for
// light-palette colours in rendered widgets rely on.
TEST(Theme, SwitchingAppliesThePaletteOnceAndWidgetsFollowIt) {
    Theme& theme = Theme::instance();
    QSignalSpy spy(&theme, &Theme::themeChanged);
    QWidget w;
    theme.setDark(true);
    // Setting the value it already has must emit nothing, so the count below is 1 after two calls.
    theme.setDark(true);
    QCoreApplication::processEvents();  // widgets take the new palette from their events
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x17, 0x17, 0x17));
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(0x22, 0x22, 0x22));
    EXPECT_TRUE(Palette::of(&w).dark);
    theme.setDark(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xF9, 0xF9, 0xF9));
    EXPECT_FALSE(Palette::of(&w).dark);
    // A subtree that forces the dark look is dark whatever the application's appearance.
    w.setPalette(Theme::qpalette(true));
    EXPECT_TRUE(Palette::of(&w).dark);
    // Fusion, under the kit's focus ring.
    const auto* proxy = qobject_cast<const QProxyStyle*>(QApplication::style());
    // An assertion rather than an expectation, because the next line dereferences the proxy.
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->baseStyle()->name().toLower(), QStringLiteral("fusion"));
}

TEST(ProgressBar, FractionsAreKeptWithinZeroAndOne) {
    struct Case {
        double fraction;
        double fill;  // of a 200 px bar
        int percent;
    };
    // Fractions are clamped first: -0.2 acts as 0 and 1.7 as 1, positive infinity fills the bar,
    // and NaN counts as nothing done. The percentage is cut, not rounded: 0.999 fills 199.8 of 200
    // px yet reads 99, so a bar that is almost finished does not claim to be complete.
    const Case cases[] = {{-0.2, 0, 0},       {0, 0, 0},       {0.25, 50, 25},
                          {0.999, 199.8, 99}, {1, 200, 100},   {1.7, 200, 100},
                          {notANumber, 0, 0}, {inf, 200, 100}, {-inf, 0, 0}};
    for (const Case& c : cases) {
        // Compared within a few units in the last place, since a product such as 200 * 0.999 need
        // not be exact in binary.
        EXPECT_DOUBLE_EQ(ProgressBar::fillWidth(200, c.fraction), c.fill) << c.fraction;
        EXPECT_EQ(ProgressBar::percent(c.fraction), c.percent) << c.fraction;
    }
    // A NaN width gives 0 as well, even though the fraction is valid, so no NaN reaches the
    // drawing geometry.
    EXPECT_EQ(ProgressBar::fillWidth(notANumber, 0.5), 0);
}

TEST(ProgressBar, DrawsNoOrangeBelowZeroAndTheFullWidthAboveOne) {
    ProgressBar bar(-0.2);
    // Black is far from orange in the red and green channels, so whatever counts as orange below
    // can only be fill, not track.
    bar.setTrack(Qt::black);
    bar.resize(200, 6);
    // Zero pixels, not just few: an empty bar must not leave even a sliver of a fill's end behind.
    EXPECT_EQ(countColour(shot(bar), Palette::orange()), 0);
    bar.setFraction(1.7);
    const QImage full = shot(bar);
    // Row 3 of 6 and a few pixels in from either end, which keeps the samples off the bar's outer
    // edges.
    EXPECT_TRUE(near(full.pixelColor(196, 3), Palette::orange()));
    EXPECT_TRUE(near(full.pixelColor(4, 3), Palette::orange()));
    bar.setFraction(0.5);
    const QImage half = shot(bar);
    // Half of 200 px ends the fill at 100, so the two samples sit 10 px to either side of the
    // boundary.
    EXPECT_TRUE(near(half.pixelColor(90, 3), Palette::orange()));
    EXPECT_TRUE(near(half.pixelColor(110, 3), Qt::black));
}

TEST(OrangeSwitch, TogglesFollowsItsValueAndSaysLigadoOrDesligado) {
    OrangeSwitch sw(QStringLiteral("Download automático"));
    QSignalSpy toggled(&sw, &QAbstractButton::toggled);
    // The interface is fetched once and asked again after each change, so its name, value and
    // state must be read live from the switch rather than copied when it was created.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&sw);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Download automático"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("desligado"));
    EXPECT_FALSE(a->state().checked);
    QTest::mouseClick(&sw, Qt::LeftButton);
    EXPECT_TRUE(sw.isChecked());
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("ligado"));
    EXPECT_TRUE(a->state().checked);

    // Changed from elsewhere: the knob moves at once (white at the trailing end).
    sw.setChecked(false);
    // No events run between setChecked and the picture, so a knob that was still sliding would be
    // caught at its old place.
    QImage off = shot(sw);
    EXPECT_TRUE(near(off.pixelColor(11, 11), Qt::white));
    EXPECT_FALSE(near(off.pixelColor(29, 11), Qt::white));
    sw.setChecked(true);
    QImage on = shot(sw);
    EXPECT_TRUE(near(on.pixelColor(29, 11), Qt::white));
    // The knob has left the leading end by now, so x = 8 shows the bare track, which is orange
    // when the switch is on.
    EXPECT_TRUE(near(on.pixelColor(8, 11), Palette::orange()));
    // The accessible press action clicks it.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(sw.isChecked());
}

TEST(Pill, SolidAndTintedColoursAndSize) {
    const QColor green(0x14, 0x8C, 0x3D);
    EXPECT_EQ(Pill::foreground(green, true), QColor(Qt::white));
    EXPECT_EQ(Pill::background(green, true), green);
    // A tinted pill's text is its colour, deepened until it reads at 4.5:1 on its tint.
    const QColor onTint = Pill::foreground(green, false, Qt::white);
    // A contrast ratio needs opaque colours, so the translucent tint is first blended over white.
    // At about 0.18 alpha the green 20, 140, 61 becomes roughly 213, 234, 220, and the text is
    // measured against that.
    EXPECT_GE(Contrast::ratio(onTint, Contrast::over(Pill::background(green, false), Qt::white)),
              4.5);
    EXPECT_GT(onTint.green(), onTint.red());  // still a green
    // QColor stores alpha as an integer, so 0.18 need not come back exactly.
    EXPECT_NEAR(Pill::background(green, false).alphaF(), 0.18, 0.01);
    const QSize plain = Pill::sizeFor(QStringLiteral("Baixada"), false);
    const QSize withIcon = Pill::sizeFor(QStringLiteral("Baixada"), true);
    // The text is the same in both sizes, so the difference is just what an icon adds: 16 px.
    EXPECT_EQ(withIcon.width() - plain.width(), 12 + 4);
    // The height is derived from the pill's own font metrics, so the expectation holds whichever
    // font the machine supplies.
    EXPECT_EQ(plain.height(), QFontMetrics(Pill::font()).height() + 6);

    Pill solid(QStringLiteral("Nova"), Palette::orange(), true);
    solid.resize(solid.sizeHint());
    // Sampled near the left edge at half height, to hit the background ahead of the text.
    EXPECT_TRUE(near(shot(solid).pixelColor(3, solid.height() / 2), Palette::orange()));
}

TEST(MainButton, ClicksAndReturnOnlyWhileEnabled) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* button = new MainButton(QStringLiteral("Entrar"));
    // Adding the widgets to the layout makes them children of the window, which deletes them when
    // it goes out of scope.
    layout->addWidget(edit);
    layout->addWidget(button);
    button->bindReturn(&window);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    showActive(window);
    // Return has to start from the field: with focus on the button, the test would not show that
    // the window-wide binding works.
    edit->setFocus();

    button->setEnabled(false);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);

    button->setBusy(true);  // busy and disabled: spinner on opaque orange, still no clicks
    // The arguments are enabled, then busy. Busy wins over disabled, so the fill stays at 1.0
    // here, while the same disabled button without the spinner drops to 0.4 below.
    EXPECT_EQ(MainButton::fillOpacity(false, true), 1.0);
    EXPECT_TRUE(near(shot(*button).pixelColor(12, 22), Palette::orange()));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 0);

    button->setBusy(false);
    EXPECT_EQ(MainButton::fillOpacity(false, false), 0.4);
    // The spy adds up over the whole test. From here each input must add exactly one click: Return
    // makes 1, keypad Enter 2 and the mouse 3. A key handled by both the binding and the button
    // would show up as an extra click.
    button->setEnabled(true);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(clicked.count(), 2);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 3);
    EXPECT_GE(button->height(), 44);
}

// In a form whose main action answers Return, a focused link or icon button still takes Return
// itself: the form neither acts nor swallows the key (its action disabled).
TEST(MainButton, ReturnOnAFocusedLinkOrIconButtonPressesThatButtonNotTheFormsAction) {
    // Both states are needed, because a bound but disabled action could still eat the key before
    // the focused button sees it. A new window and new spies each time round start the counts from
    // zero.
    for (const bool mainEnabled : {false, true}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* edit = new QLineEdit;
        auto* main = new MainButton(QStringLiteral("Entrar"));
        auto* link = new LinkButton(QStringLiteral("Recebi um convite: criar conta"));
        auto* icon = new IconButton(QStringLiteral("eye"), QStringLiteral("Mostrar a senha"));
        layout->addWidget(edit);
        layout->addWidget(main);
        layout->addWidget(link);
        layout->addWidget(icon);
        main->bindReturn(&window);
        main->setEnabled(mainEnabled);
        QSignalSpy mainClicks(main, &QAbstractButton::clicked);
        QSignalSpy linkClicks(link, &QAbstractButton::clicked);
        QSignalSpy iconClicks(icon, &QAbstractButton::clicked);
        showActive(window);
        const std::string why = mainEnabled ? "action enabled" : "action disabled";
        // Return and the keypad's Enter are different key codes. Each of the two goes once to the
        // link and once to the icon button, hence the expected 2 clicks on each.
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            link->setFocus(Qt::TabFocusReason);
            QTest::keyClick(link, key);
            icon->setFocus(Qt::TabFocusReason);
            QTest::keyClick(icon, key);
        }
        EXPECT_EQ(linkClicks.count(), 2) << why;
        EXPECT_EQ(iconClicks.count(), 2) << why;
        EXPECT_EQ(mainClicks.count(), 0) << why;
        // From the field, Return is still the form's.
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(edit, Qt::Key_Return);
        // Also shows that the binding was live all along, so the zero above comes from the focused
        // button taking the key and not from a binding that does nothing.
        EXPECT_EQ(mainClicks.count(), mainEnabled ? 1 : 0) << why;
    }
}

TEST(Banner, ALongTextWrapsAndGrowsInsteadOfBeingCut) {
    Banner shortOne(QStringLiteral("E-mail ou senha incorretos."), Qt::red);
    Banner longOne(QString(QStringLiteral("Sem conexão com a internet. ")).repeated(12), Qt::red);
    shortOne.setFixedWidth(300);
    longOne.setFixedWidth(300);
    // The layout is asked for its height at a given width, so the banners need not be shown.
    const int shortHeight = shortOne.layout()->heightForWidth(300);
    const int longHeight = longOne.layout()->heightForWidth(300);
    // Half as much again as the short banner is a loose bound that leaves room for different
    // fonts. A short height of 40 would put the limit at 60, while the long text repeats a
    // 28-character sentence 12 times and needs several lines at 300 px.
    EXPECT_GT(longHeight, 3 * shortHeight / 2);
    // Markup from a server is shown as text.
    Banner markup(QStringLiteral("<b>negrito</b>"), Qt::red);
    // QLabel's default format detects rich text by itself and would turn the tags into bold, so
    // plain text has to be set explicitly.
    EXPECT_EQ(markup.findChild<QLabel*>()->textFormat(), Qt::PlainText);
}

// The field is given a container here, not the entry itself, so it has to find the QLineEdit
// inside the row to style it and to make it the label's buddy.
TEST(Field, APasswordRowKeepsTheBoxHeightAndThePlainEntry) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    h->addWidget(password);
    h->addWidget(new IconButton(QStringLiteral("eye"), QStringLiteral("Mostrar a senha")));
    Field field(QStringLiteral("Senha"), row);
    field.resize(320, field.sizeHint().height());
    // Child heights are settled only once the layout has run, so the field is shown and events are
    // processed before anything is measured.
    field.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(password->hasFrame());
    EXPECT_EQ(password->font().pixelSize(), 14);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field.label()->text(), QStringLiteral("Senha"));
    EXPECT_EQ(field.label()->buddy(), password);
    // The field has put the row inside a box of its own, and that box, the row's new parent, is
    // what must be 44 px high.
    EXPECT_EQ(row->parentWidget()->height(), 44);
    EXPECT_EQ(field.label()->textFormat(), Qt::PlainText);
}

TEST(PasswordChecks, RulesDrawGreenTicksOnlyWhenMet) {
    PasswordChecks checks;
    checks.resize(checks.sizeHint());
    // Looks for the light palette's green, so the checks must be drawn while the application is in
    // its light look.
    const QColor green = Palette{false}.green();
    EXPECT_EQ(countColour(shot(checks), green), 0);
    EXPECT_EQ(checks.accessibleDescription(),
              QStringLiteral("8 ou mais: não; letras: não; números: não"));
    checks.setFlags({true, true, true});
    const int all = countColour(shot(checks), green);
    // The flags follow the order of the description: length, letters, digits. Dropping the last
    // one must remove some green but not all of it; only the relation is checked, as the exact
    // pixel count depends on how the ticks are rendered.
    checks.setFlags({true, true, false});
    const int two = countColour(shot(checks), green);
    EXPECT_GT(all, two);
    EXPECT_GT(two, 0);
    EXPECT_EQ(checks.accessibleDescription(),
              QStringLiteral("8 ou mais: sim; letras: sim; números: não"));
}

TEST(CodeBoxes, KeepsOnlyAsciiDigitsAtMostSix) {
    struct Case {
        QString typed;
        QString code;
    };
    // Filtering comes before the cut to six: "1a2b3c4d5e6f" cut first would leave only 123. The
    // digit test must be the range 0 to 9, because Unicode-aware checks such as QChar::isDigit
    // also accept Arabic-Indic and full-width digits.
    const Case cases[] = {
        {QStringLiteral("123456"), QStringLiteral("123456")},
        {QStringLiteral("123 456"), QStringLiteral("123456")},
        {QStringLiteral("123-456"), QStringLiteral("123456")},
        {QStringLiteral("1a2b3c4d5e6f"), QStringLiteral("123456")},
        {QStringLiteral("12345678"), QStringLiteral("123456")},
        {QStringLiteral("\u0661\u0662\u0663"), QString()},  // Arabic-Indic digits
        {QStringLiteral("\uFF11\uFF12"), QString()},        // full-width digits
        {QStringLiteral("\u00B2\u00B3"), QString()},        // superscripts
        {QStringLiteral("abc"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodeBoxes::clean(c.typed), c.code) << c.typed.toStdString();
    // The active box is the one the next digit goes into, so it equals the number of digits typed.
    // With all six in there is no box 6, and the last one, 5, stays active.
    EXPECT_EQ(CodeBoxes::activeBox(0), 0);
    EXPECT_EQ(CodeBoxes::activeBox(2), 2);
    EXPECT_EQ(CodeBoxes::activeBox(6), 5);
}

TEST(CodeBoxes, TypingAndPastingGoThroughTheCleanerAndSubmitAtSixDigits) {
    CodeBoxes boxes;
    QSignalSpy submitted(&boxes, &CodeBoxes::submitted);
    showActive(boxes);
    EXPECT_TRUE(boxes.entry()->hasFocus());  // takes focus when first shown
    EXPECT_EQ(boxes.accessibleName(), QStringLiteral("Código de 6 dígitos"));
    EXPECT_EQ(boxes.entry()->accessibleName(), QStringLiteral("Código de 6 dígitos"));

    QTest::keyClicks(boxes.entry(), QStringLiteral("4x8"));
    EXPECT_EQ(boxes.code(), QStringLiteral("48"));
    // The entry's own text must be rewritten too, not only the code: a leftover x would put the
    // cursor and Backspace out of step with the boxes.
    EXPECT_EQ(boxes.entry()->text(), QStringLiteral("48"));
    // With focus and two digits, box 2 is outlined in orange; box 0 is not.
    const QImage two = shot(boxes);
    auto outline = [](const QImage& image, int box) {
        // Boxes start 54 px apart and the sample lies 1 px inside the left edge, so box 2 is read
        // at x = 109 and box 5 at x = 271. The wider tolerance of 30 allows for a thin outline
        // blended with its surroundings.
        return near(image.pixelColor(box * 54 + 1, 27), Palette::orange(), 30);
    };
    EXPECT_TRUE(outline(two, 2));
    EXPECT_FALSE(outline(two, 0));
    QTest::keyClick(boxes.entry(), Qt::Key_Backspace);
    EXPECT_EQ(boxes.code(), QStringLiteral("4"));
    EXPECT_EQ(submitted.count(), 0);

    boxes.entry()->clear();
    // The first six characters of this text hold no digit at all, so a length limit on the entry
    // that acted before the cleaner would leave an empty code.
    QApplication::clipboard()->setText(QStringLiteral("código: 1a2b3c4d5e6f"));
    boxes.entry()->paste();
    EXPECT_EQ(boxes.code(), QStringLiteral("123456"));
    // At least one, since the test does not fix how often a single paste may submit. The next step
    // therefore counts from a remembered value and asks Return for exactly one more.
    EXPECT_GE(submitted.count(), 1);
    const QImage six = shot(boxes);
    EXPECT_TRUE(outline(six, 5));

    const int before = submitted.count();
    QTest::keyClick(boxes.entry(), Qt::Key_Return);
    EXPECT_EQ(submitted.count(), before + 1);

    boxes.entry()->clearFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(outline(shot(boxes), 5));  // without focus no box is lit
}

TEST(Icons, EverySymbolRendersTintedInTheColourAsked) {
    const QStringList names = Icons::symbols();
    // Guards the loop: with an empty list every check inside it would be skipped and the test
    // would pass.
    EXPECT_GE(names.size(), 60);
    for (const QString& name : names) {
        const QPixmap pm = Icons::pixmap(name, 24, QColor(0x12, 0x34, 0x56));
        ASSERT_FALSE(pm.isNull()) << name.toStdString();
        const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        bool tinted = true;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only fully opaque pixels are compared. Edge pixels with partial alpha lose
                // precision when colours are stored premultiplied, so their colour may be slightly
                // off.
                if (c.alpha() == 255) {
                    ++opaque;
                    tinted = tinted && c == QColor(0x12, 0x34, 0x56);
                }
            }
        }
        // Without an opaque pixel the tint flag would keep its initial true, so a blank picture
        // must fail here.
        EXPECT_GT(opaque, 0) << name.toStdString();
        EXPECT_TRUE(tinted) << name.toStdString();
    }
    EXPECT_TRUE(Icons::pixmap(QStringLiteral("nao.existe"), 24, Qt::black).isNull());
    // A name that climbs out of its folder to a font gives a null pixmap, just as an unknown name
    // does.
    EXPECT_TRUE(
        Icons::pixmap(QStringLiteral("../fonts/IBMPlexSans-Regular"), 24, Qt::black).isNull());
    // A plain name and a dotted symbol name resolve to the same file, so callers may use either.
    EXPECT_EQ(Icons::fileFor(QStringLiteral("download")), QStringLiteral("download"));
    EXPECT_EQ(Icons::fileFor(QStringLiteral("square.and.arrow.down")), QStringLiteral("download"));
    EXPECT_FALSE(Icons::icon(QStringLiteral("gearshape")).isNull());
}

TEST(Accessibility, IconOnlyControlsAndTheMarkHaveNames) {
    IconButton eye(QStringLiteral("eye"), QStringLiteral("Mostrar a senha"));
    EXPECT_EQ(eye.accessibleName(), QStringLiteral("Mostrar a senha"));
    EXPECT_EQ(eye.toolTip(), QStringLiteral("Mostrar a senha"));
    // One call has to change both the accessible name and the tooltip; if only one followed, the
    // button would show one action and announce another.
    eye.setHelp(QStringLiteral("Esconder a senha"));
    EXPECT_EQ(eye.accessibleName(), QStringLiteral("Esconder a senha"));
    EXPECT_EQ(eye.toolTip(), QStringLiteral("Esconder a senha"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&eye);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Esconder a senha"));

    MarcaSimbolo mark(44);
    EXPECT_EQ(mark.accessibleName(), QStringLiteral("Velmora"));
    OrangeSwitch sw(QStringLiteral("Somente voltas válidas"));
    EXPECT_EQ(sw.accessibleName(), QStringLiteral("Somente voltas válidas"));
    LinkButton link(QStringLiteral("Esqueci a senha"));
    // Asked through the accessibility interface because the link is given only its visible text,
    // and the interface is where that text becomes the name.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&link)->text(QAccessible::Name),
              QStringLiteral("Esqueci a senha"));
}
