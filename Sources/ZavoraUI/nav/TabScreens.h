// Which sidebar and which screen each main tab shows (the routing table is the shell's,
// shell/TabScreens.cpp). The root view asks `buildPanes` for a tab's
// two panes the first time the tab is shown (and again for the analysis tab when the viewed
// account changes) and keeps them; a screen follows its stores and the window's state by itself.
//
// A screen area plugs in by giving a function that builds its two panes from the context and
// naming it in the routing table in TabScreens.cpp (one line per tab). Tabs without a screen yet
// show the placeholders ("Em breve" and "<tab>: em breve").
#pragma once

#include <QWidget>

#include "ZavoraUI/nav/MainTab.h"

namespace zavora {

class AnalysisState;
class DownloadsStore;
class Navigation;
class ScreenState;
class Settings;

struct TabContext {
    // The store and analysis the tab works on: on the analysis tab, while another account is
    // viewed, that copy's; everywhere else the window's own.
    DownloadsStore& store;
    AnalysisState& analysis;
    ScreenState& state;  // the window's navigation state (device, day, sections, …)
    Settings& settings;
    Navigation& navigation;  // cross-screen actions
    QWidget* parent;         // the pane's parent
};

struct TabPanes {
    QWidget* sidebar = nullptr;
    QWidget* detail = nullptr;
};

TabPanes buildPanes(MainTab tab, TabContext& ctx);
// The placeholders of a tab without a screen.
TabPanes placeholderPanes(MainTab tab, TabContext& ctx);

}  // namespace zavora
