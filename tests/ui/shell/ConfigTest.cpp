// The settings page's texts, its theme picker and switches, the appearance controller, and the
// settings window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QTest>

#include "Quiet.h"
#include "SettingsWindow.h"
#include "ZavoraUI/kit/OrangeSwitch.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Panes.h"
#include "ZavoraUI/kit/Theme.h"
#include "ZavoraUI/shell/Aparencia.h"
#include "ZavoraUI/shell/ConfigPage.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"

using namespace zavora;
using shelltest::Quiet;

// Checks the text helpers of the settings screen, then drives its widgets and reads the effect at
// the other end. What joins the parts is the Settings object: pickers and the sidebar write a key,
// and the page, the buttons and the AppearanceController follow that key. Tests that need stored
// state build their own Quiet and often write the key before creating the widget, so that the
// initial state is covered too. Theme::instance() is shared by the whole process, so the tests
// that read it put it in a known state first.
TEST(ConfigView, TextsOfThePathTheVersionAndTheLibrary) {
    EXPECT_EQ(ConfigView::displayPath("/home/ana/Documents/Zavora", "/home/ana"),
              QStringLiteral("~/Documents/Zavora"));
    EXPECT_EQ(ConfigView::displayPath("/home/ana", "/home/ana"), QStringLiteral("~"));
    // The home folder counts only as a whole path component: "/home/anabela" begins with the
    // characters of "/home/ana" but is another folder, so it stays as it is.
    EXPECT_EQ(ConfigView::displayPath("/home/anabela/Zavora", "/home/ana"),
              QStringLiteral("/home/anabela/Zavora"));
    // With "/" as the home every absolute path would match, so nothing is shortened.
    EXPECT_EQ(ConfigView::displayPath("/srv/Zavora", "/"), QStringLiteral("/srv/Zavora"));

    // Day, month, hour and minute are all single digits, so the expected text also proves the zero
    // padding: 5 March at 9:07 becomes "05/03/2025 09:07".
    const QDateTime built(QDate(2025, 3, 5), QTime(9, 7), Qt::LocalTime);
    EXPECT_EQ(ConfigView::versionText("2.3", built),
              QStringLiteral("Versão 2.3 · 05/03/2025 09:07"));
    // An empty version falls back to "1.0", and without a build date the " · " part goes too. The
    // next case shows that an invalid QDateTime counts as no date.
    EXPECT_EQ(ConfigView::versionText("", std::nullopt), QStringLiteral("Versão 1.0"));
    EXPECT_EQ(ConfigView::versionText("0.1.0", QDateTime()), QStringLiteral("Versão 0.1.0"));

    EXPECT_TRUE(ConfigView::libraryText(0, 0).startsWith(QStringLiteral("0 · 0")));
    // 3,400,000 bytes must read "3,4", with a decimal comma. Only the start is compared, which
    // leaves the rest of the text free to change.
    EXPECT_TRUE(ConfigView::libraryText(12, 3'400'000).startsWith(QStringLiteral("12 · 3,4")));
}

TEST(SidebarItem, TheCountShowsAndTheRowIsAButton) {
    SidebarItem item("Pilotos", "person.2");
    item.setCount(12);
    EXPECT_EQ(item.count(), 12);
    int clicks = 0;
    QObject::connect(&item, &SidebarItem::clicked, [&] { ++clicks; });
    item.resize(200, 30);
    QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(180, 15));  // the empty space counts
    QTest::keyClick(&item, Qt::Key_Space);
    // One click comes from the mouse and one from the Space key, so both routes must emit the same
    // signal.
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(item.accessibleName(), QStringLiteral("Pilotos"));
}

// Over the accessibility bus the three themes read as radio buttons, the chosen one checked.
TEST(ConfigView, TheThemesReadAsRadioButtonsWithTheChosenOneChecked) {
    Quiet q;
    // Stored before the picker exists, so the first check below covers the state read at
    // construction, not a later change.
    q.settings.setValue(Aparencias::storageKey, "claro");
    ThemePicker picker(q.settings);
    picker.show();
    QCoreApplication::processEvents();
    // Asks the accessibility interface rather than the button for its state, in the order of
    // Aparencias::all(). A missing interface is recorded as a failure and skipped, which also
    // leaves the list short, so the comparison fails without a null being dereferenced.
    const auto states = [&] {
        QList<bool> out;
        for (const Aparencia a : Aparencias::all()) {
            QAbstractButton* b = picker.group()->button(int(a));
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
            EXPECT_NE(iface, nullptr);
            if (!iface) continue;
            EXPECT_EQ(iface->role(), QAccessible::RadioButton) << b->text().toStdString();
            EXPECT_EQ(iface->text(QAccessible::Name), Aparencias::title(a));
            EXPECT_TRUE(iface->state().checkable);
            out << bool(iface->state().checked);
        }
        return out;
    };
    EXPECT_EQ(states(), (QList<bool>{false, true, false}));  // Sistema, Claro, Escuro
    // The group's button ids are the enum values, so a theme's button is found by casting the
    // Aparencia.
    picker.group()->button(int(Aparencia::escuro))->click();
    EXPECT_EQ(states(), (QList<bool>{false, false, true}));
}

TEST(ConfigView, TheThemePickerWritesTheSettingAndTheWholeLookFollowsAtOnce) {
    Quiet q;
    // false is a light desktop and true a dark one. The scheme is declared before the controller
    // that holds its address, so it is destroyed after it.
    FixedColorScheme system(false);
    AppearanceController appearance(q.settings, &system);
    appearance.apply();
    // The section has to be stored before RootView is built: the page then opens on the appearance
    // section, where themeGroup() is expected to exist.
    q.settings.setValue(ConfigSections::storageKey, "appearance");
    RootView view(*q.store, shelltest::options(q, MainTab::config));
    view.resize(1200, 760);
    view.show();
    auto* page = qobject_cast<ConfigView*>(view.currentDetail());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->themeGroup(), nullptr);
    EXPECT_FALSE(Palette::of(page).dark);

    int repaints = 0;
    // Counts the palette changes that reach the page. The filter returns false so that the page
    // still handles each event itself. The counter is declared before the spy, so the pointer
    // stays valid for as long as the filter can run.
    struct Spy : QObject {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::PaletteChange) ++*n;
            return false;
        }
    } spy;
    spy.n = &repaints;
    page->installEventFilter(&spy);

    page->themeGroup()->button(int(Aparencia::escuro))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(q.settings.text(Aparencias::storageKey), QStringLiteral("escuro"));
    EXPECT_TRUE(Theme::instance().isDark());
    EXPECT_TRUE(Palette::of(page).dark);
    EXPECT_GT(repaints, 0);

    // Back to "sistema": the window follows the desktop again, without a restart.
    page->themeGroup()->button(int(Aparencia::sistema))->click();
    // Read without processing events first: the theme itself changes within the click, and within
    // system.set() below. Only the page's own palette is read after the event loop has run.
    EXPECT_FALSE(Theme::instance().isDark());
    system.set(true);
    EXPECT_TRUE(Theme::instance().isDark());
    system.set(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Palette::of(page).dark);
}

TEST(AppearanceController, AForcedChoiceIgnoresTheDesktopAndAnUnknownTextFollowsIt) {
    Quiet q;
    FixedColorScheme system(true);
    AppearanceController appearance(q.settings, &system);
    q.settings.setValue(Aparencias::storageKey, "claro");
    EXPECT_FALSE(Theme::instance().isDark());
    // The desktop was dark from the start, so it passes through "unknown" to make the following
    // true a real change. Neither step may move the theme off the stored "claro".
    system.set(std::nullopt);
    system.set(true);
    EXPECT_FALSE(Theme::instance().isDark());
    // The match is case sensitive: the stored value is "escuro". The theme goes from light to dark
    // here with no call to apply(), so the write to the setting alone must reach the controller.
    q.settings.setValue(Aparencias::storageKey, "Escuro");
    EXPECT_TRUE(Theme::instance().isDark());  // "Escuro" is no choice: the desktop's dark
    q.settings.setValue(Aparencias::storageKey, "sistema");
    // "sistema" gives the same dark result as the unknown text did, so the desktop is turned light
    // to show that it is being followed.
    system.set(false);
    EXPECT_FALSE(Theme::instance().isDark());
}

TEST(ConfigView, TheValidLapsSwitchFollowsTheStoreBothWays) {
    Quiet q;
    q.settings.setValue(ConfigSections::storageKey, "download");
    RootView view(*q.store, shelltest::options(q, MainTab::config));
    auto* page = qobject_cast<ConfigView*>(view.currentDetail());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->validLapsSwitch(), nullptr);
    EXPECT_FALSE(page->validLapsSwitch()->isChecked());
    // First direction: the store changes and the switch follows. The click further down is the
    // other direction, turning the switch off and reading the store.
    q.store->setOnlyValidLaps(true);
    EXPECT_TRUE(page->validLapsSwitch()->isChecked());
    // And the window remembers it for the next start.
    EXPECT_EQ(q.settings.flag(RootState::validLapsKey), true);
    page->validLapsSwitch()->click();
    EXPECT_FALSE(q.store->onlyValidLaps());
    EXPECT_EQ(page->validLapsSwitch()->accessibleName(), QStringLiteral("Somente voltas válidas"));
}

TEST(ConfigSidebar, ChoosingASectionStoresItAndThePageFollows) {
    Quiet q;
    RootView view(*q.store, shelltest::options(q, MainTab::config));
    auto* sidebar = qobject_cast<ConfigSidebar*>(view.currentSidebar());
    ASSERT_NE(sidebar, nullptr);
    ASSERT_EQ(sidebar->items().size(), 5);
    EXPECT_TRUE(sidebar->items()[0]->isOn());
    // The signal is emitted directly, so the view need not be shown or laid out. No events are
    // processed either: the setting, the highlighted row and the page's section must all be up to
    // date when the emit returns.
    emit sidebar->items()[4]->clicked();
    EXPECT_EQ(q.settings.text(ConfigSections::storageKey), QStringLiteral("about"));
    EXPECT_TRUE(sidebar->items()[4]->isOn());
    EXPECT_FALSE(sidebar->items()[0]->isOn());
    EXPECT_EQ(qobject_cast<ConfigView*>(view.currentDetail())->section(), ConfigSection::about);
}

// The window opens with the keyboard on the chosen theme, as Tab into the picker would: Space
// there keeps it, and a screen reader reads the choice, not "Sistema" unchosen.
TEST(SettingsWindow, OpensWithTheKeyboardOnTheChosenTheme) {
    // "claro" and "escuro" are the telling cases, since there the chosen button is not the first
    // one, where the focus would land by default.
    for (const char* stored : {"sistema", "claro", "escuro"}) {
        Quiet q;
        q.settings.setValue(Aparencias::storageKey, QString::fromLatin1(stored));
        SettingsWindow window(q.settings);
        window.show();
        // QApplication::focusWidget() reports a widget only while its window is active, so the
        // window is activated and the events are processed before the focus is read.
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
        QAbstractButton* chosen = window.themeGroup()->checkedButton();
        ASSERT_TRUE(chosen) << stored;
        EXPECT_EQ(QApplication::focusWidget(), chosen) << stored;
        // Space on the button already checked in the group must leave the stored value unchanged.
        QTest::keyClick(chosen, Qt::Key_Space);
        EXPECT_EQ(q.settings.text(Aparencias::storageKey), QString::fromLatin1(stored));
    }
}

TEST(SettingsWindow, ThePickerAndTheSettingFollowEachOtherAndEscapeCloses) {
    Quiet q;
    SettingsWindow window(q.settings);
    // The settings page's control, not a bare combo box in a strip of a window.
    QButtonGroup* group = window.themeGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->buttons().size(), 3);
    EXPECT_GE(window.height(), 120);
    // Nothing has been stored yet, so the picker starts on "Sistema". The lines below go first
    // from the setting to the picker, then from the picker to the setting.
    EXPECT_EQ(group->checkedButton()->text(), QStringLiteral("Sistema"));
    q.settings.setValue(Aparencias::storageKey, "escuro");
    EXPECT_EQ(group->checkedButton()->text(), QStringLiteral("Escuro"));
    group->button(int(Aparencia::claro))->click();
    EXPECT_EQ(q.settings.text(Aparencias::storageKey), QStringLiteral("claro"));
    EXPECT_EQ(group->checkedButton()->text(), QStringLiteral("Claro"));
    // Its help says what "Sistema" does, without saying "sistema" twice.
    EXPECT_EQ(ThemePicker::help.count(QStringLiteral("istema"), Qt::CaseInsensitive), 1);
    window.show();
    // Makes sure the window was open, or the check after Escape would pass without proving
    // anything.
    ASSERT_TRUE(window.isVisible());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}
