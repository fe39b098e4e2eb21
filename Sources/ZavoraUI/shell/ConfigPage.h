// The settings page of the main window (the "Configuração" tab): a sidebar of five sections and
// a page with the rows of the chosen one. Appearance: the theme picker (ThemePicker, also the
// Preferências window's). Account: the account's rows (AccountRows, over the store's sync
// driver). Download: automatic download and the only-valid-laps filter, both following the
// downloads store. Files: the library folder (opened in the file manager) and the size of the
// library. About: the mark, the name, the line of what it does and the version.
//
// The page keeps no state: the section lives in the root view's state, the theme in the
// settings, the switches in the store. The card scrolls under the page's title when the window
// is too short for it.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ZavoraUI/nav/Sections.h"

class QButtonGroup;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zavora {

class DownloadsStore;
class OrangeSwitch;
class ScreenState;
class Settings;
class SidebarItem;

// The settings page's card (the card colour, a 1 px outline, radius 4, at most 680 px wide) and
// one row of it (title, a line of help, the control at the right); the Preferências window is
// made of the same.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
QWidget* settingsRow(const QString& title, const QString& subtitle, QWidget* trailing,
                     QWidget* parent);

// The theme picker of the settings page and of the Preferências window: three segments (Sistema,
// Claro, Escuro) bound to the "aparencia" setting, so either place changes both.
class ThemePicker : public QWidget {
    Q_OBJECT
public:
    // The line under the picker's title.
    inline static const QString help =
        QStringLiteral("Em Sistema, o Velmora segue o claro ou escuro do computador.");

    explicit ThemePicker(Settings& settings, QWidget* parent = nullptr);
    QButtonGroup* group() const { return m_group; }

private:
    void refresh();
    Settings& m_settings;
    QButtonGroup* m_group;
};

class ConfigSidebar : public QWidget {
    Q_OBJECT
public:
    explicit ConfigSidebar(ScreenState& state, QWidget* parent = nullptr);
    QList<SidebarItem*> items() const { return m_items; }

private:
    void refresh();
    ScreenState& m_state;
    QList<SidebarItem*> m_items;
};

class ConfigView : public QWidget {
    Q_OBJECT
public:
    ConfigView(DownloadsStore& store, ScreenState& state, Settings& settings,
               QWidget* parent = nullptr);

    // "~" in place of the home folder.
    static QString displayPath(const QString& path, const QString& home);
    // "Versão 2.3 · 05/03/2025 09:07"; "1.0" without a short version; no date part without one.
    static QString versionText(const QString& shortVersion, const std::optional<QDateTime>& built);
    // "N · SIZE" of the library.
    static QString libraryText(int sessions, qint64 bytes);
    // The address `openFolder` would open, after creating it.
    static void openFolder(const QString& path);

    ConfigSection section() const { return m_section; }
    QButtonGroup* themeGroup() const { return m_theme; }
    OrangeSwitch* autoSwitch() const;
    OrangeSwitch* validLapsSwitch() const;

private:
    void rebuild();
    void refresh();
    QWidget* row(const QString& title, const QString& subtitle, QWidget* trailing);

    DownloadsStore& m_store;
    ScreenState& m_state;
    Settings& m_settings;
    ConfigSection m_section;
    QLabel* m_title;
    QScrollArea* m_scroll;
    QWidget* m_card;
    QVBoxLayout* m_rows;
    QButtonGroup* m_theme = nullptr;
    QPointer<OrangeSwitch> m_auto;
    QPointer<OrangeSwitch> m_validLaps;
    QPointer<QLabel> m_library;
};

}  // namespace zavora
