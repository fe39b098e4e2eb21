// The pages of the Database tab's sections other than the sessions (drivers, tracks,
// championships, math channels). The detail pane asks for a section's page the first time the
// section is shown and keeps it; a section whose page is not built gets nullptr, and the pane
// shows "‹Seção›: em breve" in its place. One line per section in SectionPages.cpp.
#pragma once

#include "ZavoraUI/database/DatabaseView.h"
#include "ZavoraUI/nav/Sections.h"

namespace zavora {

class DatabaseTabState;
class DownloadsStore;
class Settings;

struct SectionPageContext {
    DownloadsStore& store;
    DatabaseTabState& state;  // the tab's state (section, search, …)
    Settings& settings;
    const DatabaseServices& services;  // file panels, desktop actions, cross-screen actions
    QWidget* parent = nullptr;
};

QWidget* buildSectionPage(DatabaseSection section, const SectionPageContext& ctx);

}  // namespace zavora
