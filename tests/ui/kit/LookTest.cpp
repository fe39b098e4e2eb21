// What makes the kit readable and usable by keyboard in both appearances: contrast of text on
// coloured fills (white where it reads, the dark text where it does not), the focus ring (an
// outline in the focus colour, distinct from a checked control's accent), disabled controls that
// look disabled on the dark appearance too, the alerts' look, and signed differences.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <limits>

#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Field.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/kit/MessageLook.h"
#include "ZavoraUI/kit/OrangeSwitch.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PopupAccessibility.h"
#include "ZavoraUI/kit/Pill.h"
#include "ZavoraUI/kit/Theme.h"

using namespace zavora;

namespace {

// Compares each of the three channels on its own and ignores alpha: at the default tolerance a
// channel that is 10 off passes and one that is 11 off fails, however close the other two are.
bool nearColor(QColor a, QColor b, int tolerance = 10) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Counts pixels of the image, not of the widget, so on a scaled display the counts grow with the
// device pixel ratio. A wider tolerance makes a check for zero pixels stricter and a check for
// many pixels looser.
int countNear(const QImage& image, const QColor& colour, int tolerance = 10) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += nearColor(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// A widget in a window of its own, painted in one appearance, focused or not.
QImage look(QWidget& w, bool dark, bool focused) {
    // The widget's own palette is what makes a case dark or light: the test environment installs
    // the light theme for the whole run, and nothing else here is told of `dark`.
    w.setPalette(Theme::qpalette(dark));
    w.show();
    // A widget has the keyboard focus only while its window is the active one, so the window is
    // activated, and waited for, before the focus is given.
    QApplication::setActiveWindow(&w);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    if (focused) {
        // The Tab reason makes this the focus a keyboard user gets, as opposed to one given by a
        // click.
        w.setFocus(Qt::TabFocusReason);
    } else {
        // Activating a window can hand the focus to the widget in it, and some tests draw the same
        // widget focused first, so the focus has to be taken away for the plain picture.
        w.clearFocus();
    }
    QCoreApplication::processEvents();
    // The fixed format gives each test the same kind of pixels to read, whatever format the
    // platform's pixmap has.
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(Contrast, RatiosFollowTheWcagFormula) {
    EXPECT_NEAR(Contrast::ratio(Qt::white, Qt::black), 21.0, 0.01);
    EXPECT_NEAR(Contrast::ratio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(Contrast::ratio(Qt::white, Qt::white), 1.0, 0.001);
    EXPECT_NEAR(Contrast::ratio(Qt::white, Palette::orange()), 3.0, 0.1);
    // The argument is the text's size in pixels, and the limit falls between 13 and 14: smaller
    // text needs 4.5:1, text from 14 px on gets by with 3:1.
    EXPECT_EQ(Contrast::needed(12), 4.5);
    EXPECT_EQ(Contrast::needed(13), 4.5);
    EXPECT_EQ(Contrast::needed(14), 3.0);
    // Black with alpha 128 over white leaves 255 × (255 − 128) / 255 = 127 in each channel.
    EXPECT_EQ(Contrast::over(QColor(0, 0, 0, 128), Qt::white).red(), 127);
}

// The fill alone does not settle the text colour: the same orange carries white at 14 px, where
// 3:1 is enough, and the dark text at 12 px, where about 3:1 falls short of 4.5:1.
TEST(Contrast, TextOnAColouredFillUsesTheDarkTextWhereWhiteCannotReachTheRatio) {
    struct Case {
        QColor fill;
        int px;
        bool white;
        const char* why;
    };
    const Palette light{false}, dark{true};
    const Case cases[] = {
        {dark.amber(), 12, false, "white on the dark appearance's amber measures about 2:1"},
        {dark.green(), 12, false, "white on the dark appearance's green measures about 1.8:1"},
        {Palette::orange(), 14, true, "a 14 px title on the accent needs 3:1"},
        {Palette::orange(), 12, false, "a 12 px label on the accent needs 4.5:1"},
        {light.doneGreen(), 12, true, "the deep done green carries white"},
        {light.red(), 12, true, "the light red carries white"},
    };
    // Each case checks both the choice and the ratio it reaches, so a change to a palette colour
    // that leaves the choice alone but makes the text too faint still fails.
    for (const Case& c : cases) {
        const QColor text = Contrast::textOn(c.fill, c.px);
        EXPECT_EQ(text == QColor(Qt::white), c.white) << c.why;
        EXPECT_GE(Contrast::ratio(text, c.fill), Contrast::needed(c.px)) << c.why;
    }
}

TEST(Contrast, ATintedPillsTextReachesTheRatioOnItsTint) {
    for (const bool dark : {false, true}) {
        const Palette p{dark};
        for (const QColor& colour : {p.amber(), p.green(), p.red(), p.grey(), p.doneGreen()}) {
            const QColor fg = Pill::foreground(colour, false, p.card());
            // A ratio has to be taken between colours as they are seen, so the pill's background
            // is first laid over the card it sits on.
            const QColor tint = Contrast::over(Pill::background(colour, false), p.card());
            EXPECT_GE(Contrast::ratio(fg, tint), 4.5) << colour.name().toStdString() << dark;
            // The bound is 4.5 where white or the dark text can reach it. On a colour where
            // neither can, say 4.0 and 4.3, it drops to the better of the two, 4.3, so the pill
            // must still pick that one.
            const QColor solidText = Pill::foreground(colour, true, p.card());
            // Solid pills: the better of white and the dark text.
            EXPECT_GE(Contrast::ratio(solidText, colour),
                      std::min(4.5, std::max(Contrast::ratio(Qt::white, colour),
                                             Contrast::ratio(Contrast::darkText(), colour))))
                << colour.name().toStdString() << dark;
        }
    }
}

// WCAG asks 3:1 of graphical parts such as a focus outline, less than the 4.5:1 of small text. The
// ring is measured on each surface a control may lie on, in both appearances.
TEST(Palette, TheFocusRingReachesThreeToOneOnEverySurfaceAndIsNotTheFillOfASelection) {
    for (const bool dark : {false, true}) {
        const Palette p{dark};
        for (const QColor& surface : {p.side(), p.detail(), p.card()})
            EXPECT_GE(Contrast::ratio(Look::focusRing(p), surface), 3.0) << dark;
        // The selection's fill is laid over the card before the comparison, so the ring is
        // compared with the colour a selected row really shows.
        EXPECT_NE(Look::focusRing(p), Contrast::over(p.marked(), p.card())) << dark;
        // The disabled text is fainter than the secondary text.
        EXPECT_LT(Contrast::ratio(Contrast::over(Look::disabledText(p), p.card()), p.card()),
                  Contrast::ratio(Contrast::over(p.secondaryText(), p.card()), p.card()))
            << dark;
    }
}

TEST(FocusRing, AFocusedIconButtonShowsARingAndACheckedOneDoesNot) {
    for (const bool dark : {false, true}) {
        const Palette p{dark};
        IconButton focused(QStringLiteral("sidebar.left"), QStringLiteral("Barra lateral"));
        // Checkable but left unchecked, so a ring found here can come only from the focus and not
        // from the checked state.
        focused.setCheckable(true);
        focused.resize(focused.sizeHint());
        const QImage ring = look(focused, dark, true);
        // The ring runs along the edges: the middle of the top edge, 2 px in.
        EXPECT_TRUE(nearColor(ring.pixelColor(ring.width() / 2, 2), Look::focusRing(p))) << dark;

        IconButton checked(QStringLiteral("sidebar.left"), QStringLiteral("Barra lateral"));
        checked.setCheckable(true);
        checked.setChecked(true);
        checked.resize(checked.sizeHint());
        // The opposite state of the first button, checked without focus, is read at the same spot,
        // so the two looks cannot be mistaken for each other.
        const QImage on = look(checked, dark, false);
        EXPECT_FALSE(nearColor(on.pixelColor(on.width() / 2, 2), Look::focusRing(p))) << dark;
        // Also shows that the button was painted at all: an empty picture would pass the check for
        // a missing ring. The tolerance of 30 takes in the blended edges of the icon's strokes.
        EXPECT_GT(countNear(on, Palette::orange(), 30), 0) << dark;  // the icon is accented
    }
}

TEST(FocusRing, LinksSwitchesAndFieldsShowTheRingOnlyWithFocus) {
    for (const bool dark : {false, true}) {
        const Palette p{dark};
        LinkButton link(QStringLiteral("Esqueci a senha"));
        link.resize(link.sizeHint());
        // The ring's left side, beside the text (the link's own colour may be the accent).
        const QImage linkRing = look(link, dark, true);
        EXPECT_TRUE(nearColor(linkRing.pixelColor(2, linkRing.height() / 2), Look::focusRing(p)))
            << dark;
        // The same link is drawn again after losing the focus, so this also shows that the ring
        // goes away and is not left over from the first picture.
        const QImage linkPlain = look(link, dark, false);
        EXPECT_FALSE(nearColor(linkPlain.pixelColor(2, linkPlain.height() / 2), Look::focusRing(p)))
            << dark;

        OrangeSwitch on(QStringLiteral("Download automático"));
        on.setChecked(true);
        // Around the orange track, in the switch's margin: the top-middle, 1 px down.
        const QImage ringed = look(on, dark, true);
        // One pixel from the edge the ring may be blended with what lies behind it, hence the
        // tolerance of 40. The check for its absence uses the same value, so the two stay exact
        // opposites.
        EXPECT_TRUE(nearColor(ringed.pixelColor(ringed.width() / 2, 1), Look::focusRing(p), 40)) << dark;
        const QImage plain = look(on, dark, false);
        EXPECT_FALSE(nearColor(plain.pixelColor(plain.width() / 2, 1), Look::focusRing(p), 40)) << dark;

        // look() would focus the widget it is given, but here the focus belongs on the line edit
        // inside the field, so the steps are repeated with a host window and the whole host is
        // grabbed.
        QWidget host;
        auto* edit = new QLineEdit;
        auto* field = new Field(QStringLiteral("E-mail"), edit, &host);
        field->resize(300, field->sizeHint().height());
        host.resize(300, field->sizeHint().height());
        host.setPalette(Theme::qpalette(dark));
        host.show();
        QApplication::setActiveWindow(&host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        edit->setFocus();
        QCoreApplication::processEvents();
        // Counts pixels because the outline's exact place is the field's own affair. On a field
        // 300 px wide the top edge of a ring alone exceeds 100, which a few blended pixels or a
        // text cursor would not.
        EXPECT_GT(countNear(host.grab().toImage(), Look::focusRing(p), 12), 100) << dark;
    }
}

// Return and the keypad's Enter each give one click, with Shift they give none, and a disabled
// button gives none. Space on the link shows that the added key did not replace the usual one.
TEST(Keys, EnterPressesAFocusedHandDrawnButtonAsSpaceDoes) {
    QWidget window;
    auto* icon = new IconButton(QStringLiteral("gearshape"), QStringLiteral("Ajustes"), &window);
    auto* link = new LinkButton(QStringLiteral("Esqueci a senha"), &window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        QAbstractButton* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool enabled;
        int clicks;
    };
    const Case cases[] = {
        {icon, Qt::Key_Return, Qt::NoModifier, true, 1},
        {icon, Qt::Key_Enter, Qt::KeypadModifier, true, 1},
        {icon, Qt::Key_Return, Qt::ShiftModifier, true, 0},
        {icon, Qt::Key_Return, Qt::NoModifier, false, 0},
        {link, Qt::Key_Return, Qt::NoModifier, true, 1},
        {link, Qt::Key_Space, Qt::NoModifier, true, 1},
    };
    for (const Case& c : cases) {
        // The cases share two buttons, so each sets the enabled state itself instead of inheriting
        // what the case before left. It comes before the focus, which a disabled widget cannot
        // take.
        c.button->setEnabled(c.enabled);
        c.button->setFocus(Qt::TabFocusReason);
        int clicks = 0;
        // The handler holds a reference to this round's `clicks`, so it must be disconnected
        // before the round ends; otherwise a later click would write to a variable that is gone
        // and be counted by several handlers.
        const auto connection =
            QObject::connect(c.button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        QTest::keyClick(c.button, c.key, c.modifiers);
        QObject::disconnect(connection);
        EXPECT_EQ(clicks, c.clicks) << c.button->metaObject()->className() << " " << c.key;
    }
}

TEST(Disabled, ADisabledMainButtonOrSwitchDrawsNoAccentInEitherAppearance) {
    for (const bool dark : {false, true}) {
        MainButton button(QStringLiteral("Entrar"));
        button.resize(200, 44);
        button.setEnabled(false);
        const QImage off = look(button, dark, false);
        // The wide tolerance of 40 rules out a slightly faded orange as well as the pure accent.
        EXPECT_EQ(countNear(off, Palette::orange(), 40), 0) << dark;
        // On the dark appearance its title is no longer white (a faded orange with a white
        // title read as usable).
        if (dark) EXPECT_EQ(countNear(off, Qt::white, 8), 0);
        button.setEnabled(true);
        // The same button enabled is the control: of its 200 × 44 = 8800 pixels more than 1000
        // must be orange, which takes a filled button and not merely an orange title or outline.
        EXPECT_GT(countNear(look(button, dark, false), Palette::orange(), 10), 1000) << dark;

        OrangeSwitch sw(QStringLiteral("Download automático"));
        // Checked first, because the checked state is the one that draws the orange track; an
        // unchecked switch would prove nothing about the accent.
        sw.setChecked(true);
        sw.setEnabled(false);
        EXPECT_EQ(countNear(look(sw, dark, false), Palette::orange(), 40), 0) << dark;
    }
}

// QPalette keeps separate colours for each state, and a plain Qt button takes the Disabled ones by
// itself when it is disabled. The theme therefore has to fill that group too, for the text and for
// the fill.
TEST(Disabled, TheThemeGivesDisabledButtonsTheirOwnFillAndText) {
    for (const bool dark : {false, true}) {
        const QPalette q = Theme::qpalette(dark);
        EXPECT_NE(q.color(QPalette::Disabled, QPalette::ButtonText),
                  q.color(QPalette::Active, QPalette::ButtonText));
        EXPECT_NE(q.color(QPalette::Disabled, QPalette::Button),
                  q.color(QPalette::Active, QPalette::Button));
        // Disabled text is closer to its button than enabled text is.
        EXPECT_LT(Contrast::ratio(q.color(QPalette::Disabled, QPalette::ButtonText),
                                  q.color(QPalette::Disabled, QPalette::Button)),
                  Contrast::ratio(q.color(QPalette::Active, QPalette::ButtonText),
                                  q.color(QPalette::Active, QPalette::Button)));
    }
}

TEST(MessageLook, AlertsUseTheSetsIconsPlainTextAndRoomForTheirTitle) {
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Importar sessões"));
    box.setIcon(QMessageBox::Warning);
    // The tags stand for a file name that looks like markup. A QMessageBox left to guess would
    // show it as bold text, so apply() must switch the label to plain text and show the name as it
    // is written.
    box.setText(QStringLiteral("<b>a_0001.xrz</b>"));
    box.setInformativeText(QStringLiteral("1 com erro"));
    MessageLook::apply(&box);
    box.show();
    QCoreApplication::processEvents();
    EXPECT_GE(box.width(), MessageLook::minimumWidth);
    // This is the object name Qt gives the label of the main text. The check stops the test if it
    // is not found, as the lines below use the pointer.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->font().pixelSize(), 15);
    ASSERT_FALSE(box.iconPixmap().isNull());
    // The icon is the set's warning triangle in amber, not the style's picture.
    EXPECT_GT(countNear(box.iconPixmap().toImage(), Palette::of(&box).amber(), 20), 50);
    // Applying again keeps the icon's meaning.
    MessageLook::apply(&box);
    // Setting a pixmap on a QMessageBox resets its icon() to NoIcon, so a second apply() that
    // relied on icon() alone would lose the warning sign.
    EXPECT_GT(countNear(box.iconPixmap().toImage(), Palette::of(&box).amber(), 20), 50);
    // A box without an icon must stay without one: the symbol's name is empty and no picture is
    // made from it.
    EXPECT_EQ(MessageLook::symbol(QMessageBox::NoIcon), QString());
    EXPECT_TRUE(MessageLook::pixmap(QMessageBox::NoIcon, Palette{false}).isNull());
}

namespace {

// The objects of `iface`'s tree that a screen reader is told have the focus.
void focusedIn(QAccessibleInterface* iface, QStringList& out) {
    // A child interface may be null, and the loop below passes children on unchecked, so this line
    // is what ends the walk there.
    if (!iface) return;
    // Each entry is the name, a slash and the role's number, so a container that wrongly reports
    // the focus is told apart from the control inside it even when the two share a name.
    if (iface->state().focused)
        out.append(iface->text(QAccessible::Name) + u'/' + QString::number(iface->role()));
    for (int i = 0; i < iface->childCount(); ++i) focusedIn(iface->child(i), out);
}

}  // namespace

// A screen reader is told of one control with the focus: in an alert its button, whether the
// focus is on the button it opened on or was moved to another by Tab, not also the row of buttons
// around it; in a scrolled field (the notes) the field, not also its viewport; in the code boxes
// their field, not also the boxes that hand it the focus.
TEST(MessageLook, AnAlertOrAFieldHasOneFocusedObject) {
    PopupAccessibility::install();
    // Returns a function that opens the alert later, once its case has a window. It captures by
    // value because the parameters are gone by the time it runs.
    const auto alert = [](QMessageBox::StandardButtons buttons, QMessageBox::StandardButton first,
                          int tabs) {
        return [=](QWidget* window) -> QWidget* {
            auto* box = new QMessageBox(window);
            box->setWindowTitle(QStringLiteral("Excluir sessões"));
            box->setText(QStringLiteral("Excluir 2 sessões?"));
            box->setStandardButtons(buttons);
            box->setDefaultButton(first);
            // The standard buttons' texts depend on the platform and the translation. Naming them
            // by role gives the names the cases expect: Cancel has the reject role and becomes
            // "Cancelar", Ok becomes "OK".
            for (QAbstractButton* b : box->buttons())
                b->setText(box->buttonRole(b) == QMessageBox::RejectRole
                               ? QStringLiteral("Cancelar")
                               : QStringLiteral("OK"));
            MessageLook::apply(box);
            // open() returns at once, where exec() would wait for the user and never reach the
            // lines that press Tab and read the focus.
            box->open();
            QApplication::setActiveWindow(box);
            QCoreApplication::processEvents();
            // The focused widget is asked for again in each round, since every Tab moves it. With
            // Cancelar as the default button, one Tab leads to OK.
            for (int i = 0; i < tabs; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            return box;
        };
    };
    struct Case {
        const char* name;
        // Returns the root of the tree to be read: the alert itself, or the window when the
        // control lies directly in it.
        std::function<QWidget*(QWidget* window)> open;  // what is read
        QString focused;
        QAccessible::Role role;
    } cases[] = {
        {"one button", alert(QMessageBox::Ok, QMessageBox::Ok, 0), QStringLiteral("OK"),
         QAccessible::Button},
        {"Cancelar first", alert(QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, 0),
         QStringLiteral("Cancelar"), QAccessible::Button},
        {"after Tab", alert(QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, 1),
         QStringLiteral("OK"), QAccessible::Button},
        {"notes",
         [](QWidget* window) -> QWidget* {
             auto* notes = new QPlainTextEdit(window);
             notes->setAccessibleName(QStringLiteral("Notas"));
             notes->setGeometry(10, 10, 200, 60);
             notes->show();
             QApplication::setActiveWindow(window);
             notes->setFocus(Qt::TabFocusReason);
             return window;
         },
         QStringLiteral("Notas"), QAccessible::EditableText},
        {"code boxes",
         [](QWidget* window) -> QWidget* {
             auto* code = new CodeBoxes(window);
             code->move(10, 10);
             code->show();
             QApplication::setActiveWindow(window);
             code->setFocus(Qt::TabFocusReason);
             return window;
         },
         QStringLiteral("Código de 6 dígitos"), QAccessible::EditableText},
    };
    for (const Case& c : cases) {
        // A new window for each case: what the case opens is its child and is destroyed with it,
        // so no focus or alert carries over to the next one.
        QWidget window;
        window.resize(600, 400);
        window.show();
        QWidget* read = c.open(&window);
        QCoreApplication::processEvents();
        // Tells a control that never got the focus apart from one whose focus is not reported to
        // the screen reader; both would give an empty list below.
        ASSERT_TRUE(QApplication::focusWidget()) << c.name;
        QStringList focused;
        focusedIn(QAccessible::queryAccessibleInterface(read), focused);
        // The whole list is compared, so a second focused object fails as surely as none. The
        // alert with one button must give just "OK/43", 43 being the number of
        // QAccessible::Button.
        EXPECT_EQ(focused, QStringList{c.focused + u'/' + QString::number(c.role)}) << c.name;
    }
}

// The sign follows the rounded figure, not the raw value: -0.04 with one decimal becomes 0,0 and
// loses its minus, while -2.04 becomes 2,0 and keeps it. An infinite value gives the placeholder
// for a missing one.
TEST(Fmt, SignedDifferencesUseTheMinusSignAndDropTheSignAtZero) {
    struct Case {
        double value;
        int decimals;
        const char* unit;
        QString text;
    };
    // U+2212 is the typographic minus, a different character from the hyphen on the keyboard, so a
    // text with a plain "-" fails.
    const QString minus = QString(QChar(0x2212));
    const Case cases[] = {
        {1.5, 1, "km/h", QStringLiteral("+1,5 km/h")},
        {-2.04, 1, "", minus + QStringLiteral("2,0")},
        {-0.04, 1, "", QStringLiteral("0,0")},
        {0.0, 2, "s", QStringLiteral("0,00 s")},
        {-0.0, 0, "", QStringLiteral("0")},
        {12.345, 0, "m", QStringLiteral("+12 m")},
        {std::numeric_limits<double>::infinity(), 1, "", Fmt::missing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fmt::signedDecimal(c.value, c.decimals, QString::fromUtf8(c.unit)), c.text)
            << c.value;
    // delta is the three-decimal form in seconds.
    EXPECT_EQ(Fmt::delta(-1.5), minus + QStringLiteral("1,500 s"));
    // Rounded to three decimals -0.0004 is zero, so the rule about the sign must hold through
    // delta() as well.
    EXPECT_EQ(Fmt::delta(-0.0004), QStringLiteral("0,000 s"));
}

TEST(Disabled, AProminentButtonIsOrangeWithReadableTextAndGreyWhenDisabled) {
    for (const bool dark : {false, true}) {
        QWidget host;
        // The host gets its palette before the button is made and styled, so the button inherits
        // the appearance under test; its colours are then read from the palette, without showing a
        // window.
        host.setPalette(Theme::qpalette(dark));
        auto* button = new QPushButton(QStringLiteral("Conectar"), &host);
        Look::prominent(button);
        const QPalette pal = button->palette();
        EXPECT_EQ(pal.color(QPalette::Active, QPalette::Button), Palette::orange()) << dark;
        EXPECT_GE(Contrast::ratio(pal.color(QPalette::Active, QPalette::ButtonText),
                                  Palette::orange()),
                  4.5)
            << dark;
        // Disabled: no orange at all.
        const QColor off = pal.color(QPalette::Disabled, QPalette::Button);
        // Red and blue lie close together in a grey and far apart in the orange, so their
        // difference tells the two apart without fixing the exact shade.
        EXPECT_LT(std::abs(off.red() - off.blue()), 10) << dark;  // a grey
        EXPECT_NE(pal.color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::white)) << dark;
    }
}

// The text is trimmed, its first letter made a capital and a full stop added unless it already
// ends in ".", "?" or "…". Blank input must stay empty and not turn into a lone full stop.
TEST(Fmt, AFragmentShownAloneBecomesASentence) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"e-mail ou senha errados", "E-mail ou senha errados."},
        {"  código errado ou vencido: peça outro ", "Código errado ou vencido: peça outro."},
        {"Sem conexão com a nuvem.", "Sem conexão com a nuvem."},
        {"já existe? ", "Já existe?"},
        {"aguarde…", "Aguarde…"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fmt::sentence(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
